/* The setup item engine: setup text of one item a line, the operation
   codes, the line table that text is read into in batches, the dispatcher
   that runs one operation over a kernel, and the item operations that
   generated kernels call for each item.

   Setup text, one item a line:  <full item name> = <value>
     ant_manual_setup.ielmin = -910
     rtdisp_setup.Channel[3].iPortNum = 30740
     device_setup.def[0].dsi.network.sUserName = "radar"
   Lines whose first character is '#' or not graphic are skipped. The name
   ends at the first '=' or white space; the value follows any run of '='
   and white space. Numbers are written with "%.10G" and read with strtod,
   both in the "C" locale whatever the process locale is.

   Not reentrant: slim_actual_item returns one static buffer. One thread at
   a time may run setup operations in a process.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef CONFIG_LIB_SETUP_ENGINE_H
#define CONFIG_LIB_SETUP_ENGINE_H

#include <stdint.h>
#include <stdio.h>

#include "config_lib_export.h"
#include "message_codes.h"

CONFIG_LIB_BEGIN_DECLS

#define CONFIG_LIB_FACILITY 0x670000u

/* Operation codes of lim_toplevel and of every kernel. */
#define LIM_SET_MIN     0  /* store each item's lower limit */
#define LIM_SET_MAX     1  /* store each item's upper limit */
#define LIM_SET_DEFAULT 2  /* store each item's default */
#define LIM_TEST        3  /* range-test the items in use; io: report stream or NULL */
#define LIM_REPAIR      4  /* replace out-of-range items in use; io: report stream or NULL */
#define LIM_ZERO        5  /* refused by lim_toplevel */
#define LIM_TYPEOUT     6  /* write the items in use as setup text; io: stream */
#define LIM_TYPEOUT_ALL 7  /* write every item, unused entries too; io: stream */
#define LIM_READ        8  /* read file text, no range test, unknown names ignored */
#define LIM_READ_STRICT 9  /* read file text; out-of-range values and unknown names refused */
#define LIM_CHANGE      10 /* as LIM_READ_STRICT, and only changeable items may be given */
#define LIM_READ_MEMORY 11 /* as LIM_READ, from a lim_text_buffer */

/* Item flags of the item operations. */
#define LIM_FLAG_CHANGEABLE 1 /* may be given to LIM_CHANGE */
#define LIM_FLAG_HIDDEN     2 /* a string stored scrambled in setup text */

#define LIM_BATCH_LINES 150 /* lines a batch holds */
#define LIM_LINE_SIZE   201 /* bytes of one line slot */
#define LIM_LINE_CHARS  198 /* characters a line keeps, its newline included */
#define LIM_NAME_SIZE   360 /* bytes of the full-name buffer of slim_actual_item */

/* One batch of setup text, handed to a kernel in place of a stream by the
   read operations. Slot bytes 0-198 hold the line, NUL-terminated, with the
   character that ended the name replaced by NUL, so that the slot begins
   with the name and the value text follows that NUL; byte 199 is always 0;
   byte 200 is the used flag (0 when read, 1 once an item took the line).
   sorted[0 .. count-1] point at the lines in ascending strcmp order of their
   names. Where one batch holds several lines of the same name, every one of
   their sorted entries points at the last of them, so a kernel's binary
   search always finds the last line, and the earlier ones stay unused. */
typedef struct lim_line_table {
    int32_t count;
    char line[LIM_BATCH_LINES][LIM_LINE_SIZE];
    char* sorted[LIM_BATCH_LINES];
} lim_line_table;

/* In-memory setup text for LIM_READ_MEMORY: the next unread byte and the
   bytes that remain. The reader advances both past every line it takes. */
typedef struct lim_text_buffer {
    const char* text;
    int32_t length;
} lim_text_buffer;

/* A kernel: runs op over the record of type structName whose items are named
   under prefix; io is a stream (ops 0-7, may be NULL) or a lim_line_table
   (ops 8-11). Returns 1 or the last failure met. */
typedef message_code (*lim_kernel_fn)(const char* structName, void* record, int op, const char* prefix,
                                      void* io);

/* A limits function: lim_toplevel over one kernel. io is a stream for ops
   0-10 (unused by 0-2) or a lim_text_buffer for op 11. */
typedef message_code (*lim_limits_fn)(const char* structName, void* record, uint32_t op, void* io);

/* Dispatcher ------------------------------------------------------------ */

/* Runs op over the kernel with structName as the top prefix. Ops 0-4, 6, 7:
   one kernel call, then io (when not NULL) is flushed. Ops 8-11: io is read
   in batches of up to LIM_BATCH_LINES item lines, one kernel call a batch;
   a result other than 1 ends the read. Ops 9 and 10 end with
   CONFIG_LIB_MSG_UNKNOWN_ELEMENT (also signalled, modifier the line's name)
   at the first line of a batch that no item took. An input without item lines
   gives CONFIG_LIB_MSG_NULL_INPUT_FILE for ops 9 and 10 and 1 for ops 8 and
   11. Op 5 and ops outside 0-11: CONFIG_LIB_MSG_BAD_OPERATION, modifier the
   op in decimal; the kernel is not called. */
