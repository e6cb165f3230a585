// The Archive II writer: a scan's PPI sweeps as legacy NEXRAD level II
// radials (message type 1 in 2432-byte frames) of reflectivity, velocity
// and spectrum width, after an optional volume header. The file is made
// beside its name and takes it only when every write succeeded.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/time.h>

#include "binary_angles.h"
#include "detail/build_rules.hpp"
#include "detail/records.hpp"
#include "model/value_codes.hpp"
#include "message_codes.h"
#include "qor_files.h"
#include "radar_geometry.h"
#include "rawscan_io.h"
#include "zarn/common/file_replacement.hpp"

namespace detail = zarn::rawscan::detail;
using detail::round_half_up;

namespace {

// Turns each PPI sweep of a scan into fixed-size radial frames and hands them in batches to a file
// replacement. rawscan_to_archive2 drives one Writer: the optional volume header, then sweep() for
// each sweep, then flush() before failed() is asked and the file is committed. Within a sweep,
// prepare_slots settles which moments go out, their gate spacing and their places in the frame,
// and fill_header and put_gates rely on that. A finished frame waits until the next is complete,
// because a sweep's last radial needs another status. The sequence number is shared by all writers
// in the process.
constexpr std::size_t kFrame = 2432;
constexpr std::size_t kVolumeHeader = 24;
// Gates start after 28 bytes of frame and message headers and the 100-byte radial header. The data
// pointers in fill_header count from byte 28, so pointer 100 means byte 128.
constexpr std::size_t kGates = 128;
constexpr int kLittle = 1234;
constexpr std::size_t kFlushBytes = 256 * kFrame;

// Process-wide, as the network's sequence numbers go on across files.
int sequence_number = 0;

// Gate sizes, the radial's date and the coverage pattern may each have a byte order apart from the
// rest of the message. Writer fills these members by position, so their sequence must match its
// constructor.
struct Orders {
    int message = 0, gate_size = 0, date = 0, vcp = 0;
};

// Shifts make the result independent of the host's byte order. 1208 (0x04B8) becomes B8 04 with
// order 1234 and 04 B8 with any other order.
void put16(unsigned char* at, std::uint16_t v, int order) {
    if (order == kLittle) {
        at[0] = static_cast<unsigned char>(v);
        at[1] = static_cast<unsigned char>(v >> 8);
    } else {
        at[0] = static_cast<unsigned char>(v >> 8);
        at[1] = static_cast<unsigned char>(v);
    }
}
void put32(unsigned char* at, std::uint32_t v, int order) {
    for (int i = 0; i < 4; ++i) {
        const int shift = order == kLittle ? 8 * i : 8 * (3 - i);
        at[i] = static_cast<unsigned char>(v >> shift);
    }
}

void say(message_fn report, const char* text) {
    if (report != nullptr) report(text);
}

// Days since 1970 + 1 and milliseconds of the day.
void day_and_ms(const timeval& t, std::uint16_t* day, std::uint32_t* ms) {
    const long long sec = t.tv_sec;
    long long days = sec / 86400, rest = sec % 86400;
    // Division truncates towards zero, so times before 1970 need a borrow: -1 second gives rest
    // 86399 and days -1, stored as day 0.
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    *day = static_cast<std::uint16_t>(days + 1);
    *ms = static_cast<std::uint32_t>(rest * 1000 + t.tv_usec / 1000);
}

// One output moment of one sweep. The first fields, up to most, are given where the slots are
// made; prepare_slots sets the others. position is the moment's index in the ray configuration,
// first its byte offset within the gate area.
struct Slot {
    int type;
    double offset, scale, threshold, target;
    int most;
    bool present = false;
    int position = -1;
    long k = 1;
    int gates = 0;
    double gate_size = 0.0;
    int first = 0;

