// The probe setup's kernel, twice: as written, and with a hook row in each
// record (the walker then visits every item).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "probe_kernel.hpp"

#include <array>

#include "setup_kernel.hpp"
#include "setup_kernel_checks.hpp"

namespace {

using zarn::config::is;
using zarn::config::range;

// Describes the probe structs as constexpr tables of items and runs them through the library's
// kernel. Each record names its item table, and member rows point to the records nested inside, so
// a walk that starts at the setup can reach links, regions and feeds. The template flag builds the
// tables in two forms, and each of the two entry functions hands its own form to lim_toplevel.
// Hook rows add to one counter shared by the process.
int g_hook_calls = 0;
void count_call(const zarn::config::HookArgs&) {
    ++g_hook_calls;
}

// Hooked changes only the last row of each table, so both forms describe the same fields with the
// same ranges and defaults. Inner records are declared before the records that refer to them, as
// their constexpr initializers need.
template <bool Hooked>
struct ProbeKernel {
// A row that does nothing in the plain kernel.
#define PROBE_TAIL                                                                                           \
    Hooked ? ZC_HOOK(count_call) : ZC_COMMENT("#").when_live(zarn::config::Field{}, zarn::config::Values{})

    static constexpr zarn::config::Item kLinkItems[] = {
        ZC_NUM(probe_link, lEnabled, 0, 1, 1),
        ZC_NUM(probe_link, iPort, 1024, 65535, 30740),
        ZC_STR(probe_link, sHost, "localhost"),
        PROBE_TAIL,
    };
    static constexpr auto kLink = ZC_RECORD(probe_link, kLinkItems);

    static constexpr zarn::config::Item kRegionItems[] = {
        ZC_STR(probe_region, sname, " ").keep(),
        ZC_NUM(probe_region, iazimuth, -32768, 32767, 0),
        ZC_NUM(probe_region, iwidth, 0, 16384, 910),
        PROBE_TAIL,
    };
    // A region counts as unused when its name starts with a blank. The default name is " ", so a
    // region left at its defaults is unused until it gets a name.
    static constexpr auto kRegion = ZC_RECORD(probe_region, kRegionItems).unused_when(+[](const void* r) {
        return static_cast<const probe_region*>(r)->sname[0] == ' ';
    });

    static constexpr zarn::config::Item kSerialItems[] = {
        ZC_STR(probe_serial, sDevice, "/dev/ttyS0"),
        ZC_NUM(probe_serial, iBaud, 300, 115200, 9600),
        PROBE_TAIL,
    };
    static constexpr auto kSerial = ZC_RECORD(probe_serial, kSerialItems);

    // Selector for the login items: with iScheme 2 the user applies but not the password, with 3
    // both do, and with 0 or 1 neither.
    static constexpr auto kScheme = ZC_FIELD(probe_net, iScheme);
    static constexpr zarn::config::Item kNetItems[] = {
        ZC_STR(probe_net, sHost, ""),
        ZC_NUM(probe_net, iPort, 1024, 65535, 30725),
        ZC_NUM(probe_net, iScheme, 0, 3, 0),
        ZC_STR(probe_net, sUser, "").when(kScheme, range(2, 3)),
        ZC_STR(probe_net, sPassword, "").hidden().when(kScheme, is({3})),
        PROBE_TAIL,
    };
    static constexpr auto kNet = ZC_RECORD(probe_net, kNetItems);

    // Selects the union member, since serial and net share the same storage and must not both be
    // handled. The default 2 selects net; 3 and 4 are within the range but match neither member
    // row.
    static constexpr auto kType = ZC_FIELD(probe_feed, itype);
    static constexpr zarn::config::Item kFeedItems[] = {
        ZC_NUM(probe_feed, itype, 1, 4, 2),
        ZC_STR(probe_feed, salias, ""),
        ZC_MEMBER(probe_feed, via.serial, kSerial).when(kType, is({1})),
        ZC_MEMBER(probe_feed, via.net, kNet).when(kType, is({2})),
        PROBE_TAIL,
    };
    static constexpr auto kFeed = ZC_RECORD(probe_feed, kFeedItems);