CONFIG_LIB_API message_code lim_toplevel(const char* structName, void* record, int op, void* io,
                                         lim_kernel_fn kernel) CONFIG_LIB_NOEXCEPT;

/* Reads the next batch from io (a stream, or a lim_text_buffer for op 11)
   and sorts it. A line longer than LIM_LINE_CHARS keeps its first
   characters; the rest of it is dropped and signalled as
   CONFIG_LIB_MSG_BAD_INPUT_TEXT with the line's name, never read as a line of
   its own. Returns 1, or the errno code with the modifier "setup_limits()"
   when the stream fails. */
CONFIG_LIB_API message_code lim_readBatch(lim_line_table* table, void* io, int op) CONFIG_LIB_NOEXCEPT;

/* strcmp of the names two entries of sorted point at (the comparison of
   qsort and bsearch over sorted). */
CONFIG_LIB_API int ilim_cmpInText(const void* a, const void* b) CONFIG_LIB_NOEXCEPT;

/* The full item name: prefix, ".", itemName with a trailing "[idim1]"
   replaced by "[i]" and a following "[idim2]" by "[j]". Returns one static
   buffer of LIM_NAME_SIZE bytes, overwritten by the next call; a longer name
   is cut to LIM_NAME_SIZE - 1 characters (it can match no line). */
CONFIG_LIB_API char* slim_actual_item(const char* prefix, const char* itemName, int i,
                                      int j) CONFIG_LIB_NOEXCEPT;

/* Item operations -------------------------------------------------------
   entry: the entry of sorted that the kernel's search found, or NULL.
   status: the kernel's running status, written only on failure. */

/* The value of the item's line: old when there is no line, the line is
   refused (op 10 on an item without LIM_FLAG_CHANGEABLE:
   CONFIG_LIB_MSG_CANNOT_MODIFY) or holds no number
   (CONFIG_LIB_MSG_BAD_INPUT_TEXT, modifier the value text); ops 9 and 10 also
   keep old for a value outside lo..hi (CONFIG_LIB_MSG_OUT_OF_RANGE, modifier
   the name). Marks the line used. */
CONFIG_LIB_API double flim_opReadinScalar(const char* name, char** entry, message_code* status, int op,
                                          int flags, double old, double lo, double hi) CONFIG_LIB_NOEXCEPT;

/* Fills the field of size bytes from the item's line: an optional opening
   quote, then characters up to the closing quote, the end of the line or
   size characters, with the escapes \\, \" and \ooo. An unquoted value
   keeps no trailing white space. A hidden item (LIM_FLAG_HIDDEN) whose text
   starts with the marker \177 is descrambled. A bad escape gives
   CONFIG_LIB_MSG_BAD_INPUT_TEXT (modifier the value text; the name for a
   hidden item). Marks the line used; op 10 refuses an item without
   LIM_FLAG_CHANGEABLE (CONFIG_LIB_MSG_CANNOT_MODIFY). */
CONFIG_LIB_API void lim_opReadinString(char* field, int size, char** entry, message_code* status, int op,
                                       int flags) CONFIG_LIB_NOEXCEPT;

/* Sets *status to CONFIG_LIB_MSG_OUT_OF_RANGE (modifier the name) when value
   lies outside lo..hi, and writes "%s = %G  (range %G to %G)\n" to report
   when given. NaN values pass; a NaN limit is ignored. */
CONFIG_LIB_API void lim_opTestScalar(const char* name, FILE* report, message_code* status, double value,
                                     double lo, double hi) CONFIG_LIB_NOEXCEPT;

/* value when within lo..hi (or NaN); otherwise 1 for items limited to 0..1,
   else def, reported as "%s changed from %G to %G\n" when report is given. */
CONFIG_LIB_API double flim_opRepairScalar(const char* name, FILE* report, double value, double lo, double hi,
                                          double def) CONFIG_LIB_NOEXCEPT;

/* Finds the first non-printable byte (0x80 and above count as such) before
   the first NUL of the field; with repair nonzero clears the field from
   there. Reports "%s = '<printable part>'...\n" when report is given. */
CONFIG_LIB_API void lim_opTestRepairString(char* field, int size, FILE* report, const char* name,
                                           int repair) CONFIG_LIB_NOEXCEPT;

/* Writes the string's item line to out (nothing when out is NULL): the name,
   " = ", the escaped text in double quotes; a hidden item is written as the
   marker \177 followed by its scrambled text. */
CONFIG_LIB_API void lim_opTypeoutString(const char* field, int size, FILE* out, const char* name,
                                        int flags) CONFIG_LIB_NOEXCEPT;

CONFIG_LIB_END_DECLS

#endif /* CONFIG_LIB_SETUP_ENGINE_H */