    // floor(x + 0.5) held to 2..255; once held the value is positive, so
    // truncation is the floor.
    std::uint8_t code(double v) const {
        if (!(v >= threshold)) return 0; // no number, or below
        // In the reflectivity slot 20 gives (20 + 33) x 2 + 0.5 = 106.5, stored as 106. Clamping
        // comes before the cast because converting a double outside int's range is undefined.
        double c = (v + offset) * scale + 0.5;
        c = c < 2.0 ? 2.0 : (c > 255.0 ? 255.0 : c);
        return static_cast<std::uint8_t>(static_cast<int>(c));
    }

    // Coded moments: their codes looked up in a table of this slot's codes,
    // made through the same conversion to physical values as rray_get_dat.
    std::vector<std::uint8_t> table{};
    rmoment_scale table_scale{};

    const std::uint8_t* table_for(const rmoment_scale& s) {
        // Comparing bits lets a NaN match itself, so it forces no rebuild on each ray. The slot's
        // own offset, scale and threshold are not compared: they must be final before the first
        // call. The returned pointer holds until the next rebuild.
        const bool same = !table.empty() && s.bin_format == table_scale.bin_format &&
                          s.nodata_code == table_scale.nodata_code &&
                          s.threshold_code == table_scale.threshold_code &&
                          std::memcmp(&s.gain, &table_scale.gain, sizeof s.gain) == 0 &&
                          std::memcmp(&s.offset, &table_scale.offset, sizeof s.offset) == 0;
        if (!same) {
            // One entry for each possible code, so the lookup needs no bounds check.
            table.resize(s.bin_format == BITS_8 ? 256 : 65536);
            for (std::size_t c = 0; c < table.size(); ++c) {
                const auto code16 = static_cast<std::uint16_t>(c);
                double v = 0.0;
                detail::codes_to_values(&code16, &v, 1, s);
                table[c] = code(v);
            }
            table_scale = s;
        }
        return table.data();
    }
};

// Gate j takes bin j x k; bins past the ray's values leave their gates 0.
template <class In, class Coder>
void put_gates(unsigned char* gates, const Slot& slot, const In* in, std::uint64_t bins, Coder coder) {
    const auto k = static_cast<std::uint64_t>(slot.k);
    // Rounded up, as a last partial group still has its first bin: 10 bins with k = 4 fill 3 gates
    // from bins 0, 4 and 8. The limit of slot.gates keeps a longer ray out of the next slot's
    // bytes.
    const std::uint64_t n =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(slot.gates), (bins + k - 1) / k);
    for (std::uint64_t j = 0; j < n; ++j) gates[j] = coder(in[j * k]);
}

class Writer {
public:
    // The writer keeps references to out and config, so both must outlive it.
    Writer(zarn::common::FileReplacement& out, message_fn report, const archive2_config& config)
        : out_(out), report_(report), config_(config) {
        orders_ = {config.order_message, config.order_gate_size, config.order_date, config.order_vcp};
    }

    // Frames are gathered and go out in large writes.
    void write(std::string_view bytes) {
        // The bytes are copied, so a caller may reuse its frame at once. No destructor flushes;
        // the owner must call flush() after the last write.
        pending_.append(bytes);
        if (pending_.size() >= kFlushBytes) flush();
    }
    void flush() {
        if (pending_.empty()) return;
        try {
            out_.write(pending_);
        } catch (const std::system_error&) {
            say(report_, "Write error\n");
            // The failure is remembered, not thrown: the batch is dropped, the scan runs on, and
            // failed() tells the caller not to commit.
            failed_ = true;
        }
        pending_.clear();
    }
    bool failed() const { return failed_; }

    void volume_header(const rawscan* scan) {
        // The 24 bytes are 9 of tape name, 3 of volume number (7 becomes "007"), 4 of day, 4 of
        // milliseconds and 4 of site identifier.
        unsigned char h[kVolumeHeader] = {};
        std::memcpy(h, config_.tape_name, strnlen(config_.tape_name, 9));
        char number[16];
        std::snprintf(number, sizeof number, "%03d", static_cast<int>(config_.volume_number));
        std::memcpy(h + 9, number, 3);
        timeval now{};
        ::gettimeofday(&now, nullptr);
        put32(h + 12, static_cast<std::uint32_t>(now.tv_sec / 86400 + 1), orders_.message);
        put32(h + 16, static_cast<std::uint32_t>(now.tv_sec % 86400 * 1000 + now.tv_usec / 1000),
              orders_.message);
        // With another tape name the last four bytes stay zero. The identifier is copied as
        // exactly four bytes without a terminator.
        if (std::memcmp(config_.tape_name, "AR2V0001.", 9) == 0) {
            char name[20] = {};
            if (rawscan_get_site_name(scan, name, sizeof name) == nullptr) name[0] = '\0';
            const archive2_site* site = archive2_find_site(name, &config_);
            std::memcpy(h + 20, site != nullptr ? site->icao : "XXXX", 4);
        }
        write({reinterpret_cast<const char*>(h), sizeof h});
    }