    // The upper limit of iLinkCount equals the size of Link[8], so a count in range cannot lead
    // past the array. The legacy rows give older names to fields that also have a current row,
    // with the same limits. For lOldLinks the step between entries is a whole probe_link, so its
    // second entry lands in Link[1].lEnabled.
    static constexpr zarn::config::Item kSetupItems[] = {
        ZC_STR(probe_setup, sVersion, "10.1"),
        ZC_NUM(probe_setup, lEnabled, 0, 1, 1),
        ZC_NUM(probe_setup, iOffset, -50, 50, -5),
        ZC_NUM(probe_setup, iAzimuth, 0, 65535, 16384),
        ZC_NUM(probe_setup, iTilt, -7281, 7281, -910),
        ZC_NUM(probe_setup, iCount, -1000, 1000, 0),
        ZC_NUM(probe_setup, iPort, 1024, 65535, 30740).changeable(),
        ZC_NUM(probe_setup, iSerial, 0, 1e18, 0),
        ZC_NUM(probe_setup, fGain, 0, 10, 0.1),
        ZC_NUM(probe_setup, dScale, -1e6, 1e6, 2.5).changeable(),
        ZC_STR(probe_setup, sName, "probe").changeable(),
        ZC_NUM(probe_setup, iSamples, 0, 100, 10),
        ZC_STR(probe_setup, sLabels, ""),
        ZC_NUM(probe_setup, iLinkCount, 0, 8, 0),
        ZC_MEMBER(probe_setup, Link, kLink).counted_by(ZC_FIELD(probe_setup, iLinkCount)),
        ZC_MEMBER(probe_setup, Region, kRegion),
        ZC_MEMBER(probe_setup, Feed, kFeed),
        // Names of the older layout.
        ZC_LEGACY(probe_setup, iPort, "iOldPort", 1024, 65535),
        ZC_LEGACY(probe_setup, iSamples, "iSampleAll", 0, 100),
        ZC_LEGACY(probe_setup, Link[0].lEnabled, "lOldLinks", 0, 1).entries(3, sizeof(probe_link)),
        PROBE_TAIL,
    };
    static constexpr auto kSetup = ZC_RECORD(probe_setup, kSetupItems);

#undef PROBE_TAIL

    // The kernel is given this list together with a structure name. The size must follow the
    // number of records: a larger size with no added entry leaves a null pointer, which
    // probe_faults would dereference.
    static constexpr std::array<const zarn::config::Record*, 6> kRecords = {&kSetup, &kLink,   &kRegion,
                                                                            &kFeed,  &kSerial, &kNet};

    static message_code kernel(const char* structName, void* record, int op, const char* prefix, void* io) {
        return zarn::config::run_kernel(kRecords, structName, record, op, prefix, io);
    }
};

} // namespace

message_code probe_limits(const char* structName, void* record, std::uint32_t op, void* io) noexcept {
    return lim_toplevel(structName, record, static_cast<int>(op), io, ProbeKernel<false>::kernel);
}

message_code probe_limits_every_item(const char* structName, void* record, std::uint32_t op,
                                     void* io) noexcept {
    return lim_toplevel(structName, record, static_cast<int>(op), io, ProbeKernel<true>::kernel);
}

// Joins the findings for each record in both forms, so a fault in a table shared by the two is
// reported twice.
std::string probe_faults() {
    std::string faults;
    for (const auto* r : ProbeKernel<false>::kRecords) faults += zarn::config::check_record(*r);
    for (const auto* r : ProbeKernel<true>::kRecords) faults += zarn::config::check_record(*r);
    return faults;
}

// The counter is not reset here, so a caller that wants the calls of one operation must compare
// the values before and after it.
int probe_hook_calls() {
    return g_hook_calls;
}

// The tables are sound.
static_assert(ProbeKernel<false>::kSetup.snapshot == false);
// Feed and net hold items that depend on a selector field in the same record, and both must have
// snapshot set.
static_assert(ProbeKernel<false>::kFeed.snapshot && ProbeKernel<false>::kNet.snapshot);
static_assert(!ProbeKernel<false>::kSetup.tree_hooks && ProbeKernel<true>::kSetup.tree_hooks);
