// Product directories, site names, file start names and display texts.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libintl.h>

#include "capi_nls.hpp"
#include "data_types.h"
#include "message_codes.h"
#include "product_files.h"
#include "user_lib_codes.h"

namespace {

// Finds product directories, translates between site names and numbers, writes and parses file
// start names, and supplies short display texts. Site lookups search entries 1 to 127 of the
// caller's table, with entry 0 kept apart as the fallback or the "not found" number.
// lParseStartname takes apart what lZarnStartNameV writes, so the two must change together.
// Directories stay cached for the life of the process, while sdevice_name and sIngestEnd each
// reuse one static buffer, so a result must be used or copied before the next call.
constexpr std::uint32_t kVariableNotDefined = USER_LIB_MSG_VARIABLE_NOT_DEFINED;
constexpr int kRawType = 15;
constexpr int kSites = 128;

const char* translated(const char* text) noexcept {
    // dgettext returns the text itself when there is no translation, so the result is usable
    // either way.
    return dgettext(zarn::capi::kTextDomain, text);
}

// Reads the variable once; an unset or overlong value ends the process,
// since no product could be put anywhere sound.
const char* cached_dir(char (&cache)[PRODUCT_DIR_MAX + 1], bool& loaded, const char* variable) noexcept {
    if (!loaded) {
        const char* value = std::getenv(variable);
        // The cache is one byte longer than the limit, so a value of exactly PRODUCT_DIR_MAX
        // characters fits with its NUL.
        if (value == nullptr || std::strlen(value) > PRODUCT_DIR_MAX) {
            qor_signal_va(kVariableNotDefined, 1, variable);
            std::exit(1);
        }
        std::strcpy(cache, value);
        loaded = true;
    }
    return cache;
}

// A table field holding exactly the text (the field may lack its NUL).
bool field_is(const char* field, std::size_t size, const char* text) noexcept {
    const std::size_t n = strnlen(field, size);
    // Comparing lengths first rules out prefixes: a three-byte field holding ABC matches "ABC" but
    // not "ABCD".
    return std::strlen(text) == n && std::memcmp(field, text, n) == 0;
}

// The 16-character name alone decides; an entry with only a short name counts as empty.
bool empty_entry(const site_list& entry) noexcept {
    return entry.site_name16[0] == '\0';
}

constexpr const char kName16Unknown[] = "XXXXXXXXXXXXXXXX";
constexpr const char kName3Unknown[] = "XXX";

bool two_digits(const char* p, int low, int high, int& out) noexcept {
    // The second character is read only if the first is a digit, so a string that ends early is
    // not read past its NUL. A value out of range is still left in out when false is returned.
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
    out = (p[0] - '0') * 10 + (p[1] - '0');
    return out >= low && out <= high;
}

} // namespace

extern "C" const char* set_product_dir(int type, char* dir) noexcept {
    static char raw[PRODUCT_DIR_MAX + 1];
    static char other[PRODUCT_DIR_MAX + 1];
    static bool raw_loaded = false;
    static bool other_loaded = false;
    // Only the low 16 bits of the type are compared. Each of the two directories has its own
    // cache, so asking for one does not require the other variable to be set.
    const char* result = static_cast<std::int16_t>(type) == kRawType
                             ? cached_dir(raw, raw_loaded, "ZARN_PRODUCT_RAW")
                             : cached_dir(other, other_loaded, "ZARN_PRODUCT");
    // The caller's buffer must hold PRODUCT_DIR_MAX + 1 bytes.
    if (dir != nullptr) std::strcpy(dir, result);
    return result;
}

extern "C" const char* sdevice_name(int type, int index) noexcept {
    static const char* const kPrefix[] = {"UNKNOWN", "UNKNOWN", "PRINTER", "WINDOW",
                                          "UNUSED",  "UNKNOWN", "ARCHIVE", "NETWORK"};
    static char buffer[32];
    const char* prefix = type >= 0 && type < 8 ? kPrefix[type] : "UNKNOWN";
    // The index counts from 0 but is shown from 1: type 2 with index 0 gives PRINTER1.
    std::snprintf(buffer, sizeof buffer, "%s%d", prefix, index + 1);
    return buffer;
}

