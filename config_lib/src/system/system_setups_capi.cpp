// The load and save functions of the system setups.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstring>
#include <memory>

#include "ant_setup.h"
#include "config_lib.h"
#include "detail/guard.hpp"
#include "dsp_setup.h"
#include "misc_setup.h"
#include "rtdisp_setup.h"

namespace {

// Loads the system setups from their files and saves them, behind C functions that first refuse a
// null pointer and then work under a guard. A setup with one file goes through load_cleared or
// save_versioned, while zarn_setup is spread over five files, which load_all and save_all walk
// through with kMembers. Saving works on a copy that is given the version text below, so the
// caller's record stays as it is even when its sVersion differs from what the file receives.
constexpr char kVersion[8] = {'1', '0', '.', '1', 0, 0, 0, 0};

message_code invalid_argument(const char* where) {
    return errno_to_message_va(EINVAL, 1, "%s", where);
}

// A record cleared, then loaded: every default, then the file's lines.
template <class Rec>
message_code load_cleared(Rec* setup, const char* file, const char* name) {
    // Clears padding too, so that two loads of the same text can be compared byte by byte.
    std::memset(setup, 0, sizeof *setup);
    return lim_loadFile(file, name, setup, setup_limits);
}

// A copy of the record, with the current version text, saved.
template <class Rec>
message_code save_versioned(const Rec& setup, const char* file, const char* name) {
    // On the heap, so that a large setup does not burden the caller's stack.
    auto copy = std::make_unique<Rec>(setup);
    // Copies eight bytes, the text and its zeros, so that nothing of a longer old version remains
    // within them.
    std::memcpy(copy->sVersion, kVersion, sizeof kVersion);
    return lim_saveFile(file, name, copy.get(), setup_limits);
}

// The members of the container with their files.
struct Member {
    const char* file;
    const char* name;
    // Byte position in zarn_setup, added to the container's start to reach the member.
    std::size_t offset;
    std::size_t size;
    // False for a member without version text, whose first bytes are data.
    bool versioned;
};

constexpr Member kMembers[] = {
    {"setup_misc.conf", "misc_setup", offsetof(zarn_setup, misc), sizeof(misc_setup), true},
    {"setup_protect.conf", "protect_setup", offsetof(zarn_setup, protect), sizeof(protect_setup), false},
    {"setup_device.conf", "device_setup", offsetof(zarn_setup, device), sizeof(device_setup), true},
    {"setup_site.conf", "site_setup", offsetof(zarn_setup, Site), sizeof(site_setup), true},
    {"setup_input.conf", "input_setup", offsetof(zarn_setup, Input), sizeof(input_setup), true},
};
// Every versioned member begins with its version text.
static_assert(offsetof(misc_setup, sVersion) == 0 && offsetof(device_setup, sVersion) == 0 &&
              offsetof(site_setup, sVersion) == 0 && offsetof(input_setup, sVersion) == 0);

// A file that fails does not stop the rest, so the other members are still read. The result is the
// last failure: if the device and input files both fail, the caller gets the code of the input
// file.
message_code load_all(zarn_setup* setup) {
    std::memset(setup, 0, sizeof *setup);
    // Sets the defaults of the whole container first; the code returned here stands unless a file
    // fails later.
    message_code result = setup_limits("zarn_setup", setup, LIM_SET_DEFAULT, nullptr);
    auto* base = reinterpret_cast<std::byte*>(setup);
    for (const Member& m : kMembers) {
        const message_code rc = lim_loadFile(m.file, m.name, base + m.offset, setup_limits);
        if (rc != MESSAGE_SUCCESS) result = rc;
    }
    return result;
}

// Goes on after a failure like load_all and returns the last failing code, so files saved before
// or after it do hold the new values.
message_code save_all(const zarn_setup* setup) {
    // One scratch record for the largest member, never the caller's.
    auto scratch = std::make_unique<device_setup>();
    // The scratch record is sized for device_setup, so a member that outgrows it must stop the
    // build, or the copy below would run past its end.
    static_assert(sizeof(device_setup) >= sizeof(misc_setup) &&
                  sizeof(device_setup) >= sizeof(protect_setup) &&
                  sizeof(device_setup) >= sizeof(site_setup) && sizeof(device_setup) >= sizeof(input_setup));
    const auto* base = reinterpret_cast<const std::byte*>(setup);
    message_code result = MESSAGE_SUCCESS;
    bool first = true;
    for (const Member& m : kMembers) {
        // Bytes of an earlier, larger member may remain behind this one; the save goes by the
        // member's name and so by its own structure.
        std::memcpy(scratch.get(), base + m.offset, m.size);
        // The version goes to the start of the record, which the assertion on sVersion allows. For
        // protect_setup it would overwrite the first region.
        if (m.versioned) std::memcpy(scratch.get(), kVersion, sizeof kVersion);
        const message_code rc = lim_saveFile(m.file, m.name, scratch.get(), setup_limits);
        if (first || rc != MESSAGE_SUCCESS) result = rc;
        first = false;
    }
    return result;
}

} // namespace

extern "C" message_code ant_load_setup(ant_manual_setup* setup) noexcept {
    if (setup == nullptr) return invalid_argument("ant_load_setup()");
    return zarn::config::detail::guarded(
        "ant_load_setup()", [&] { return load_cleared(setup, "setup_ant.conf", "ant_manual_setup"); });
}

extern "C" message_code ant_save_setup(const ant_manual_setup* setup) noexcept {
    if (setup == nullptr) return invalid_argument("ant_save_setup()");
    return zarn::config::detail::guarded(
        "ant_save_setup()", [&] { return save_versioned(*setup, "setup_ant.conf", "ant_manual_setup"); });
}

// Also the last step of setupChangeLog, which loads the setup itself, changes one field and logs
// once this returns success.
extern "C" message_code dsp_save_setup(const dsp_manual_setup* setup) noexcept {
    if (setup == nullptr) return invalid_argument("dsp_save_setup()");
    return zarn::config::detail::guarded(
        "dsp_save_setup()", [&] { return save_versioned(*setup, "setup_dsp.conf", "dsp_manual_setup"); });
}

extern "C" message_code RtdispLoadSetup(rtdisp_setup* setup) noexcept {
    if (setup == nullptr) return invalid_argument("RtdispLoadSetup()");
    return zarn::config::detail::guarded(
        "RtdispLoadSetup()", [&] { return load_cleared(setup, "setup_rtdisp.conf", "rtdisp_setup"); });
}

extern "C" message_code RtdispSaveSetup(const rtdisp_setup* setup) noexcept {
    if (setup == nullptr) return invalid_argument("RtdispSaveSetup()");
    return zarn::config::detail::guarded(
        "RtdispSaveSetup()", [&] { return save_versioned(*setup, "setup_rtdisp.conf", "rtdisp_setup"); });
}

extern "C" message_code zarnload(zarn_setup* setup) noexcept {
    if (setup == nullptr) return invalid_argument("zarnload()");
    return zarn::config::detail::guarded("zarnload()", [&] { return load_all(setup); });
}

// Not one transaction: the five files are written one after another.
extern "C" message_code zarnsave(const zarn_setup* setup) noexcept {
    if (setup == nullptr) return invalid_argument("zarnsave()");
    return zarn::config::detail::guarded("zarnsave()", [&] { return save_all(setup); });
}
