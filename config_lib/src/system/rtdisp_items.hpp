// Items of the real-time display setup and the names of its older
// single-channel layout.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once
#include <cstddef>

#include "rtdisp_setup.h"
#include "setup_kernel.hpp"

namespace zarn::config::system {

namespace {

constexpr Item kChannelItems[] = {
    ZC_STR(rtdisp_channel_setup, sXmtName, "rtd_v1_xmt"),
    ZC_STR(rtdisp_channel_setup, sBroadcastAddress, "192.168.0.255"),
    ZC_NUM(rtdisp_channel_setup, iPortNum, 1024, 65535, 30730),
    ZC_NUM(rtdisp_channel_setup, iXmtDataSet, 0, 2, 0),
};

} // namespace

inline constexpr Record kRtdispChannelSetup = ZC_RECORD(rtdisp_channel_setup, kChannelItems);

namespace {

// The older names are read before the channels, so that a current line in
// the same text wins.
constexpr Item kRtdispItems[] = {
    ZC_STR(rtdisp_setup, sVersion, "10.1"),
    ZC_NUM(rtdisp_setup, lEnabled, 0, 2, 1),
    ZC_NUM(rtdisp_setup, irtd_max_bins, 2, 8168, 500),
    ZC_NUM(rtdisp_setup, iPriority, -20, 20, -4),
    ZC_NUM(rtdisp_setup, iChannelCount, 0, 16, 6).repair_to_limits(),
    ZC_STR_AS(rtdisp_setup, Channel[0].sXmtName, "sXmtName", "").legacy(),
    ZC_LEGACY(rtdisp_setup, Channel[0].iPortNum, "irtd_port", 1024, 65535)
        .entries(6, sizeof(rtdisp_channel_setup)),
    ZC_STR_AS(rtdisp_setup, Channel[0].sBroadcastAddress, "sBroadcastAddress1", "").legacy(),
    ZC_STR_AS(rtdisp_setup, Channel[1].sBroadcastAddress, "sBroadcastAddress2", "").legacy(),
    ZC_STR_AS(rtdisp_setup, Channel[2].sBroadcastAddress, "sBroadcastAddress3", "").legacy(),
    ZC_MEMBER(rtdisp_setup, Channel, kRtdispChannelSetup),
};

} // namespace

inline constexpr Record kRtdispSetup = ZC_RECORD(rtdisp_setup, kRtdispItems);

} // namespace zarn::config::system