extern "C" const char* sProcessMode(std::int16_t mode) noexcept {
    static const char* const kModes[] = {"N/A",  "Stopped", "Idle",      "Running", "Reset",   "Exit",
                                         "Init", "Blocked", "Inventory", "Record",  "Retrieve"};
    if (mode < 0 || mode > 10) return "???????";
    // The table keeps the untranslated texts and the lookup is made at each call, so a change of
    // locale takes effect.
    return translated(kModes[mode]);
}

extern "C" const char* sDeviceStatus(std::int16_t status) noexcept {
    static const char* const kStates[] = {"N/A", "OK", "Critical", "Fault", nullptr, "Unavail", "NoZARN"};
    // Status 4 has no text and is answered like one out of range; the null test keeps it from
    // reaching dgettext.
    if (status < 0 || status > 6 || kStates[status] == nullptr) return "??????";
    return translated(kStates[status]);
}

extern "C" const char* sitename16_to_name3(const char* name16, const site_setup* table) noexcept {
    if (table == nullptr) return kName3Unknown;
    if (name16 != nullptr && name16[0] != '\0') {
        for (int i = 1; i < kSites; ++i)
            if (field_is(table->sites[i].site_name16, sizeof table->sites[i].site_name16, name16))
                return table->sites[i].site_name3;
    }
    // An empty, null or unmatched name falls back to the short name of entry 0. Like the match
    // above, this points into the table and lives only as long as it does.
    return table->sites[0].site_name3;
}

extern "C" int sitename16_to_num(const char* name16, const site_setup* table) noexcept {
    if (table == nullptr || name16 == nullptr || name16[0] == '\0') return 0;
    for (int i = 1; i < kSites; ++i)
        if (field_is(table->sites[i].site_name16, sizeof table->sites[i].site_name16, name16)) return i;
    // Zero means not found; it can't be mistaken for a match because entry 0 is not searched.
    return 0;
}

extern "C" int sitename3_to_num(const char* name3, const site_setup* table) noexcept {
    if (table == nullptr || name3 == nullptr || name3[0] == '\0') return 0;
    for (int i = 1; i < kSites; ++i) {
        const site_list& e = table->sites[i];
        // Entries without a 16-character name are skipped even if their short name matches.
        if (!empty_entry(e) && field_is(e.site_name3, sizeof e.site_name3, name3)) return i;
    }
    return 0;
}

extern "C" const char* sitename3_to_name16(const char* name3, const site_setup* table) noexcept {
    const int i = sitename3_to_num(name3, table);
    // A null table also gives number 0, so it is not dereferenced here.
    return i == 0 ? kName16Unknown : table->sites[i].site_name16;
}

extern "C" const char* sitenum_to_name16(int number, const site_setup* table) noexcept {
    if (table == nullptr || number < 0 || number >= kSites || empty_entry(table->sites[number]))
        return kName16Unknown;
    return table->sites[number].site_name16;
}

extern "C" const char* sitenum_to_name3(int number, const site_setup* table) noexcept {
    if (table == nullptr) return kName3Unknown;
    // Entry 0 is returned without the test for an empty entry that the other numbers go through.
    if (number == 0) return table->sites[0].site_name3;
    if (number < 0 || number >= kSites || empty_entry(table->sites[number])) return kName3Unknown;
    return table->sites[number].site_name3;
}

