/* Built-in test of the pedestal: the BITE definitions kept in the antenna
   segment, field values from the received unit packets, faults and the
   overall level, one field's state for display, the operator's commands and
   buttons, and client status packets for the daemons. Every function works
   on antGlobal_c and does nothing (or returns zeros) before a power-up.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef ANTENNA_ANT_BITE_H
#define ANTENNA_ANT_BITE_H

#include <stdint.h>

#include "ant_global.h"

ANTENNA_BEGIN_DECLS

typedef struct bite_field_state {
    float fvalue; /* QBITE only */
    uint8_t lvalue_bit;
    uint8_t lcritical;
    uint8_t lfault;
    uint8_t icolor;
    uint8_t lqbite_unit;
    uint8_t lcontrol_unit;
    uint8_t lbutton_in;
    uint8_t lzarn_active;
    uint8_t istate; /* 0 not monitored, 1 critical, 2 fault, 3 good */
    char stext[19];
} bite_field_state;

/* Loads "bitex.conf", repairs it and makes it effective: the load status. */
ANTENNA_API message_code bite_load_def(void) ANTENNA_NOEXCEPT;
/* Repairs a copy and makes it effective. */
ANTENNA_API void bite_set_def(const bitex_setup* def) ANTENNA_NOEXCEPT;
ANTENNA_API void bite_set_one_def(const bitex_field_def* field, int number) ANTENNA_NOEXCEPT;
ANTENNA_API message_code bite_save_def(void) ANTENNA_NOEXCEPT;
ANTENNA_API void bite_repair_def(bitex_setup* def) ANTENNA_NOEXCEPT;
/* True (and a copy when def is given) when the definitions changed since
   this process last asked, or when forced. */
ANTENNA_API int lbite_get_def(bitex_setup* def, int16_t force) ANTENNA_NOEXCEPT;
ANTENNA_API void bite_get_one_def(bitex_field_def* field, int number) ANTENNA_NOEXCEPT;
ANTENNA_API void BiteGetMasks(uint32_t value[8], uint32_t fault[8], uint32_t critical[8]) ANTENNA_NOEXCEPT;
/* The zarn mask, then cleared. */
ANTENNA_API void bite_get_zarn_flags(uint32_t mask[8]) ANTENNA_NOEXCEPT;
ANTENNA_API void bite_get_flag(int32_t* level, int32_t* field) ANTENNA_NOEXCEPT;
ANTENNA_API int bite_get_activity(int32_t* first, int32_t* second, int count) ANTENNA_NOEXCEPT;
ANTENNA_API void bite_get_age(int32_t* ages, int count) ANTENNA_NOEXCEPT;
ANTENNA_API void bite_get_field_state(bite_field_state* state, int number) ANTENNA_NOEXCEPT;
/* 0 no enabled field of that name, 1 its value bit clear, 2 set. */
ANTENNA_API int bite_check_keyname(const char* name) ANTENNA_NOEXCEPT;
ANTENNA_API void bite_get_diagnostic(char* buffer, int maximum, int* length) ANTENNA_NOEXCEPT;
ANTENNA_API void __bite_send_command(uint8_t letter) ANTENNA_NOEXCEPT;
ANTENNA_API void __bite_send_unit_command(uint8_t letter, uint8_t unit_id) ANTENNA_NOEXCEPT;
ANTENNA_API void __bite_set_button(uint8_t state, int number) ANTENNA_NOEXCEPT;
/* 1, ANTENNA_MSG_CLIENT_UNIT bad unit, ANTENNA_MSG_CLIENT_SIZE wrong size,
   ANTENNA_MSG_CLIENT_BUSY busy. */
ANTENNA_API message_code bite_send_client_status(int slot, const uint8_t* bytes, int length) ANTENNA_NOEXCEPT;
/* Field values from the received packets of one unit slot, or all (-1). */
ANTENNA_API void bite_local_update(int slot) ANTENNA_NOEXCEPT;
ANTENNA_API void bite_fault_update(void) ANTENNA_NOEXCEPT;

ANTENNA_END_DECLS

#endif /* ANTENNA_ANT_BITE_H */