    // 1 when skipped, else 0.
    int sweep(const rawscan* scan, const rsweep* sweep);

private:
    bool prepare_slots(const rsweep* sweep, Slot* slots, double* nyquist);
    void fill_header(unsigned char* f, const rawscan* scan, const rsweep* sweep, const rray* ray,
                     const Slot* slots, double nyquist, int counter);

    zarn::common::FileReplacement& out_;
    message_fn report_;
    const archive2_config& config_;
    Orders orders_;
    bool failed_ = false;
    std::string pending_;
    char text_[200] = {};
    unsigned char frames_[2][kFrame] = {};
};

// Works from the sweep's first ray configuration and returns false, after a report, when the sweep
// must be skipped. fill_header and the gate loop need its results.
bool Writer::prepare_slots(const rsweep* sweep, Slot* slots, double* nyquist) {
    const int schedule = rsweep_get_schedule_index(sweep);
    const sweepconf* sc = rsweep_get_config(sweep);
    if (sweepconf_get_type(sc) != 1) {
        say(report_, "Sweep in not a PPI, skipping.\n");
        return false;
    }
    const rayconf* rc = sweepconf_get_next_rayconf(sc, nullptr);
    if (rc == nullptr) {
        say(report_, "ERROR, rray_conf is null.\n");
        return false;
    }
    const auto count = static_cast<int>(std::min<std::uint64_t>(rayconf_get_moments_count(rc), 1u << 20));
    if (count == 0) {
        say(report_, "ERROR, No data in the sweep.");
        return false;
    }
    bool any = false;
    for (int i = 0; i < count; ++i) {
        const int type = rmoment_get_raw_type(rayconf_get_moment(rc, i));
        for (int s = 0; s < 3; ++s) {
            if (slots[s].type != type) continue;
            // When a raw type occurs twice in the configuration, the later moment wins the slot.
            slots[s].present = true;
            slots[s].position = i;
            *nyquist = rayconf_get_nyquist_vel(rc);
            any = true;
        }
    }
    if (!any) {
        say(report_, "ERROR, No data types convertable to archive2 in this sweep.");
        return false;
    }
    // In half-unit steps codes 2 to 255 span -63.5 to 63; in whole steps they span -127 to 126.
    // fill_header tests the same limit for its resolution code, and the two must agree.
    if (*nyquist >= 63.5) {
        slots[1].offset = 129.0;
        slots[1].scale = 1.0;
    }
    int first = 0;
    for (int s = 0; s < 3; ++s) {
        Slot& slot = slots[s];
        if (!slot.present) continue;
        rmoment_range_mask mask{};
        rmoment_get_range_mask(rayconf_get_moment(rc, slot.position), &mask);
        // The negated test also catches NaN. One bad moment skips the whole sweep, even if the
        // others are usable.
        if (!(mask.range_step >= 1.0 && mask.range_step <= 10000.0)) {
            if (s == 0) {
                std::snprintf(text_, sizeof text_, "Sweep %d has invalid range resolution of %5.2f meters.\n",
                              schedule + 1, mask.range_step);
            } else {
                std::snprintf(text_, sizeof text_, "Task has invalid range resolution of %5.2f meters.\n",
                              mask.range_step);
            }
            say(report_, text_);
            return false;
        }
        // A target of 1000 m over 300 m bins gives k = 4 and gates of 1200 m. A zero or NaN target
        // falls back to k = 1, which also keeps the division below from dividing by zero.
        double k = std::ceil(slot.target / mask.range_step);
        if (!(k >= 1.0)) k = 1.0;
        slot.k = static_cast<long>(std::min(k, 1e9));
        // Only whole groups count here: 1003 bins with k = 4 make 250 gates, then the slot's
        // maximum applies.
        slot.gates = static_cast<int>(std::min<std::uint64_t>(mask.bins / static_cast<std::uint64_t>(slot.k),
                                                              static_cast<std::uint64_t>(slot.most)));
        slot.gate_size = mask.range_step * static_cast<double>(slot.k);
        slot.first = first;
        first += slot.gates;
    }
    return true;
}

