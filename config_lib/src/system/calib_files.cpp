// The calibration files: "zcalib.conf" reloaded when it changes, the
// trigger table "TRIGGER1.DAT" and the signal-generator calibration
// "SIGGEN_CAL.DAT". Numbers are read and written in the "C" notation
// whatever the process locale is.
//
// TRIGGER1.DAT, 11 lines:
//        3                                    first number, "%8d"
//    32769                                    second number, 0-65535
//      1.50000     2.00000 ...                six columns of 12 characters
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

#include "calib_files.h"
#include "config_lib.h"
#include "detail/guard.hpp"
#include "detail/messages.hpp"
#include "detail/setup_files.hpp"
#include "zarn/common/c_numbers.hpp"
#include "zarn/common/file_replacement.hpp"

namespace zarn::config::detail {

namespace {

constexpr std::size_t kLineMax = 80;
constexpr std::size_t kColumn = 12;
constexpr std::size_t kTriggerDirMax = 159;
constexpr std::size_t kSiggenDirMax = 340;

message_code with_errno(int err, const std::string& what) {
    return errno_to_message_va(err, 1, "%s", what.c_str());
}

// The value of ZARN_CONFIG with the name appended directly; the variable
// unset is signalled.
message_code glued_path(const char* name, std::size_t dir_max, std::string* path) {
    // Nothing is put between directory and name, so the variable has to end in a slash: "/cfg/"
    // gives "/cfg/TRIGGER1.DAT", while "/cfg" gives "/cfgTRIGGER1.DAT". *path is written only on
    // success.
    const char* dir = std::getenv(kConfigVariable);
    if (dir == nullptr) {
        qor_signal_va(msg::kVariableNotDefined, 1, kConfigVariable);
        return msg::kVariableNotDefined;
    }
    if (std::strlen(dir) > dir_max) return with_errno(ENAMETOOLONG, dir);
    *path = std::string(dir) + name;
    return MESSAGE_SUCCESS;
}

// Lines of at most kLineMax characters; a longer one is an error, not two.
class LineReader {
public:
    explicit LineReader(const std::string& path) : path_(path), in_(path) {}
    bool is_open() const { return in_.is_open(); }
    // false at the end of the file or on an error (then error() is set).
    bool next(std::string* line) {
        if (!std::getline(in_, *line)) {
            // Reaching the end also makes getline fail, so eof() separates a plain end, which
            // leaves error_ at MESSAGE_SUCCESS, from a read failure. A last line without a newline
            // is still delivered.
            if (!in_.eof()) error_ = with_errno(errno != 0 ? errno : EIO, path_);
            return false;
        }
        ++number_;
        // A line ending in CR LF leaves the CR in the string. It goes before the length check, so
        // 80 characters plus CR are still accepted.
        if (!line->empty() && line->back() == '\r') line->pop_back();
        if (line->size() > kLineMax) {
            error_ = refused("longer than 80 characters");
            return false;
        }
        return true;
    }
    message_code refused(const char* why) const {
        const std::string text = path_ + " line " + std::to_string(number_) + ": " + why;
        return msg::with_text(msg::kBadInputText, text.c_str());
    }
    message_code error() const { return error_; }
    void set_error(message_code code) { error_ = code; }

private:
    std::string path_;
    std::ifstream in_;
    int number_ = 0;
    message_code error_ = MESSAGE_SUCCESS;
};

// The result is a view into the caller's characters and must not outlive them. For "  1.5 " the
// kept positions are 2 to 4, so the length is 4 - 2 + 1 = 3.
std::string_view trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A decimal integer after blanks; the rest of the line is ignored.
bool leading_integer(std::string_view s, long* out) {
    const auto start = s.find_first_not_of(" \t");
    if (start == std::string_view::npos) return false;
    s.remove_prefix(start);
    // std::from_chars takes a minus sign but not a plus, so the plus is skipped here. A lone "+"
    // leaves an empty range and gives false; so does an overflow, and *out then keeps its value.
    if (s[0] == '+') s.remove_prefix(1);
    return std::from_chars(s.data(), s.data() + s.size(), *out).ec == std::errc();
}

// The n values of a line in columns of 12 characters.
message_code columns(LineReader& in, const std::string& line, float* values, std::size_t n) {
    // Whatever follows the last column must be blank: from position 72 for six values, from 48 for
    // four. The min keeps substr from throwing std::out_of_range on a short line.
    if (trimmed(std::string_view(line).substr(std::min(line.size(), n * kColumn))).size() != 0)
        return in.refused("text past its columns");
    for (std::size_t k = 0; k < n; ++k) {
        // Column k covers positions 12k to 12k + 11, so k = 2 reads 24 to 35.
        const std::string_view cell =
            trimmed(std::string_view(line).substr(std::min(line.size(), k * kColumn), kColumn));
        const auto v = common::read_number<float>(cell);
        if (!v) return in.refused("a column without a number");
        values[k] = *v;
    }
    return MESSAGE_SUCCESS;
}

// 1.5 becomes "1.50000", 7 characters, and gets 5 blanks in front. The largest float has 39 digits
// before the point; with sign, point and 5 decimals that makes 46 characters, within the 64 of the
// buffer.
std::string fixed5(float v) {
    char digits[64];
    const auto r =
        std::to_chars(digits, digits + sizeof digits, static_cast<double>(v), std::chars_format::fixed, 5);
    std::string s(digits, r.ptr);
    if (s.size() < kColumn) s.insert(0, kColumn - s.size(), ' ');
    return s;
}

std::string width8(long v) {
    std::string s = std::to_string(v);
    if (s.size() < 8) s.insert(0, 8 - s.size(), ' ');
    return s;
}

// Clears the outputs first, so a failure leaves zeros in whatever was not read yet, not old
// values. Lines are then taken strictly in file order, and the first bad one ends the read with
// its message.
message_code read_trigger(float (*starts)[6], float (*widths)[6], float* last, std::uint16_t* second,
                          std::int16_t* first) {
    std::memset(starts, 0, sizeof(float) * 24);
    std::memset(widths, 0, sizeof(float) * 24);
    std::memset(last, 0, sizeof(float) * 4);
    *second = 0;
    *first = 0;
    std::string path;
    const message_code rc = glued_path("TRIGGER1.DAT", kTriggerDirMax, &path);
    if (rc != MESSAGE_SUCCESS) return rc;
    // Library calls set errno on failure but do not reset it, so without this a failed open could
    // report the error of an earlier call.
    errno = 0;
    LineReader in(path);
    if (!in.is_open()) return with_errno(errno, path);
    std::string line;
    // The file ended early: the system's last error (0 at a plain end).
    auto early = [&] { return in.error() != MESSAGE_SUCCESS ? in.error() : with_errno(0, path); };
    long v = 0;
    if (!in.next(&line)) return early();
    if (!leading_integer(line, &v)) return in.refused("no number");
    *first = static_cast<std::int16_t>(v);
    if (!in.next(&line)) return early();
    if (!leading_integer(line, &v)) return in.refused("no number");
    *second = static_cast<std::uint16_t>(v);
    for (int row = 0; row < 4; ++row) {
        for (float* values : {starts[row], widths[row]}) {
            if (!in.next(&line)) return early();
            if (const message_code c = columns(in, line, values, 6); c != MESSAGE_SUCCESS) return c;
        }
    }
    if (!in.next(&line)) return early();
    return columns(in, line, last, 4);
}

// Mirror of read_trigger(): same line order and column width, so a change to one has to be made in
// the other. The whole text is built before the file is touched.
message_code write_trigger(const float (*starts)[6], const float (*widths)[6], const float* last,
                           std::uint16_t second, std::int16_t first) {
    std::string path;
    const message_code rc = glued_path("TRIGGER1.DAT", kTriggerDirMax, &path);
    if (rc != MESSAGE_SUCCESS) return rc;
    std::string text = width8(first) + "\n" + width8(second) + "\n";
    for (int row = 0; row < 4; ++row) {
        for (const float* values : {starts[row], widths[row]}) {
            for (int k = 0; k < 6; ++k) text += fixed5(values[k]);
            text += "\n";
        }
    }
    for (int k = 0; k < 4; ++k) text += fixed5(last[k]);
    text += "\n";
    try {
        common::replace_file(path, text);
    } catch (const std::system_error& e) {
        return with_errno(e.code().value(), path);
    }
    return MESSAGE_SUCCESS;
}

void identity(siggen_cal* cal, int first_level) {
    cal->first_level = first_level;
    for (int k = 0; k < 128; ++k) cal->table[k] = static_cast<float>(first_level - k);
}

void set_id(siggen_cal* cal, std::string_view text) {
    std::memset(cal->ID, 0, sizeof cal->ID);
    std::memcpy(cal->ID, text.data(), std::min(text.size(), sizeof cal->ID - 1));
}

// The first two tokens of a line (blanks or tabs between).
void tokens(std::string_view line, std::string_view* a, std::string_view* b) {
    // Takes the view by reference and shortens it, so the second call goes on where the first
    // stopped. With no blank after the token, find_first_of gives npos and the min turns that into
    // the rest of the line.
    const auto token = [&](std::string_view& rest) {
        const auto s = rest.find_first_not_of(" \t");
        if (s == std::string_view::npos) return std::string_view{};
        rest.remove_prefix(s);
        const auto e = std::min(rest.size(), rest.find_first_of(" \t"));
        const std::string_view t = rest.substr(0, e);
        rest.remove_prefix(e);
        return t;
    };
    *a = token(line);
    *b = token(line);
}

// Sets a usable result before the steps that can fail: the record starts as an identity table from
// level 0 with the ID "No siggen file". A missing file is therefore a success, and lookups give
// the level back. Once the file is open the ID says so, until an "ID: " line replaces it.
message_code read_siggen(siggen_cal* cal) {
    std::memset(cal, 0, sizeof *cal);
    set_id(cal, "No siggen file");
    identity(cal, 0);
    std::string path;
    const message_code rc = glued_path("SIGGEN_CAL.DAT", kSiggenDirMax, &path);
    if (rc != MESSAGE_SUCCESS) return rc;
    LineReader in(path);
    if (!in.is_open()) return MESSAGE_SUCCESS;
    set_id(cal, "No ID in file");
    bool first = true;
    std::string line;
    while (in.next(&line)) {
        const std::string_view l(line);
        if (l.starts_with("#")) continue;
        if (l.starts_with("Date: ")) {
            shmsdmy_to_ymds(line.c_str() + 6, &cal->date);
            continue;
        }
        if (l.starts_with("ID: ")) {
            set_id(cal, l.substr(4));
            continue;
        }
        std::string_view level_text, value_text;
        tokens(l, &level_text, &value_text);
        const auto level = common::read_number<int>(level_text);
        const auto value = common::read_number<float>(value_text);
        if (!level || !value) continue;
        // The first pair fixes the origin of the table and resets every entry, so "10 9.5" gives
        // table[0] 9.5, table[1] 9 and table[2] 8. Later pairs replace single entries; the others
        // keep the plain level.
        if (first) {
            identity(cal, *level);
            cal->table[0] = *value;
            first = false;
            continue;
        }
        // With first_level 10, the pair "8 7.25" goes to k = 2. Levels above the first, or more
        // than 127 below it, have no entry and are dropped, so the file has to begin with its
        // highest level. A repeated level keeps its last value.
        const long k = static_cast<long>(cal->first_level) - *level;
        if (k >= 0 && k < 128) cal->table[k] = *value;
    }
    return in.error();
}

// The time stamp of the file that the load reads (the same path).
std::int32_t zcal_stamp() {
    std::string path;
    if (config_path("zcalib.conf", &path) != MESSAGE_SUCCESS) return -1;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int32_t>(st.st_mtime);
}

} // namespace

} // namespace zarn::config::detail

