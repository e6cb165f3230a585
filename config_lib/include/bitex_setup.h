/* The BITE display setups: bitex_setup ("bitex.conf"), kept byte for byte
   in the antenna shared segment (15756 bytes), and the widget layout
   bitexWgt_setup ("bitex_wgt.conf").
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef CONFIG_LIB_BITEX_SETUP_H
#define CONFIG_LIB_BITEX_SETUP_H

#include <stdint.h>

#include "config_lib_export.h"
#include "message_codes.h"

CONFIG_LIB_BEGIN_DECLS

#define BITEX_UNIT_COUNT  16
#define BITEX_FIELD_COUNT 256

typedef struct bitex_unit_info {
    uint8_t lcontrol_unit; /* its fields are control buttons */
    uint8_t iunit_length;  /* bytes of the unit's status, 3-128 */
    uint8_t iunit_id;
    uint8_t lQBite; /* its fields are analogue values */
    char sName[20];
} bitex_unit_info;

typedef struct bitex_status_info {
    char low_text[10];
    char high_text[10];
    uint8_t flag_state;
    uint8_t iFlags;
    uint16_t disable_field;
    uint8_t disable_state;
} bitex_status_info;

typedef struct bitex_control_info {
    char out_text[10];
    char in_text[10];
    uint8_t lbutton_in_high;
    uint8_t button_flags;
    uint16_t fcolor_fieldnum;
    uint8_t fcolor_state;
    uint8_t fcolor_color;
    uint8_t button_in_color;
    uint8_t button_out_color;
    uint8_t lzarn_flag;
} bitex_control_info;

typedef struct qbite_status_info {
    char sUnitsText[8];
    float fCalSlope;
    float fCalOffset;
    float fFaultThreshold;
    float fCriticalThreshold;
    uint8_t iFormatLeft;
    uint8_t iFormatRight;
    uint8_t lSigned;
    uint8_t iFaultMask;
    uint16_t disable_field;
    uint8_t disable_state;
} qbite_status_info;

typedef struct bitex_field_def {
    uint8_t __lcontrol_unit; /* the unit's flags, copied on save */
    uint8_t __lQBite;
    uint8_t ldisabled;
    uint8_t iunit; /* index into units */
    uint8_t ibyte;
    uint8_t ibit; /* 0-6 */
    char name_text[20];
    union {
        bitex_status_info sts;
        bitex_control_info cnt;
        qbite_status_info Q_Sts;
    } cs;
} bitex_field_def;

typedef struct bitex_setup {
    char sVersion[8];
    uint16_t ifield_cnt;
    uint8_t iunit_cnt;
    uint8_t lDisplayIO;
    bitex_unit_info units[BITEX_UNIT_COUNT];
    bitex_field_def fields[BITEX_FIELD_COUNT];
} bitex_setup;

typedef struct bitexWgt_StatContDef {
    uint32_t iPanelNum;
    uint32_t iX;
    uint32_t iY;
} bitexWgt_StatContDef;

typedef struct bitexWgt_Panel {
    uint16_t lAlloced;
    uint16_t iPanelNum;
    uint32_t iX;
    uint32_t iY;
    uint32_t iNewPanelNum;
    uint32_t iNewPanelX;
    uint32_t iNewPanelY;
    uint32_t iNewPanelWidth;
    uint32_t iNewPanelHeight;
    char sNewPanelTitle[32];
    char sNewPanelGIFFile[20];
} bitexWgt_Panel;

typedef struct bitexWgt_setup {
    char sVersion[8];
    bitexWgt_StatContDef statCont[256];
    bitexWgt_Panel panels[50];
} bitexWgt_setup;

/* lim_toplevel over the BITE kernel (its nine record names). */
CONFIG_LIB_API message_code bitex_limits(const char* structName, void* record, uint32_t op,
                                         void* io) CONFIG_LIB_NOEXCEPT;

/* Clears the record, then loads "bitex.conf" from ZARN_CONFIG. */
CONFIG_LIB_API message_code bitex_load_conf(bitex_setup* setup) CONFIG_LIB_NOEXCEPT;

/* Saves a copy to "bitex.conf" in which each definition in use carries the
   flags of its unit (a definition whose unit index names no unit keeps its
   own). */
CONFIG_LIB_API message_code bitex_save_conf(const bitex_setup* setup) CONFIG_LIB_NOEXCEPT;

CONFIG_LIB_API message_code bitexWgt_load_conf(bitexWgt_setup* setup) CONFIG_LIB_NOEXCEPT;
CONFIG_LIB_API message_code bitexWgt_save_conf(const bitexWgt_setup* setup) CONFIG_LIB_NOEXCEPT;

CONFIG_LIB_END_DECLS

#endif /* CONFIG_LIB_BITEX_SETUP_H */
