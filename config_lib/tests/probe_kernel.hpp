// A small setup of the tests' own, a weather-mast probe, whose kernel uses
// every kind of item: numbers of each width, texts, hidden texts, number
// and text arrays, member records, a counted array, a sparse array, a union
// chosen by a selector, items that exist for some values of another item,
// and names of an older layout.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <string>

#include "config_lib.h"

struct probe_link {
    std::uint8_t lEnabled;
    std::uint16_t iPort;
    char sHost[24];
};

struct probe_region {
    char sname[12];
    std::int16_t iazimuth;
    std::uint16_t iwidth;
};

struct probe_serial {
    char sDevice[16];
    std::uint32_t iBaud;
};

struct probe_net {
    char sHost[24];
    std::uint16_t iPort;
    std::uint8_t iScheme;
    char sUser[12];
    char sPassword[12];
};

struct probe_feed {
    std::uint8_t itype; // 1 serial, 2 net
    char salias[8];
    union {
        probe_serial serial;
        probe_net net;
    } via;
};

struct probe_setup {
    char sVersion[8];
    std::uint8_t lEnabled;
    std::int8_t iOffset;
    std::uint16_t iAzimuth;
    std::int16_t iTilt;
    std::int32_t iCount;
    std::uint32_t iPort;
    std::int64_t iSerial;
    float fGain;
    double dScale;
    char sName[20];
    std::int32_t iSamples[4];
    char sLabels[3][8];
    std::int32_t iLinkCount;
    probe_link Link[8];
    probe_region Region[4];
    probe_feed Feed[2];
};

// lim_toplevel over the probe kernel.
message_code probe_limits(const char* structName, void* record, std::uint32_t op, void* io) noexcept;

// The same kernel with a hook row in every record, which makes the walker
// visit every item in the reads too: the reference of the reads' shortcut.
message_code probe_limits_every_item(const char* structName, void* record, std::uint32_t op,
                                     void* io) noexcept;

// What check_record finds in the probe kernel's descriptions (both forms).
std::string probe_faults();

// Calls of the probe kernel's top-level hook (probe_limits_every_item).
int probe_hook_calls();
