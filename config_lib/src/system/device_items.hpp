// Items of the device setup: a counted array of devices, each with a union
// chosen by its type, archives with a union of their own, and network
// items that exist only for some formats and schemes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once
#include <cstddef>

#include "device_setup.h"
#include "setup_kernel.hpp"

namespace zarn::config::system {

namespace {

// dsi, the union of device_def, has to start at byte 20 and network_device has to keep 288 bytes;
// a change of either stops the build.
static_assert(sizeof(network_device) == 288 && offsetof(device_def, dsi) == 20);

// Written in this order, which is not the order of the fields.
constexpr Item kPrinterItems[] = {
    ZC_NUM(printer_device, iheight, 0, 1100, 720),
    ZC_NUM(printer_device, iwidth, 0, 1500, 880),
    ZC_NUM(printer_device, iPaperSize, 0, 4, 0),
    ZC_STR(printer_device, squeue, ""),
};

constexpr Item kWindowItems[] = {
    ZC_NUM(window_device, iwidth, 240, 1500, 640), ZC_NUM(window_device, iheight, 240, 1100, 480),
    ZC_NUM(window_device, ixpos, 0, 2048, 10),     ZC_NUM(window_device, iypos, 0, 2048, 10),
    ZC_NUM(window_device, imoviecnt, 0, 300, 10),  ZC_NUM(window_device, iToolState, 0, 1, 1),
    ZC_STR(window_device, sdisplay, ""),
};

constexpr Item kTapeItems[] = {ZC_STR(tape_device, sdevice, "")};
constexpr Item kMoItems[] = {
    ZC_STR(mo_device, sMountPoint, ""),
    ZC_STR(mo_device, sdevice, ""),
    ZC_STR(mo_device, sdevice_raw, ""),
    ZC_NUM(mo_device, iFsType, 0, 1, 0),
};
constexpr Item kLdaItems[] = {ZC_STR(lda_device, sDirectory, "")};
constexpr Item kDvdItems[] = {
    ZC_STR(dvd_device, sMountPoint, ""),
    ZC_STR(dvd_device, sdevice, ""),
    ZC_NUM(dvd_device, iBufSize, 100, 1000, 200),
};

// These name the three selector fields that the conditions in kNetworkItems test.
constexpr auto kFileFormat = ZC_FIELD(network_device, ifile_format);
constexpr auto kNotifyScheme = ZC_FIELD(network_device, inotify_scheme);
constexpr auto kCopyScheme = ZC_FIELD(network_device, icopy_scheme);

// Each selector comes ahead of the items that depend on it; keep that order, so that going through
// the items in turn meets the selector first. With the defaults 1, 2 and 0 no condition holds and
// only the first seven items apply. File format 12 adds height, width, command-line syntax and
// pipe name. Copy scheme 3 adds user name, password and script name, while 2 and 4 add the user
// name alone. The password is the one item marked hidden().
constexpr Item kNetworkItems[] = {
    ZC_NUM(network_device, ifile_format, 1, 13, 1),
    ZC_NUM(network_device, iname_format, 1, 6, 1),
    ZC_NUM(network_device, iCompress, 0, 3, 2),
    ZC_NUM(network_device, inotify_scheme, 2, 6, 2),
    ZC_NUM(network_device, icopy_scheme, 0, 4, 0),
    ZC_STR(network_device, sdirectory, ""),
    ZC_STR(network_device, snode_name, ""),
    ZC_NUM(network_device, iheight, 16, 5000, 480).when(kFileFormat, is({3}) | range(7, 13)),
    ZC_NUM(network_device, iwidth, 16, 5000, 640).when(kFileFormat, is({3}) | range(7, 13)),
    ZC_NUM(network_device, iCommandLineSyntax, 0, 1, 0).when(kFileFormat, is({12})),
    ZC_STR(network_device, sPipeName, "").when(kFileFormat, is({12})),
    ZC_NUM(network_device, itcpip_port, 1024, 65535, 30725).when(kNotifyScheme, is({4, 6})),
    ZC_STR(network_device, sUserName, "").when(kCopyScheme, is({2, 3, 4})),
    ZC_STR(network_device, sPassword, "").hidden().when(kCopyScheme, is({3})),
    ZC_STR(network_device, sScriptName, "ftp").when(kCopyScheme, is({3})),
};

} // namespace

inline constexpr Record kPrinterDevice = ZC_RECORD(printer_device, kPrinterItems);
inline constexpr Record kWindowDevice = ZC_RECORD(window_device, kWindowItems);
inline constexpr Record kTapeDevice = ZC_RECORD(tape_device, kTapeItems);
inline constexpr Record kMoDevice = ZC_RECORD(mo_device, kMoItems);
inline constexpr Record kLdaDevice = ZC_RECORD(lda_device, kLdaItems);
inline constexpr Record kDvdDevice = ZC_RECORD(dvd_device, kDvdItems);
inline constexpr Record kNetworkDevice = ZC_RECORD(network_device, kNetworkItems);

namespace {

constexpr auto kSubType = ZC_FIELD(archive_device, isub_type);
// The asi members share one union, so each is tied to its own value of isub_type and exactly one
// applies: 1 Tape, 2 Mo, 3 Lda, 4 Dvd. A further member needs its own condition and a higher upper
// limit than 4.
constexpr Item kArchiveItems[] = {
    ZC_NUM(archive_device, isub_type, 1, 4, 1),
    ZC_MEMBER(archive_device, asi.Tape, kTapeDevice).when(kSubType, is({1})),
    ZC_MEMBER(archive_device, asi.Mo, kMoDevice).when(kSubType, is({2})),
    ZC_MEMBER(archive_device, asi.Lda, kLdaDevice).when(kSubType, is({3})),
    ZC_MEMBER(archive_device, asi.Dvd, kDvdDevice).when(kSubType, is({4})),
};

} // namespace

inline constexpr Record kArchiveDevice = ZC_RECORD(archive_device, kArchiveItems);

namespace {

constexpr auto kDevType = ZC_FIELD(device_def, idev_type);
// Same pattern one level up: idev_type picks the member of dsi. The range 2 to 7 allows six
// numbers but there are four conditions, so at least two types carry no member, just type, skip
// time and alias. An archive is resolved a second time by its isub_type.
constexpr Item kDefItems[] = {
    ZC_NUM(device_def, idev_type, 2, 7, 3),
    ZC_NUM(device_def, iskip_time, 0, 3600, 0),
    ZC_STR(device_def, salias, ""),
    ZC_MEMBER(device_def, dsi.printer, kPrinterDevice).when(kDevType, is({DEVICE_TYPE_PRINTER})),
    ZC_MEMBER(device_def, dsi.window, kWindowDevice).when(kDevType, is({DEVICE_TYPE_WINDOW})),
    ZC_MEMBER(device_def, dsi.archive, kArchiveDevice).when(kDevType, is({DEVICE_TYPE_ARCHIVE})),
    ZC_MEMBER(device_def, dsi.network, kNetworkDevice).when(kDevType, is({DEVICE_TYPE_NETWORK})),
};

} // namespace

inline constexpr Record kDeviceDef = ZC_RECORD(device_def, kDefItems);

namespace {

// idevcount tells how many entries of def are in use, so it stands before def and is marked for
// repair to its limits, 0 to DEVICE_COUNT_MAX. imaxdevcount is a separate number that the table
// does not compare with it.
constexpr Item kDeviceItems[] = {
    ZC_STR(device_setup, sVersion, "10.1"),
    ZC_NUM(device_setup, idevcount, 0, DEVICE_COUNT_MAX, 0).repair_to_limits(),
    ZC_NUM(device_setup, imaxdevcount, 10, DEVICE_COUNT_MAX, 24),
    ZC_MEMBER(device_setup, def, kDeviceDef).counted_by(ZC_FIELD(device_setup, idevcount)),
};

} // namespace

inline constexpr Record kDeviceSetup = ZC_RECORD(device_setup, kDeviceItems);

} // namespace zarn::config::system
