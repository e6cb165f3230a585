// The antenna log lines, their FIFO and the history reader of the log
// daemon's files.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>

#include "ant_log.h"
#include "detail/messages.hpp"
#include "mapped_files.h"
#include "qor_files.h"
#include "qor_ipc.h"
#include "string_bytes.h"
#include "user_lib_codes.h"

namespace {

namespace msg = zarn::antenna::msg;

// Formats log lines, queues them in the shared block's FIFO, and reads log files back as time
// histories. Writing runs from antWriteLog through antFormatLogEntry into the FIFO, under a lock
// that also covers the latest line's time. Reading starts with antHistPrepare, which maps the
// files of the ZARN_LOG directory; antHistGetBITE and antHistGetQBITE then walk the lines of a
// time window and sort packet bytes into bins, until antHistRelease unmaps the files.
// ant_log_line_time depends on the column layout that antFormatLogEntry writes, so the two have to
// change together.
constexpr int kLineMax = ANT_LOG_LINE - 1; // stored bytes, newline included
constexpr std::size_t kLogDirMax = 340;
constexpr int kMinFile = 140;
// In seconds. 21 days are 1,814,400,000 ms, which still fits a signed 32-bit integer; from this
// span on, window() counts in whole seconds.
constexpr int kTwentyOneDays = 1814400;

// The name is looked up once per process and cut at its first dot and at 39 characters, so a later
// rename of the host goes unnoticed. If the lookup fails, the name is empty.
const std::string& host_name() {
    static const std::string name = [] {
        char buf[256] = {};
        if (::gethostname(buf, sizeof buf - 1) != 0) buf[0] = '\0';
        std::string h(buf);
        const auto dot = h.find('.');
        if (dot != std::string::npos) h.resize(dot);
        if (h.size() > 39) h.resize(39);
        return h;
    }();
    return name;
}

void ant_queue_log_line(const char* text) {
    ant_global* g = antGlobal_c;
    if (g == nullptr) return;
    char line[ANT_LOG_LINE];
    ymds_time when{};
    const int n = antFormatLogEntry(line, text, &when, 0);
    // The FIFO write and the latest time share one lock, the one antGetLatestLogTime takes, so a
    // reader can't copy a half-written time. Formatting is done before it to keep the lock short.
    lock_sem(ANT_LOCK_LOG);
    // Whole lines only: a line that does not fit is dropped.
    bfifo_write_array(g->log_fifo, reinterpret_cast<const unsigned char*>(line), n);
    std::memcpy(g->ylog_latest, &when, sizeof when);
    unlock_sem(ANT_LOCK_LOG);
    // Raised after the unlock, so that whoever reacts to the flag finds the FIFO write done and
    // this thread no longer holding the lock.
    qor_setef(ANT_FLAG_LOG);
}

bool logging_on() {
    const ant_global* g = antGlobal_c;
    return g != nullptr && g->setup.lLogToFile != 0;
}

// Fixed-width decimal field; leading blanks pad, anything else fails.
bool digits(const char* p, int width, int* out) {
    // " 7" gives 7, while "7 " fails because a blank may not follow a digit. An all-blank field
    // also returns false, though it stores 0.
    int v = 0;
    bool any = false;
    for (int i = 0; i < width; ++i) {
        const char c = p[i];
        if (c == ' ' && !any) continue;
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        any = true;
    }
    *out = v;
    return any;
}

bool printable(char c) {
    return std::isprint(static_cast<unsigned char>(c)) != 0;
}

} // namespace

