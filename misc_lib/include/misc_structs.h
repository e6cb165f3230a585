/* The packed records of the binary structure catalogue in their native
   form: generation 2 in the host's byte order, every field at its stored
   offset. The rows of misc_structs.def declare them; ymds_time,
   serv_ymds_time and enum_convert come from the base library, the data
   mask and gparm from the signal-processor library. Bytes named spare are
   written as zero. The stored forms of protect_setup, one_protected_region,
   dsp_manual_setup722 and dspPhysTargSim are named misc_<name>, since the
   setup library's records in memory carry those names
   (misc_stored_names.h).
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_STRUCTS_H
#define MISC_STRUCTS_H

#include <stdint.h>

#include "data_types.h"
#include "dsp_lib.h"
#include "ymds_time.h"

#define ZARN_PACKED __attribute__((packed))

/* Selector rules of the catalogue's chosen members. */
#define ZARN_SEL_DSP_MODE    1 /* task_dsp_info mode member, by major_mode */
#define ZARN_SEL_SCAN_MEMBER 2 /* task_scan_info scan member, by scan_mode */
#define ZARN_SEL_PRODUCT     3 /* product_configuration member, by product_type */

/* Structure ids and versions that the suite writes. */
#define ZARN_ID_TASK_CONFIGURATION         22
#define ZARN_ID_INGEST_HEADER              23
#define ZARN_ID_INGEST_DATA_HEADER         24
#define ZARN_ID_PRODUCT_CONFIGURATION      26
#define ZARN_ID_PRODUCT_HDR                27
#define ZARN_GEN1_ID_OFFSET                20 /* a generation-1 id is the generation-2 id less this */
#define ZARN_VERSION_TASK_CONFIGURATION    5
#define ZARN_VERSION_INGEST_HEADER         4
#define ZARN_VERSION_INGEST_DATA_HEADER    3
#define ZARN_VERSION_PRODUCT_CONFIGURATION 6
#define ZARN_VERSION_PRODUCT_HDR           8

#define ZS_BEGIN(name, gen1, gen2) typedef struct ZARN_PACKED name {
#define ZS_END(name)                                                                                         \
    }                                                                                                        \
    name;
#define ZX_BEGIN(name, gen1, gen2)
#define ZX_END(name)
#define ZXA(type, field, gen2, gen1, count)
#define ZF(type, field, gen2, gen1)         type field;
#define ZA(type, field, gen2, gen1, count)  type field[count];
#define ZM(type, field, gen2, gen1)         struct type field;
#define ZMA(type, field, gen2, gen1, count) struct type field[count];
#define ZSEL(rule, type, field, gen2, gen1) union type field;
#define ZG1(type, field, gen1)
#define ZOV(type, path, gen2, gen1)
#define ZPAD(field, bytes) uint8_t field[bytes];
#define ZU_BEGIN(name, size)                                                                                 \
    typedef union ZARN_PACKED name {                                                                         \
        uint8_t bytes[size];
#define ZU_ALT(type, field) struct type field;
#define ZU_END(name)                                                                                         \
    }                                                                                                        \
    name;
#include "misc_stored_names.h"
#include "misc_structs.def"
#include "misc_stored_names_end.h"
#undef ZS_BEGIN
#undef ZS_END
#undef ZX_BEGIN
#undef ZX_END
#undef ZXA
#undef ZF
#undef ZA
#undef ZM
#undef ZMA
#undef ZSEL
#undef ZG1
#undef ZOV
#undef ZPAD
#undef ZU_BEGIN
#undef ZU_ALT
#undef ZU_END

#endif
