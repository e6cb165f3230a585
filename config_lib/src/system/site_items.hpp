// Items of the site list, the inputs and the protected regions.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once
#include <cstddef>

#include "setup_kernel.hpp"
#include "site_setup.h"

namespace zarn::config::system {

namespace {

// The region layout that product structures carry.
static_assert(sizeof(one_protected_region) == 32 && sizeof(protect_setup) == 1024);
static_assert(offsetof(one_protected_region, iangle) == 16 && offsetof(one_protected_region, sname) == 20);
// Region 1 starts at byte 32 and its name 20 bytes later, at 52, so regions follow one another
// without a gap. With 32 bytes per region, sname has at most 12.
static_assert(offsetof(protect_setup, protected_regions[1].sname) == 52);

constexpr Item kSiteListItems[] = {
    ZC_STR(site_list, site_name16, ""),
    ZC_STR(site_list, site_name3, ""),
    ZC_NUM(site_list, lChecked, 0, 1, 0),
};

// A cleared entry is not a valid one: 0 lies outside 2 to 4 for iNotifyScheme and outside 1024 to
// 65535 for iSocketPort, so the defaults 2 and 30750 have to be set first.
constexpr Item kOneInputItems[] = {
    ZC_STR(one_input_setup, sName, ""),
    ZC_STR(one_input_setup, sDirectory, ""),
    ZC_STR(one_input_setup, sPipeName, ""),
    ZC_NUM(one_input_setup, iCommandLineSyntax, 0, 1, 1),
    ZC_NUM(one_input_setup, iNotifyScheme, 2, 4, 2),
    ZC_NUM(one_input_setup, iSocketPort, 1024, 65535, 30750),
};

// The name first, though it is the last field; a region whose name begins
// with a blank is not in use.
constexpr Item kRegionItems[] = {
    ZC_STR(one_protected_region, sname, "").keep(),
    ZC_NUM(one_protected_region, ixcenter, -50000000, 50000000, 0),
    ZC_NUM(one_protected_region, iycenter, -50000000, 50000000, 0),
    ZC_NUM(one_protected_region, ixsize, 0, 50000000, 100000),
    ZC_NUM(one_protected_region, iysize, 0, 50000000, 100000),
    ZC_NUM(one_protected_region, iangle, 0, 65535, 0),
};

// Looks at the first character alone. An empty name begins with the terminating zero and not with
// a blank, so such a region counts as in use.
bool region_unused(const void* r) {
    return static_cast<const one_protected_region*>(r)->sname[0] == ' ';
}

} // namespace

inline constexpr Record kSiteList = ZC_RECORD(site_list, kSiteListItems);
inline constexpr Record kOneInputSetup = ZC_RECORD(one_input_setup, kOneInputItems);
inline constexpr Record kOneProtectedRegion =
    ZC_RECORD(one_protected_region, kRegionItems).unused_when(region_unused);

namespace {

// Takes kSiteList by name, so the member's record has to be defined above this table; the same
// holds for kOneInputSetup and kOneProtectedRegion in the tables below.
constexpr Item kSiteItems[] = {
    ZC_STR(site_setup, sVersion, "10.1"),
    ZC_NUM(site_setup, lmmap_okay, 0, 1, 1),
    ZC_NUM(site_setup, isite_number, -100000, 100000, 0),
    ZC_NUM(site_setup, imax_clients, 1, 30, 3),
    ZC_MEMBER(site_setup, sites, kSiteList),
};

// Def is tied to iInputCount, whose limits 0 to 16 must match the length of that array if either
// is changed.
constexpr Item kInputItems[] = {
    ZC_STR(input_setup, sVersion, "10.1"),
    ZC_NUM(input_setup, iInputCount, 0, 16, 0).repair_to_limits(),
    ZC_MEMBER(input_setup, Def, kOneInputSetup).counted_by(ZC_FIELD(input_setup, iInputCount)),
};

constexpr Item kProtectItems[] = {
    ZC_MEMBER(protect_setup, protected_regions, kOneProtectedRegion),
};

} // namespace

inline constexpr Record kSiteSetup = ZC_RECORD(site_setup, kSiteItems);
inline constexpr Record kInputSetup = ZC_RECORD(input_setup, kInputItems);
// Has no version item, which is why kMembers marks protect_setup as not versioned.
inline constexpr Record kProtectSetup = ZC_RECORD(protect_setup, kProtectItems);

} // namespace zarn::config::system
