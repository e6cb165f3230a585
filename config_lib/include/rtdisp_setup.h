/* The real-time display setup rtdisp_setup ("setup_rtdisp.conf").
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef CONFIG_LIB_RTDISP_SETUP_H
#define CONFIG_LIB_RTDISP_SETUP_H

#include <stdint.h>

#include "config_lib_export.h"
#include "message_codes.h"

CONFIG_LIB_BEGIN_DECLS

typedef struct rtdisp_channel_setup {
    char sXmtName[20];
    char sBroadcastAddress[20];
    uint32_t iPortNum;
    uint8_t iXmtDataSet;
} rtdisp_channel_setup;

typedef struct rtdisp_setup {
    char sVersion[8];
    uint8_t lEnabled;
    int16_t irtd_max_bins;
    int16_t iPriority;
    uint32_t iChannelCount;
    rtdisp_channel_setup Channel[16];
} rtdisp_setup;

/* Clears the record, then lim_loadFile("setup_rtdisp.conf", ...). */
CONFIG_LIB_API message_code RtdispLoadSetup(rtdisp_setup* setup) CONFIG_LIB_NOEXCEPT;

/* Saves a copy with sVersion "10.1" to "setup_rtdisp.conf". */
CONFIG_LIB_API message_code RtdispSaveSetup(const rtdisp_setup* setup) CONFIG_LIB_NOEXCEPT;

CONFIG_LIB_END_DECLS

#endif /* CONFIG_LIB_RTDISP_SETUP_H */
