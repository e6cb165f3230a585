/* All public C headers of the setup library libconfig-zarn, its message
   catalogue (facility 0x67) and the entry of the system setups' kernel.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef CONFIG_LIB_H
#define CONFIG_LIB_H

#include <stdint.h>

#include "config_lib_export.h"
#include "ant_setup.h"
#include "bitex_setup.h"
#include "calib_files.h"
#include "color_setup.h"
#include "dsp_calib.h"
#include "dsp_param_setup.h"
#include "dsp_setup.h"
#include "misc_setup.h"
#include "pom_headers.h"
#include "rtdisp_setup.h"
#include "setup_change.h"
#include "setup_engine.h"
#include "setup_files.h"

CONFIG_LIB_BEGIN_DECLS

/* The text of a facility-0x67 code (numbers 1 to 11, any modifier slot),
   translated through the text domain "ostrane-wr-common-"; NULL otherwise. */
CONFIG_LIB_API const char* config_lib_translate(uint32_t code) CONFIG_LIB_NOEXCEPT;

/* Binds the text domain to "$ZARN_ROOT/bin/nls/" when ZARN_ROOT is set and
   registers config_lib_translate for facility 0x67. Returns 0, or -1 when
   the facility already has a translator. */
CONFIG_LIB_API int config_lib_nls_init(void) CONFIG_LIB_NOEXCEPT;

/* The limits function of the system setups: lim_toplevel over the system
   setup kernel. Any structure name that kernel does not handle gives
   CONFIG_LIB_MSG_UNKNOWN_STRUCTURE with the name as modifier. */
CONFIG_LIB_API message_code setup_limits(const char* structName, void* record, uint32_t op,
                                         void* io) CONFIG_LIB_NOEXCEPT;

CONFIG_LIB_END_DECLS

#endif /* CONFIG_LIB_H */