void Writer::fill_header(unsigned char* f, const rawscan* scan, const rsweep* sweep, const rray* ray,
                         const Slot* slots, double nyquist, int counter) {
    const int m = orders_.message;
    // Clearing the whole frame removes what an abandoned ray left there, and makes gates that get
    // no bin read 0.
    std::memset(f, 0, kFrame);
    // The size counts halfwords: 1208 of them are 2416 bytes, the frame without its first 12 and
    // last 4.
    put16(f + 12, 1208, m);
    f[14] = 0; // channel 0, message type 1, whatever the order
    f[15] = 1;
    put16(f + 16, static_cast<std::uint16_t>(sequence_number), m);
    sequence_number = (sequence_number + 1) % 32768;
    timeval t{};
    // With sweep_time set, all radials of a sweep carry the sweep's time instead of their own.
    if (config_.sweep_time) {
        rsweep_get_time(sweep, &t);
    } else {
        rray_get_time(ray, &t);
    }
    std::uint16_t day = 0;
    std::uint32_t ms = 0;
    day_and_ms(t, &day, &ms);
    put16(f + 18, day, m);
    put32(f + 20, ms, m);
    put16(f + 24, 1, m);
    put16(f + 26, 1, m);
    put32(f + 28, ms, m);
    put16(f + 32, day, orders_.date);
    const rayconf* rc = rray_get_config(ray);
    const double prf = rayconf_get_prf(rc);
    // The value is bounded before the cast, as a double beyond int's range has no defined
    // conversion.
    const int whole_prf =
        std::isfinite(prf) ? static_cast<int>(std::clamp(std::floor(prf + 0.5), -1e9, 1e9)) : 0;
    put16(f + 34, round_half_up<std::uint16_t>(fambiguous_range(whole_prf) * 10.0), m);
    put16(f + 36, iBin2FromRadian(rray_get_azimuth(ray).centre), m);
    put16(f + 38, static_cast<std::uint16_t>(counter), m);
    const int schedule = rsweep_get_schedule_index(sweep);
    // The radial status is 3 at the start of the first scheduled sweep, 0 at the start of a later
    // one and 1 in between. sweep() overwrites it in the last radial.
    put16(f + 40, static_cast<std::uint16_t>(counter == 1 ? (schedule == 0 ? 3 : 0) : 1), m);
    put16(f + 42, iBin2FromRadian(rray_get_elevation(ray).centre), m);
    put16(f + 44, static_cast<std::uint16_t>(schedule + 1), m);
    for (int s = 0; s < 3; ++s) {
        const Slot& slot = slots[s];
        if (!slot.present) continue;
        rmoment_range_mask mask{};
        rmoment_get_range_mask(rayconf_get_moment(rc, slot.position), &mask);
        const std::uint16_t start = round_half_up<std::uint16_t>(mask.range_start);
        const std::uint16_t size = round_half_up<std::uint16_t>(slot.gate_size);
        // With 460 reflectivity and 920 velocity gates the three pointers are 100, 560 and 1480.
        // The pointer of an absent moment stays 0.
        const auto pointer = static_cast<std::uint16_t>(100 + slot.first);
        if (s == 0) {
            put16(f + 46, start, m);
            put16(f + 50, size, orders_.gate_size);
            put16(f + 54, static_cast<std::uint16_t>(slot.gates), m);
        } else {
            // Velocity and spectrum width share these three fields; when both are present, the
            // values of the later slot stay.
            put16(f + 48, start, m);
            put16(f + 52, size, orders_.gate_size);
            put16(f + 56, static_cast<std::uint16_t>(slot.gates), m);
        }
        put16(f + 64 + 2 * s, pointer, m);
    }
    put16(f + 58, 1, m);
    put16(f + 70, nyquist < 63.5 ? 2 : 4, m);
    const std::uint64_t n = rawscan_get_scheduled_sweeps(scan);
    // The coverage pattern is chosen by sweep count alone: 5 sweeps give 32, 8 give 31, 9 to 11
    // give 21, and 12 or more give 11.
    put16(f + 72, n <= 7 ? 32 : n == 8 ? 31 : n <= 11 ? 21 : 11, orders_.vcp);
    put16(f + 88, round_half_up<std::uint16_t>(100.0 * nyquist), m);
    // The field holds a negative number in two's complement: an attenuation of 0.016 becomes -16,
    // stored as 65520.
    put16(f + 90, round_half_up<std::uint16_t>(-1000.0 * rayconf_get_gas_atten(rc)), m);
}

