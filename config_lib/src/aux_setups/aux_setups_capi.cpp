// The load and save functions of the colour, BITE display and menu-header
// setups.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "bitex_setup.h"
#include "color_setup.h"
#include "config_lib.h"
#include "detail/guard.hpp"
#include "aux_setups/pom_limits.hpp"
#include "pom_headers.h"

namespace {

// Loads and saves setup records as text files by handing each record, its structure name and its
// limits function to the lim_ file calls. Each entry point checks its pointers first and then does
// the work inside guarded(). Loads clear the caller's record before reading into it. The colour
// and BITE saves work on a heap copy stamped with this version, 10.1 padded with zeros to eight
// bytes, while the menu list is saved directly and gets no stamp.
constexpr char kVersion[8] = {'1', '0', '.', '1', 0, 0, 0, 0};
constexpr std::size_t kMenuNameMax = 60;

message_code invalid_argument(const char* where) {
    return errno_to_message_va(EINVAL, 1, "%s", where);
}

template <class Rec>
message_code load_cleared(Rec* setup, const char* file, const char* name, lim_limits_fn limits) {
    // Clearing comes first because bytes that no item covers, such as sVersion of bitex_setup,
    // would otherwise keep the caller's old content. That content is lost even when the load then
    // fails.
    std::memset(setup, 0, sizeof *setup);
    return lim_loadFile(file, name, setup, limits);
}

template <class Rec>
message_code save_versioned(std::unique_ptr<Rec> copy, const char* file, const char* name,
                            lim_limits_fn limits) {
    // All eight bytes are copied, so nothing of a longer version text stays behind the new one.
    std::memcpy(copy->sVersion, kVersion, sizeof kVersion);
    return lim_saveFile(file, name, copy.get(), limits);
}

// Each definition in use takes the flags of the unit it names.
void copy_unit_flags(bitex_setup& s) {
    // A count above the array size is cut to that size, and a negative count copies nothing.
    const int n = std::min<int>(s.ifield_cnt, BITEX_FIELD_COUNT);
    for (int i = 0; i < n; ++i) {
        bitex_field_def& f = s.fields[i];
        if (f.iunit >= BITEX_UNIT_COUNT) continue; // names no unit
        // The kernel's union_member chooses the union member to write from these two flags, so
        // they must be set before the save.
        f.__lcontrol_unit = s.units[f.iunit].lcontrol_unit;
        f.__lQBite = s.units[f.iunit].lQBite;
    }
}

std::string pom_file(const char* menu) {
    // At most 60 characters are taken: a 70-character name gives a 72-character file name, and
    // menus that share their first 60 characters share a file.
    return std::string(menu, strnlen(menu, kMenuNameMax)) + ".pom_headers";
}

} // namespace

using zarn::config::detail::guarded;

extern "C" message_code color_load(color_setup* setup) noexcept {
    if (setup == nullptr) return invalid_argument("color_load()");
    return guarded("color_load()",
                   [&] { return load_cleared(setup, "setup_color2.conf", "color_setup", color_limits); });
}

extern "C" message_code color_save(const color_setup* setup) noexcept {
    if (setup == nullptr) return invalid_argument("color_save()");
    return guarded("color_save()", [&] {
        // The copy is made inside the lambda because make_unique can throw and this function is
        // noexcept.
        return save_versioned(std::make_unique<color_setup>(*setup), "setup_color2.conf", "color_setup",
                              color_limits);
    });
}

extern "C" message_code bitex_load_conf(bitex_setup* setup) noexcept {
    if (setup == nullptr) return invalid_argument("bitex_load_conf()");
    return guarded("bitex_load_conf()",
                   [&] { return load_cleared(setup, "bitex.conf", "bitex_setup", bitex_limits); });
}

extern "C" message_code bitex_save_conf(const bitex_setup* setup) noexcept {
    if (setup == nullptr) return invalid_argument("bitex_save_conf()");
    return guarded("bitex_save_conf()", [&] {
        auto copy = std::make_unique<bitex_setup>(*setup);
        // Only the copy takes the flags; the caller's record keeps the ones it had.
        copy_unit_flags(*copy);
        return save_versioned(std::move(copy), "bitex.conf", "bitex_setup", bitex_limits);
    });
}

extern "C" message_code bitexWgt_load_conf(bitexWgt_setup* setup) noexcept {
    if (setup == nullptr) return invalid_argument("bitexWgt_load_conf()");
    return guarded("bitexWgt_load_conf()",
                   [&] { return load_cleared(setup, "bitex_wgt.conf", "bitexWgt_setup", bitex_limits); });
}

extern "C" message_code bitexWgt_save_conf(const bitexWgt_setup* setup) noexcept {
    if (setup == nullptr) return invalid_argument("bitexWgt_save_conf()");
    return guarded("bitexWgt_save_conf()", [&] {
        return save_versioned(std::make_unique<bitexWgt_setup>(*setup), "bitex_wgt.conf", "bitexWgt_setup",
                              bitex_limits);
    });
}

extern "C" message_code menu_load_pom_headers(const char* menu, pom_save_sends_list* list) noexcept {
    if (menu == nullptr || list == nullptr) return invalid_argument("menu_load_pom_headers()");
    return guarded("menu_load_pom_headers()", [&] {
        std::memset(list, 0, sizeof *list);
        // The temporary string from pom_file lives until the call returns, which keeps its c_str
        // pointer valid.
        return lim_loadFileDir("ZARN_MENU", pom_file(menu).c_str(), "pom_save_sends_list", list,
                               zarn::config::detail::pom_limits);
    });
}

extern "C" message_code menu_save_pom_headers(const char* menu, const pom_save_sends_list* list) noexcept {
    if (menu == nullptr || list == nullptr) return invalid_argument("menu_save_pom_headers()");
    return guarded("menu_save_pom_headers()", [&] {
        // The kernels never change a record they write.
        return lim_saveFileDir("ZARN_MENU", pom_file(menu).c_str(), "pom_save_sends_list",
                               const_cast<pom_save_sends_list*>(list), zarn::config::detail::pom_limits);
    });
}