// Parses the line at text[pos] (up to its newline or end) into its time and
// the start of its event text; 1 or 0x640004.
message_code ant_log_line_time(const char* text, int length, int pos, ymds_time* when, int* event,
                               const ant_hist_file* file) {
    *when = ymds_time{};
    *event = pos;
    const char* l = text + pos;
    const char* nl = static_cast<const char*>(std::memchr(l, '\n', static_cast<std::size_t>(length - pos)));
    // n excludes the newline, and each column test below is guarded by a minimum n, so no read
    // goes past a short line.
    const int n = static_cast<int>((nl != nullptr ? nl : text + length) - l);
    int day = 0, month = 0, year = 0, h = 0, m = 0, s = 0, ms = 0;
    bool current = false;
    // Matches "Jan  5 12:34:56 host type: ms=123 text": the stamp fills columns 0 to 15, and the
    // rest is found by scanning.
    if (n >= 16 && l[3] == ' ' && l[6] == ' ' && l[9] == ':' && l[12] == ':' && l[15] == ' ') {
        char mon[4] = {l[0], l[1], l[2], '\0'};
        month = imonth_from_txt(mon);
        if (!digits(l + 4, 2, &day) || !digits(l + 7, 2, &h) || !digits(l + 10, 2, &m) ||
            !digits(l + 13, 2, &s))
            return msg::kLogfileFormat;
        // Provisional, as the line carries no year. In a file modified on 2 January 2025, a line
        // of 31 December first reads as 2025 and is set back to 2024 at the end.
        year = file != nullptr ? file->ymodified.iyear : 0;
        // Steps over the host name and the client type, so that the search for "ms=" can't match
        // inside either of these two words.
        int i = 16;
        for (int word = 0; word < 2; ++word) {
            while (i < n && l[i] == ' ') ++i;
            while (i < n && l[i] != ' ') ++i;
        }
        int text_at = n;
        for (int k = i; k + 3 <= n; ++k) {
            if (l[k] == 'm' && l[k + 1] == 's' && l[k + 2] == '=') {
                int v = 0, j = k + 3;
                while (j < n && l[j] >= '0' && l[j] <= '9' && v <= 999) v = v * 10 + (l[j++] - '0');
                // The digit loop stops once the value passes 999, so a long run of digits can't
                // overflow; "ms=1234" leaves 1234, which the range check below rejects.
                ms = v;
                while (j < n && l[j] != ' ') ++j;
                text_at = j < n ? j + 1 : n;
                break;
            }
        }
        if (text_at == n) {
            // No "ms=": the text follows the client type.
            while (i < n && l[i] == ' ') ++i;
            text_at = i;
        }
        *event = pos + text_at;
        current = true;
    } else if (n >= 28 && l[7] == '-' && l[11] == '-' && l[14] == ' ' && l[17] == ':' && l[20] == ':' &&
               l[23] == '.') {
        char mon[4] = {l[8], l[9], l[10], '\0'};
        month = imonth_from_txt(mon);
        int yy = 0;
        if (!digits(l + 5, 2, &day) || !digits(l + 12, 2, &yy) || !digits(l + 15, 2, &h) ||
            !digits(l + 18, 2, &m) || !digits(l + 21, 2, &s) || !digits(l + 24, 3, &ms))
            return msg::kLogfileFormat;
        year = iYearFromFile(yy);
        *event = pos + 28;
    } else {
        return msg::kLogfileFormat;
    }
    if (h > 23 || m > 59 || s > 59) return msg::kLogfileFormat;
    const int sec = iPackTime(h, m, s);
    if (sec > 86399 || day > 31 || month < 1 || month > 12 || ms > 999) return msg::kLogfileFormat;
    // The time is stored after the last check that can fail, so a rejected line leaves *when
    // zeroed. *event may have moved by then and should not be used after a failure.
    when->isec = static_cast<uint32_t>(sec);
    when->imills = static_cast<uint16_t>(ms);
    when->iyear = static_cast<uint16_t>(year);
    when->imon = static_cast<uint16_t>(month);
    when->iday = static_cast<uint16_t>(day);
    // The daemon writes no year: a date after the file's own time is last year's.
    if (current && file != nullptr && iymds_compare(when, &file->ymodified) > 0) when->iyear -= 1;
    return MESSAGE_SUCCESS;
}

// Finds the next line that begins with a printable character, passing over empty lines. When there
// is none it returns pos itself (after clamping), which callers compare against to detect the end.
int ant_log_next_line(const char* text, int length, int pos) {
    if (length <= 0) return 0;
    if (pos < 0) pos = 0;
    if (pos > length - 1) pos = length - 1;
    for (int p = pos + 1; p < length; ++p)
        if (text[p - 1] == '\n' && printable(text[p])) return p;
    return pos;
}