int Writer::sweep(const rawscan* scan, const rsweep* sweep) {
    const int schedule = rsweep_get_schedule_index(sweep);
    if (config_.verbose) {
        timeval t{};
        rsweep_get_time(sweep, &t);
        const std::time_t sec = t.tv_sec;
        std::tm tm{};
        char when[38] = {};
        if (::gmtime_r(&sec, &tm) != nullptr) std::strftime(when, sizeof when, "%T %d %b %Y", &tm);
        std::snprintf(text_, sizeof text_, "Sweep %2d began at: %s\n", schedule + 1, when);
        say(report_, text_);
    }
    // The largest gate counts sum to 460 + 920 + 920 = 2300, which after the 128 header bytes ends
    // at 2428, inside the 2432-byte frame. Raising one needs that sum checked again.
    Slot slots[3] = {{4, 33.0, 2.0, config_.refl_threshold, config_.refl_gate_size, 460},
                     {9, 64.5, 2.0, -1000.0, config_.doppler_gate_size, 920},
                     {11, 64.5, 2.0, -1000.0, config_.doppler_gate_size, 920}};
    double nyquist = 0.0;
    if (!prepare_slots(sweep, slots, &nyquist)) return 1;

    auto& frames = frames_;
    // frames[current] is being built while frames[1 - current] holds the last complete radial, not
    // yet written.
    int current = 0;
    bool have_previous = false;
    int counter = 1;
    radar_ray_data record{};
    const auto rays = static_cast<int>(std::min<std::uint64_t>(rsweep_get_ray_count(sweep), INT32_MAX));
    for (int i = 0; i < rays; ++i) {
        const rray* ray = rsweep_get_ray(sweep, i);
        if (ray == nullptr) continue;
        if (!have_previous) counter = 1;
        radar_ray_data* taken = zarn::rawscan::detail::take_ray_record(&record);
        if (taken == nullptr) continue;
        // Releases the record on every way out of the iteration, including each continue; the
        // second pointer identifies the writer's own record.
        struct Release {
            radar_ray_data* d;
            const radar_ray_data* reused;
            ~Release() { zarn::rawscan::detail::release_ray_record(d, reused); }
        } release{taken, &record};
        radar_ray_data& values = *taken;
        unsigned char* f = frames[current];
        bool started = false, complete = true;
        for (Slot& slot : slots) {
            if (!slot.present) continue;
            rmoment_scale scale{};
            // The scale is asked for on each ray, since codes may change meaning between rays;
            // table_for rebuilds only when it differs.
            rmoment_get_scale(rayconf_get_moment(rray_get_config(ray), slot.position), &scale);
            const bool coded = scale.bin_format == BITS_8 || scale.bin_format == BITS_16;
            radar_ray_data* got = coded ? rray_get_native(ray, slot.position, &values)
                                        : rray_get_dat(ray, slot.position, &values);
            if (got == nullptr) {
                complete = false;
                continue;
            }
            // The header waits for the first moment that can be read, so a ray without data uses
            // no sequence number.
            if (!started) {
                fill_header(f, scan, sweep, ray, slots, nyquist, counter);
                started = true;
            }
            unsigned char* gates = f + kGates + slot.first;
            if (coded) {
                const std::uint8_t* table = slot.table_for(scale);
                auto look = [table](unsigned c) { return table[c]; };
                if (scale.bin_format == BITS_8) {
                    put_gates(gates, slot, static_cast<const std::uint8_t*>(values.data), values.bins, look);
                } else {
                    put_gates(gates, slot, static_cast<const std::uint16_t*>(values.data), values.bins, look);
                }
            } else {
                put_gates(gates, slot, static_cast<const double*>(values.data), values.bins,
                          [&slot](double v) { return slot.code(v); });
            }
        }
        // Giving up here leaves current unchanged, so the next ray reuses this frame and counter
        // keeps its value.
        if (!complete || !started) continue;
        ++counter;
        if (have_previous) write({reinterpret_cast<const char*>(frames[1 - current]), kFrame});
        have_previous = true;
        current = 1 - current;
    }
    std::free(record.data);
    // The held radial is now known to be the last: its status becomes 4 at the end of the last
    // scheduled sweep, else 2. A lone radial loses its start status this way.
    if (have_previous) {
        unsigned char* last = frames[1 - current];
        const bool final_sweep =
            static_cast<std::uint64_t>(schedule) + 1 == rawscan_get_scheduled_sweeps(scan);
        put16(last + 40, final_sweep ? 4 : 2, orders_.message);
        write({reinterpret_cast<const char*>(last), kFrame});
    }
    return 0;
}

} // namespace