// Writes site, year, month, day, hour, minute and second, then V and a version if it is not 0,
// then a dot. ABC at 14:05:09 on 7 March 2024 gives ABC240307140509. and version 5 gives
// ABC240307140509V05. The buffer must hold ZARN_START_NAME_MAX + 1 bytes. Returns 1 if a value had
// to be limited, else 0.
extern "C" int lZarnStartNameV(char* buffer, const char* site3, const ymds_time* time, int version) noexcept {
    int limited = 0;
    std::int16_t days = 0;
    std::uint16_t hours = 0, minutes = 0, seconds = 0;
    unpacktime(time->isec, &days, &hours, &minutes, &seconds);
    // Keeps a field to two digits, since a third would shift the fixed positions the parser counts
    // on, and records that it did so.
    auto limit = [&limited](int value) {
        if (value <= 99) return value;
        limited = 1;
        return 99;
    };
    const int month = limit(time->imon);
    const int day = limit(time->iday);
    const int hour = limit(hours);
    // Dropping the century is normal and does not count as limiting.
    const int year = time->iyear % 100;
    // The site is cut to three characters so the name always fits.
    if (version == 0) {
        std::snprintf(buffer, ZARN_START_NAME_MAX + 1, "%3.3s%2.2d%2.2d%2.2d%2.2d%2.2d%2.2d.", site3, year,
                      month, day, hour, minutes % 100, seconds % 100);
    } else {
        // A negative version is written as V00 and one above 99 as V99, both reported as limited.
        const int printed = version < 0 ? 0 : version > 99 ? 99 : version;
        if (printed != version) limited = 1;
        std::snprintf(buffer, ZARN_START_NAME_MAX + 1, "%3.3s%2.2d%2.2d%2.2d%2.2d%2.2d%2.2dV%2.2d.", site3,
                      year, month, day, hour, minutes % 100, seconds % 100, printed);
    }
    return limited;
}

extern "C" int lZarnStartName(char* buffer, const char* site3, const ymds_time* time) noexcept {
    return lZarnStartNameV(buffer, site3, time, 0);
}

extern "C" int lParseStartname(const char* name, char* site, int site_size, ymds_time* time,
                               int* version) noexcept {
    const char* dot = std::strchr(name, '.');
    // Only the part before the first dot is parsed; a name without a dot is taken whole.
    const std::size_t n = dot != nullptr ? static_cast<std::size_t>(dot - name) : std::strlen(name);
    int v = 0;
    std::size_t site_len = 0;
    bool ok = true;
    // Positions are counted from the end because the site length varies. In ABC240307140509V05, 18
    // characters long, the V is third from the end and 18 - 15 leaves 3 for the site. Without a
    // version that place holds a digit of the time, and 15 - 12 leaves 3 as well. At least one
    // site character is required.
    if (n >= 3 && name[n - 3] == 'V') {
        ok = n > 15 && two_digits(name + n - 2, 0, 99, v);
        site_len = ok ? n - 15 : 0;
    } else {
        ok = n > 12;
        site_len = ok ? n - 12 : 0;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The site must be shorter than site_size to leave room for its NUL.
    ok = ok && site_size > 0 && site_len < static_cast<std::size_t>(site_size);
    if (ok) {
        const char* d = name + site_len;
        ok = two_digits(d, 0, 99, year) && two_digits(d + 2, 1, 12, month) && two_digits(d + 4, 1, 31, day) &&
             two_digits(d + 6, 0, 23, hour) && two_digits(d + 8, 0, 59, minute) &&
             two_digits(d + 10, 0, 59, second);
    }
    // Any failure clears all the outputs, so no half-parsed time is left behind.
    if (!ok) {
        std::memset(time, 0, sizeof *time);
        if (site != nullptr && site_size > 0) site[0] = '\0';
        *version = 0;
        return 1;
    }
    time->iyear = static_cast<std::uint16_t>(iYearFromFile(year));
    time->imon = static_cast<std::uint16_t>(month);
    time->iday = static_cast<std::uint16_t>(day);
    // Packs the clock time back into the seconds of the day that lZarnStartNameV unpacks.
    time->isec = static_cast<std::uint32_t>(iPackTime(hour, minute, second));
    std::memcpy(site, name, site_len);
    site[site_len] = '\0';
    *version = v;
    return 0;
}

extern "C" const char* sIngestEnd(int type, int sweep) noexcept {
    static char buffer[40];
    // The sweep has at least two digits, so 3 gives 03, followed by the data type's name.
    std::snprintf(buffer, sizeof buffer, "%2.2d%s", sweep, sdata_name6(type));
    return buffer;
}