using namespace zarn::config;

namespace {

message_code invalid_argument(const char* where) {
    return errno_to_message_va(EINVAL, 1, "%s", where);
}

} // namespace

extern "C" message_code zcal_load(dsp_refl_cal* cal, std::int32_t* stamp) noexcept {
    if (cal == nullptr) return invalid_argument("zcal_load()");
    std::memset(cal, 0, sizeof *cal);
    // The function is noexcept, so an exception that escaped, say from building a string, would
    // end the process; the work therefore runs inside guarded().
    return detail::guarded("zcal_load()", [&] {
        // The stamp comes first: a change made during the read shows next time.
        if (stamp != nullptr) *stamp = detail::zcal_stamp();
        return lim_loadFile("zcalib.conf", "dsp_refl_cal", cal, setup_limits);
    });
}

extern "C" message_code zcal_load_if_changed(dsp_refl_cal* cal, std::int32_t* stamp) noexcept {
    if (cal == nullptr || stamp == nullptr) return invalid_argument("zcal_load_if_changed()");
    return detail::guarded("zcal_load_if_changed()", [&] {
        // Tests for a different time, not a newer one, so a file put back with an older time is
        // reloaded too. An equal stamp leaves cal untouched; otherwise zcal_load() clears and
        // refills it.
        if (detail::zcal_stamp() == *stamp) return MESSAGE_SUCCESS;
        return zcal_load(cal, stamp);
    });
}

