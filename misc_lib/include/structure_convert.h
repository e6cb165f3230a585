/* Conversion of the catalogue's structures and of whole product files
   between the two layout generations and the two byte orders.

   A form code names one conversion: bits 8-11 the source generation (1 or
   2), bits 4-7 the destination generation, bits 0-3 the byte action (1
   keep, 2 reverse every 16- and 32-bit field), bit 12 set when the source
   is in the host's byte order. A form of 0 takes the native form of the
   stored structure, which converts it to generation 2 in host order.
   Results are message codes: 1, or a code of facility 0xcc (0x6b for the
   two ray errors of RAW products). Not reentrant: the last sizes and the
   RAW cursors are process-wide, so one thread converts at a time.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef MISC_STRUCTURE_CONVERT_H
#define MISC_STRUCTURE_CONVERT_H

#include <stdint.h>

#include "message_codes.h"
#include "misc_export.h"

MISC_BEGIN_DECLS

#define VCV_GEN1_TO_GEN2 0x120u
#define VCV_GEN2_TO_GEN2 0x220u
#define VCV_GEN2_TO_GEN1 0x210u
#define VCV_KEEP_ORDER   0x1u
#define VCV_SWAP_ORDER   0x2u
#define VCV_SOURCE_HOST  0x1000u

/* The generation (1 or 2) and byte order (1 big-endian) of the
   structure_header at buffer; MISC_MSG_BAD_STRUCTURE_HEADER for a header that
   is none. */
MISC_API message_code vcv_version(const void* buffer, int32_t* generation, int16_t* big_endian) MISC_NOEXCEPT;
/* The native form of the structure at buffer; native 1 when it is
   generation 2 in host order already. On failure both are 0. */
MISC_API message_code vcv_nativeform(const void* buffer, uint32_t* form, int16_t* native) MISC_NOEXCEPT;
/* vcv_nativeform of a product header; z_invalid 1 when a native header
   announces more planes than its file holds. */
MISC_API message_code vcv_nativeform_phdr(const void* product, int16_t* native,
                                          int16_t* z_invalid) MISC_NOEXCEPT;
/* Converts count structures named name from buffer into destination, or in
   place when destination is NULL (buffer must then hold count structures
   of the destination generation). A name the catalogue lacks is refused
   when there is something to convert; with a form that changes nothing it
   has size 0, so nothing is copied and the result is 1. */
MISC_API message_code vcv_struct(const char* name, void* buffer, void* destination, uint32_t form,
                                 int32_t count) MISC_NOEXCEPT;
/* Converts a whole product file from buffer into destination, or in place
   when destination is NULL. length (0: unchecked) is the number of bytes
   available at buffer; an in-place conversion whose result grows needs
   length to show the room. The destination header carries the byte count
   of the converted file. */
MISC_API message_code vcv_product(void* buffer, void* destination, uint32_t length,
                                  uint32_t form) MISC_NOEXCEPT;
/* The size of one structure name in generation 1 or 2; 0 for a name the
   catalogue lacks or a generation the structure has no layout in. */
MISC_API message_code vcv_struct_size(const char* name, int32_t generation, int32_t* size) MISC_NOEXCEPT;

MISC_END_DECLS

#endif
