/* Messages of the screen library: facility 0x69 ('i'). One row per message
   (number, name, English text); the text is the message id in the common
   text domain "ostrane-wr-common-" and a printf template for its arguments.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef VSCREEN_MESSAGES_H
#define VSCREEN_MESSAGES_H

#define VSCREEN_FACILITY 0x690000u

/* X(number, name, text) */
#define VSCREEN_MESSAGE_ROWS(X)                                                                              \
    X(0x001, VSCREEN_BADSIZE, "Attempt to create a screen whose dimensions exceed internal bounds")          \
    X(0x002, VSCREEN_NOFONT, "Attempt to use an undefined font")                                             \
    X(0x003, VSCREEN_OUTSIDE, "Requested position out of display window")                                    \
    X(0x004, VSCREEN_BADREPEAT, "Repeat factor in vscreen_copy_rep was out of range")                        \
    X(0x005, VSCREEN_FILLPANIC, "VSCREEN Fill Region required %u stack panics")                              \
    X(0x006, VSCREEN_FONTSYNTAX, "Font file syntax error on line %d")                                        \
    X(0x007, VSCREEN_FONTMISSING, "Require Font file #%d missing from config directory")                     \
    X(0x008, VSCREEN_BADFLAG, "Invalid flag passed to vscreen_create_image")                                 \
    X(0x009, VSCREEN_NOUNIT, "Attempt to use a unit number for a screen that has not been created")          \
    X(0x00A, VSCREEN_TOOMANY, "Attempt to create too many screens simultaneously")                           \
    X(0x00B, VSCREEN_NOCOLORS, "Attempted Color operation with colors not set")                              \
    X(0x00C, VSCREEN_BADLIMITS, "Invalid color limits %d to %d")

/* The codes: VSCREEN_NOUNIT is 0x690009, and so on. */
enum vscreen_message {
#define VSCREEN_MESSAGE_ENUM(number, name, text) name = (int)(VSCREEN_FACILITY | (number)),
    VSCREEN_MESSAGE_ROWS(VSCREEN_MESSAGE_ENUM)
#undef VSCREEN_MESSAGE_ENUM
};

#endif /* VSCREEN_MESSAGES_H */