extern "C" void archive2_config_init(archive2_config* config) noexcept {
    if (config == nullptr) return;
    std::memset(config, 0, sizeof *config);
    config->refl_threshold = -1000.0;
    config->doppler_gate_size = 250.0;
    config->refl_gate_size = 1000.0;
    // Ten bytes: the nine characters and the terminating zero.
    std::memcpy(config->tape_name, "ARCHIVE2.", 10);
    config->order_message = config->order_gate_size = config->order_date = config->order_vcp = 4321;
}

extern "C" archive2_site* archive2_find_site(const char* name, const archive2_config* config) noexcept {
    if (name == nullptr || config == nullptr || config->sites == nullptr) return nullptr;
    for (int i = 0; i < config->site_count; ++i) {
        archive2_site& site = config->sites[i];
        // The extra byte terminates a pattern that fills its whole field.
        char pattern[sizeof site.pattern + 1] = {};
        std::memcpy(pattern, site.pattern, sizeof site.pattern);
        // The first match wins, so specific patterns belong before general ones. The result points
        // into the configuration's own site array.
        if (qor_fnmatch(pattern, name)) return &site;
    }
    return nullptr;
}

extern "C" int rawscan_to_archive2(rawscan* scan, const char* path, message_fn report,
                                   const archive2_config* config) noexcept {
    if (scan == nullptr || path == nullptr || *path == '\0' || config == nullptr) return 1;
    try {
        zarn::common::FileReplacement out(path);
        Writer w(out, report, *config);
        if (!config->no_volume_header) w.volume_header(scan);
        // One written sweep is enough for 0. If every sweep is skipped, the file is still
        // committed and the result is 1.
        int result = 1;
        for (rsweep* s = rawscan_get_next_sweep(scan, nullptr); s != nullptr;
             s = rawscan_get_next_sweep(scan, s)) {
            if (w.sweep(scan, s) == 0) result = 0;
        }
        // The remaining frames may fail too, so the flush must come before failed() is asked, and
        // both before the commit.
        w.flush();
        if (w.failed()) return 1;
        try {
            out.commit();
        } catch (const std::system_error&) {
            say(report, "Write error\n");
            return 1;
        }
        return result;
    } catch (const std::system_error& e) {
        qor_signal(errno_to_message_va(e.code().value(), 1, "%s", path));
        return 1;
    } catch (...) {
        return 1;
    }
}
