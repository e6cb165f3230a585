/* The two setup kernels of the classifier configuration, one for C-band and
   one for S-band radars. They share one item table: the same 36 structure
   names, the same 768 items in the same order with the same limits, the
   same fixed values and the same handling of every op; the S band differs
   in defaults, six fixed values, a few comment lines and the wavelength of
   its value conversion.

   Both follow the kernel convention of setup_engine.h (lim_kernel_fn):
   structName selects the path: "newcopy", "polclass", "preclass" and
   "pelvane" a whole polclass_setup, "MLHGT" the melting-layer product mode
   (Preclassifier and MeltClassifier only), or the name of one block or
   input ("Quality", "MeteoClassifiers", "Reflectivity in preclassifier",
   ...) with record pointing at that member. prefix begins every item name
   (lim_toplevel passes structName). io is a stream or NULL for ops 0-7 and
   a lim_line_table for ops 8-11. Op 5, met only in direct calls, puts 1 into
   the first byte of every number item and empties every text; any other op
   outside 0-11 touches no item. In every op the run flags, block links and
   fixed values of the visited blocks are written.

   Returns 1, the last item failure (CONFIG_LIB_MSG_CANNOT_MODIFY,
   CONFIG_LIB_MSG_BAD_INPUT_TEXT, CONFIG_LIB_MSG_OUT_OF_RANGE), or
   CONFIG_LIB_MSG_UNKNOWN_STRUCTURE with structName as modifier for a name of
   none of the 36 (the record is then untouched). One thread at a time
   (slim_actual_item).
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef POLCLASS_KERNELS_H
#define POLCLASS_KERNELS_H

#include "message_codes.h"
#include "polclass_export.h"
#include "polclass_setup.h"

POLCLASS_BEGIN_DECLS

POLCLASS_API message_code polclass_kernel_C(const char* structName, void* record, int op, const char* prefix,
                                            void* io) POLCLASS_NOEXCEPT;
POLCLASS_API message_code polclass_kernel_S(const char* structName, void* record, int op, const char* prefix,
                                            void* io) POLCLASS_NOEXCEPT;

POLCLASS_END_DECLS

#endif /* POLCLASS_KERNELS_H */