// Searches backwards and accepts pos itself if a line starts there. Offset 0 is the fallback,
// whatever character stands there.
int ant_log_line_start(const char* text, int length, int pos) {
    if (length <= 0) return 0;
    if (pos < 0) pos = 0;
    if (pos > length - 1) pos = length - 1;
    for (int p = pos; p > 0; --p)
        if (text[p - 1] == '\n' && printable(text[p])) return p;
    return 0;
}

namespace {

// The next line of the window, its event text's offset in *event; -1 when
// the walk ends. *pos starts at -1.
bool ant_hist_next_line(const ymds_time* start, const ymds_time* end, const ant_hist_file& f, int* pos,
                        ymds_time* when, int* event) {
    const char* t = f.text;
    const int len = f.length;
    int at;
    if (*pos >= 0) {
        at = ant_log_next_line(t, len, *pos);
        if (at == *pos) return false;
    } else {
        // The first and last times stored by antHistPrepare rule out a file that lies wholly
        // outside the window without reading its lines.
        if (iYmdsCompareMs(&f.yfirst, end) > 0 || iYmdsCompareMs(&f.ylast, start) < 0) return false;
        if (iYmdsCompareMs(&f.yfirst, start) >= 0) {
            at = 0;
        } else {
            int found = 0;
            bool give_up = false;
            // Halving search for the window's start, which relies on the lines being in time
            // order. found stays 0 or an offset inside a line earlier than start, and moves
            // forward only when the probed line is also too early.
            for (uint32_t step = ipower_of_two(static_cast<uint32_t>(len - 1)); step > 28; step /= 2) {
                const long probe = static_cast<long>(found) + step;
                if (probe >= len) continue;
                const int ls = ant_log_line_start(t, len, static_cast<int>(probe));
                ymds_time pt{};
                int ev = 0;
                if (ant_log_line_time(t, len, ls, &pt, &ev, &f) != MESSAGE_SUCCESS) {
                    // One unreadable line makes the search unreliable, so found goes back to 0 and
                    // the walk starts near the top of the file instead.
                    give_up = true;
                    break;
                }
                if (iYmdsCompareMs(&pt, start) < 0) found = static_cast<int>(probe);
            }
            if (give_up) found = 0;
            // The line at found is earlier than start, so the walk begins with the one after it.
            // That line may still be a little early, because the search stops at steps of 28 bytes
            // or less; callers leave it to bin_of to sort such lines out.
            at = ant_log_next_line(t, len, found);
            if (at == found && found != 0) return false;
        }
    }
    // A line that can't be parsed ends the walk of this file, as does one later than end. *pos
    // advances only on success, so callers must not use *when or *event after false.
    if (ant_log_line_time(t, len, at, when, event, &f) != MESSAGE_SUCCESS) return false;
    if (iYmdsCompareMs(when, end) > 0) return false;
    *pos = at;
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Packet byte k of a packet line (k 0 is the header), -1 when the line
// holds no two hexadecimal digits for it.
int packet_byte(const char* text, int length, int event, int k) {
    if (k < 0) return -1;
    // event is the offset of the leading colon, and each byte takes two digits: in ":C005" byte 0
    // is at event + 1 and byte 1 at event + 3. The sum is made in long before it is compared with
    // the length.
    const long at = static_cast<long>(event) + 1 + 2L * k;
    if (at + 1 >= length) return -1;
    if (text[at] == '\n' || text[at + 1] == '\n') return -1;
    // Nothing before at may be a newline: the line runs from event on.
    if (std::memchr(text + event, '\n', static_cast<std::size_t>(at + 2 - event)) != nullptr) return -1;
    const int hi = hex_value(text[at]), lo = hex_value(text[at + 1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// Compares the colon and the first two packet bytes, five characters in all. The length test comes
// first because the event text may start at the very end of the mapped text.
bool key_at(const char* text, int length, int event, const char key[6]) {
    return event + 5 <= length && std::memcmp(text + event, key, 5) == 0;
}

// The measure of a history window, set by window() and used by bin_of. ms tells whether unit_span
// is in milliseconds or seconds, and offsets have to be taken in that same unit.
struct Span {
    bool ms = true;
    double unit_span = 0; // in the chosen unit
    float total_ms = 0;
};

bool window(const ymds_time* start, const ymds_time* end, Span* s) {
    const int seconds = iymds_subtract(end, start);
    // Also rejects an end before the start, whose difference is negative. Whatever passes has a
    // positive span, so bin_of can divide by it.
    if (seconds < 2) return false;
    s->ms = seconds < kTwentyOneDays;
    s->unit_span = s->ms ? iYmdsSubtractMs(end, start) : seconds;
    s->total_ms = s->ms ? static_cast<float>(s->unit_span) : static_cast<float>(seconds) * 1000.0f;
    return true;
}

int bin_of(const Span& s, const ymds_time* when, const ymds_time* start, int count) {
    const double offset = s.ms ? iYmdsSubtractMs(when, start) : iymds_subtract(when, start);
    // Rounds to the nearest bin, so bins are centred on multiples of their width. With 10 bins
    // over 100 s, an offset of 14 s falls in bin 1 and 15 s in bin 2, while 95 s rounds to 10 and
    // is left out.
    const float b = std::floor(
        static_cast<float>(offset) / static_cast<float>(s.unit_span) * static_cast<float>(count) + 0.5f);
    // Written as a negated comparison so that a NaN is turned away too, before the conversion to
    // int.
    if (!(b >= 0.0f) || b > static_cast<float>(count - 1)) return -1;
    return static_cast<int>(b);
}

} // namespace

extern "C" int antFormatLogEntry(char line[ANT_LOG_LINE], const char* text, ymds_time* when,
                                 uint32_t flags) noexcept {
    // The stamp, the "ms=" field and *when all come from this one clock reading, so they agree.
    // The stamp is in UTC.
    struct timeval tv {};
    ::gettimeofday(&tv, nullptr);
    struct tm tm {};
    ::gmtime_r(&tv.tv_sec, &tm);
    char stamp[32] = {};
    // The C locale's month names whatever the process's setting.
    locale_t c = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    if (c != static_cast<locale_t>(0)) {
        ::strftime_l(stamp, sizeof stamp, "%b %e %H:%M:%S ", &tm, c);
        ::freelocale(c);
    } else {
        std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S ", &tm);
    }
    char event[ANT_LOG_LINE + 1] = {};
    strncpy_filter(event, text != nullptr ? text : "", ANT_LOG_LINE);
    event[ANT_LOG_LINE] = '\0';
    char year[24] = {}; // room for any int
    if ((flags & ANT_LOG_YEAR_TEXT) != 0) std::snprintf(year, sizeof year, "year=%d ", tm.tm_year + 1900);
    const int millis = static_cast<int>(tv.tv_usec / 1000);
    char full[1024];
    int n = std::snprintf(full, sizeof full, "%s%s %s: ms=%d %s%s \n", stamp, host_name().c_str(),
                          sAntClientType(antClient_c.itype), millis, year, event);
    if (n < 0) n = 0;
    // snprintf returns the length the whole text would have had, so n is brought back to what the
    // buffer really holds before it is used as an index.
    if (n > static_cast<int>(sizeof full) - 1) n = sizeof full - 1;
    // A line that is too long loses its tail but still ends in a newline, because the readers
    // split the text on newlines. The result is at most kLineMax bytes plus the terminator, which
    // n does not count.
    if (n > kLineMax) {
        n = kLineMax;
        full[n - 1] = '\n';
    }
    std::memcpy(line, full, static_cast<std::size_t>(n));
    line[n] = '\0';
    if (when != nullptr) YmdsFromTime_t(when, tv.tv_sec, millis, 1);
    return n;
}

extern "C" void antWriteLog(const char* text) noexcept {
    if (logging_on()) ant_queue_log_line(text);
}

extern "C" void antWriteLogBinary(const char* prefix, const void* bytes, int count) noexcept {
    if (!logging_on()) return;
    char line[ANT_LOG_LINE + 8];
    std::snprintf(line, kLineMax + 1, "%s", prefix != nullptr ? prefix : "");
    std::size_t n = std::strlen(line);
    const auto* b = static_cast<const unsigned char*>(bytes);
    // Bytes are added as two upper-case digits without separators, the form packet_byte reads
    // back: prefix ":" with bytes C0 05 gives ":C005". Bytes that would start at or beyond column
    // 316 are left out, and a null pointer adds none.
    for (int i = 0; b != nullptr && i < count && n < 316; ++i) {
        std::snprintf(line + n, 3, "%2.2X", b[i]);
        n += 2;
    }
    antWriteLog(line);
}

extern "C" void antGetLatestLogTime(ymds_time* out) noexcept {
    if (out == nullptr) return;
    ant_global* g = antGlobal_c;
    // Without the shared block the caller gets a zeroed time rather than an untouched one.
    if (g == nullptr) {
        *out = ymds_time{};
        return;
    }
    lock_sem(ANT_LOCK_LOG);
    std::memcpy(out, g->ylog_latest, sizeof *out);
    unlock_sem(ANT_LOCK_LOG);
}

// Logs the message's text, for which there is room for 160 characters, and returns 1 in every
// case, whether or not logging is on.
extern "C" int antSignalHandler(uint32_t code, uint32_t count, va_list* args) noexcept {
    char text[161] = {};
    message_to_text_r(code, text, sizeof text, count, args);
    antWriteLog(text);
    return 1;
}

// Returns a handle that the caller must pass to antHistRelease, or null with the reason in
// *status; status itself may be null. It is all or nothing: one file that can't be mapped or
// parsed undoes the ones before it.
extern "C" ant_hist_handle* antHistPrepare(message_code* status) noexcept {
    message_code dummy = 0;
    if (status == nullptr) status = &dummy;
    // Zeroed memory matters here: a null text marks an unused slot, which antHistRelease and both
    // history readers skip.
    auto* h = static_cast<ant_hist_handle*>(std::calloc(1, sizeof(ant_hist_handle)));
    if (h == nullptr) {
        *status = errno_to_message(errno != 0 ? errno : ENOMEM);
        return nullptr;
    }
    // No fallback directory: a shared one lets anyone plant log files.
    const char* dir = std::getenv("ZARN_LOG");
    if (dir == nullptr) {
        std::free(h);
        *status = msg::with_text(msg::kVariableNotDefined, "ZARN_LOG");
        return nullptr;
    }
    if (std::strlen(dir) > kLogDirMax) {
        std::free(h);
        *status = errno_to_message_va(ENAMETOOLONG, 1, "%s", "ZARN_LOG");
        return nullptr;
    }
    // From here on every exit has to call qor_closedir. The pattern also takes in names with a
    // suffix, such as "antlib.log.1".
    message_code code = qor_opendir(dir, "antlib.log*");
    if (code != MESSAGE_SUCCESS) {
        std::free(h);
        *status = code;
        return nullptr;
    }
    int used = 0;
    for (;;) {
        // Once the slots are used up, further matching files are left out without an error.
        if (used >= ANT_HIST_FILES) break;
        char path[512];
        int name_at = 0;
        uint16_t found = 0;
        code = qor_readdir(path, sizeof path, &name_at, &found);
        if (code != MESSAGE_SUCCESS || found == 0) break;
        void* data = nullptr;
        int32_t size = 0;
        int fd = -1;
        code = imapopen(path, 0, &data, &size, &fd);
        // The modifier bits are masked off before comparing. An empty file is no error: it uses up
        // a slot whose text stays null.
        if ((code & ~MESSAGE_SLOT_MASK) == USER_LIB_MSG_FILE_EMPTY) {
            ++used;
            continue;
        }
        ant_hist_file& f = h->files[used];
        message_code bad = MESSAGE_SUCCESS;
        if (code != MESSAGE_SUCCESS) {
            bad = code;
        } else {
            // Has to come before the first and last lines are parsed, since ant_log_line_time
            // takes the year from ymodified.
            MapGetYmds(&f.ymodified, 1);
            const char* t = static_cast<const char*>(data);
            // Bytes after the last newline may be a line still being written, so length ends at
            // that newline. size keeps the full extent, which unmapping needs.
            int last_nl = size - 1;
            while (last_nl >= 0 && t[last_nl] != '\n') --last_nl;
            if (size < kMinFile || last_nl < 0 || last_nl + 1 < kMinFile) {
                bad = msg::kLogfileFormat;
            } else {
                f.length = last_nl + 1;
                int ev = 0;
                const int last = ant_log_line_start(t, f.length, f.length - 1);
                if (ant_log_line_time(t, f.length, 0, &f.yfirst, &ev, &f) != MESSAGE_SUCCESS ||
                    ant_log_line_time(t, f.length, last, &f.ylast, &ev, &f) != MESSAGE_SUCCESS)
                    bad = msg::kLogfileFormat;
            }
            // Unmapped here because f.text is not set yet, so antHistRelease would pass this file
            // over.
            if (bad != MESSAGE_SUCCESS) imapclose(data, size, fd);
        }
        if (bad != MESSAGE_SUCCESS) {
            f = ant_hist_file{};
            qor_closedir();
            antHistRelease(h);
            *status = msg::with_text(bad, path);
            return nullptr;
        }
        // Setting text hands the mapping to the handle: from now on antHistRelease is what unmaps
        // it.
        f.text = static_cast<const char*>(data);
        f.size = size;
        f.fd = fd;
        ++used;
    }
    qor_closedir();
    *status = MESSAGE_SUCCESS;
    return h;
}

extern "C" message_code antHistRelease(ant_hist_handle* handle) noexcept {
    if (handle == nullptr) return MESSAGE_SUCCESS;
    message_code result = MESSAGE_SUCCESS;
    // Goes on after a failure so that the remaining files are still unmapped; the first error is
    // the one returned. Null is accepted as nothing to do.
    for (ant_hist_file& f : handle->files) {
        if (f.text == nullptr) continue;
        const message_code c = imapclose(const_cast<char*>(f.text), f.size, f.fd);
        if (c != MESSAGE_SUCCESS && result == MESSAGE_SUCCESS) result = c;
    }
    std::free(handle);
    return result;
}

extern "C" message_code antHistGetBITE(const ant_hist_handle* handle, uint8_t unit, int byte, int bit,
                                       const ymds_time* start, const ymds_time* end, uint8_t* bins, int count,
                                       int hold_ms) noexcept {
    // Cleared before anything can fail, so the caller gets zeroed bins with an error, and also
    // with the success returned for a null handle.
    if (bins != nullptr && count > 0) std::memset(bins, 0, static_cast<std::size_t>(count));
    Span s;
    if (start == nullptr || end == nullptr || !window(start, end, &s)) return msg::kHistoryTimespan;
    if (handle == nullptr || bins == nullptr || count <= 0) return MESSAGE_SUCCESS;
    char key[8];
    std::snprintf(key, sizeof key, ":%2.2X%2.2X", 0xC0u, static_cast<unsigned>(unit));
    // byte counts from 1, the header being 1. A byte of 0 gives k = -1, for which packet_byte
    // finds nothing, so no bin is filled.
    const int k = byte - 1;
    // The bit is picked from one hexadecimal digit: bit 6 takes the high digit with mask 4, which
    // is 0x40 of the whole byte.
    const bool high = (bit & 7) >= 4;
    const int mask = 1 << (bit & 3);
    for (const ant_hist_file& f : handle->files) {
        if (f.text == nullptr) continue;
        int pos = -1, ev = 0;
        ymds_time when{};
        while (ant_hist_next_line(start, end, f, &pos, &when, &ev)) {
            if (!key_at(f.text, f.length, ev, key)) continue;
            const int b = bin_of(s, &when, start, count);
            if (b < 0) continue;
            const int v = packet_byte(f.text, f.length, ev, k);
            if (v < 0) continue;
            const int digit = high ? v >> 4 : v & 15;
            // In a bin, 1 means the bit was seen clear, 2 that it was seen set, and 4 that it was
            // set in the line read last. Set then clear gives 6, then 3; clear then set gives 1,
            // then 7.
            if ((digit & mask) != 0)
                bins[b] |= 6;
            else
                bins[b] = static_cast<uint8_t>((bins[b] & ~4) | 1);
        }
    }
    // Turns the hold time into a number of bins: 5000 ms with 100 bins over 50 s is 10 bins. Below
    // one bin nothing is marked.
    const float held =
        std::floor(static_cast<float>(hold_ms) * static_cast<float>(count) / s.total_ms + 0.5f);
    if (held >= 1.0f) {
        // Capped before the conversion, as a float beyond the range of long has no defined result.
        const long limit = held > 1e9f ? 1000000000L : static_cast<long>(held);
        uint8_t marker = 0;
        long run = 0;
        for (int i = 0; i < count; ++i) {
            // Marks the bins after one with data: 0x30 if its last state was set, 0x20 if clear.
            // With a limit of 2 and data in bin 3, empty bins 4 and 5 are marked and 6 is not. A
            // bin with data restarts the count but keeps the mark carried into it.
            bins[i] |= marker;
            if ((bins[i] & 3) != 0) {
                marker = (bins[i] & 4) != 0 ? 0x30 : 0x20;
                run = 0;
            } else if (marker != 0 && ++run >= limit) {
                marker = 0;
            }
        }
    }
    return MESSAGE_SUCCESS;
}

extern "C" message_code antHistGetQBITE(const ant_hist_handle* handle, uint8_t unit, int byte, int nbytes,
                                        const ymds_time* start, const ymds_time* end, float scale,
                                        float offset, uint8_t is_signed, ant_hist_stat* bins,
                                        int count) noexcept {
    if (nbytes < 1) nbytes = 1;
    // Five groups of 7 bits make 35 bits, which the 64-bit v holds with room for the sign step
    // below.
    if (nbytes > 5) nbytes = 5;
    if (bins != nullptr && count > 0)
        std::memset(bins, 0, sizeof(ant_hist_stat) * static_cast<std::size_t>(count));
    Span s;
    if (start == nullptr || end == nullptr || !window(start, end, &s)) return msg::kHistoryTimespan;
    if (handle == nullptr || bins == nullptr || count <= 0) return MESSAGE_SUCCESS;
    char key[8];
    std::snprintf(key, sizeof key, ":%2.2X%2.2X", 0xAFu, static_cast<unsigned>(unit));
    for (const ant_hist_file& f : handle->files) {
        if (f.text == nullptr) continue;
        int pos = -1, ev = 0;
        ymds_time when{};
        while (ant_hist_next_line(start, end, f, &pos, &when, &ev)) {
            if (!key_at(f.text, f.length, ev, key)) continue;
            const int b = bin_of(s, &when, start, count);
            if (b < 0) continue;
            int64_t v = 0;
            bool ok = true;
            int top = 0;
            // The highest-numbered byte is the most significant, and each gives its low 7 bits: 05
            // followed by 01 makes 1 * 128 + 5 = 133. If one byte is missing, the whole line is
            // skipped.
            for (int i = nbytes - 1; i >= 0; --i) {
                const int x = packet_byte(f.text, f.length, ev, byte - 1 + i);
                if (x < 0) {
                    ok = false;
                    break;
                }
                if (i == nbytes - 1) top = x;
                v = (v << 7) | (x & 0x7f);
            }
            if (!ok) continue;
            // Two's complement over 7 * nbytes bits, with 0x40 of the top byte as the sign: a
            // single 7F is 127 - 128 = -1.
            if (is_signed != 0 && (top & 0x40) != 0) v -= int64_t{1} << (7 * nbytes);
            const float value = static_cast<float>(v) * scale + offset;
            ant_hist_stat& st = bins[b];
            // The first value sets min and max directly; compared with the zeroed bin, a positive
            // value would leave min at 0.
            if (st.count == 0) {
                st.mean = value;
                st.min = st.max = value;
            } else {
                st.mean += value;
                if (value < st.min) st.min = value;
                if (value > st.max) st.max = value;
            }
            st.count += 1;
        }
    }
    // Until this loop mean holds the sum of the values. Bins without values stay all zero, so
    // count is what tells them from a true mean of 0.
    for (int i = 0; i < count; ++i)
        if (bins[i].count > 0) bins[i].mean /= bins[i].count;
    return MESSAGE_SUCCESS;
}