extern "C" message_code trigger_load(float starts[4][6], float widths[4][6], float last[4],
                                     std::uint16_t* second, std::int16_t* first) noexcept {
    if (starts == nullptr || widths == nullptr || last == nullptr || second == nullptr || first == nullptr)
        return invalid_argument("trigger_load()");
    return detail::guarded("trigger_load()",
                           [&] { return detail::read_trigger(starts, widths, last, second, first); });
}

extern "C" message_code trigger_save(const float starts[4][6], const float widths[4][6], const float last[4],
                                     const std::uint16_t* second, const std::int16_t* first) noexcept {
    if (starts == nullptr || widths == nullptr || last == nullptr || second == nullptr || first == nullptr)
        return invalid_argument("trigger_save()");
    return detail::guarded("trigger_save()",
                           [&] { return detail::write_trigger(starts, widths, last, *second, *first); });
}

extern "C" message_code siggen_cal_load(siggen_cal* cal) noexcept {
    if (cal == nullptr) return invalid_argument("siggen_cal_load()");
    return detail::guarded("siggen_cal_load()", [&] { return detail::read_siggen(cal); });
}

extern "C" float fsiggen_cal_lookup(const siggen_cal* cal, std::int32_t level) noexcept {
    if (cal == nullptr) return static_cast<float>(level);
    // Same index as in read_siggen(): with first_level 10, level 8 reads table[2]. A level outside
    // the 128 entries comes back as its own value, as with a null cal.
    const long k = static_cast<long>(cal->first_level) - level;
    return k >= 0 && k < 128 ? cal->table[k] : static_cast<float>(level);
}
