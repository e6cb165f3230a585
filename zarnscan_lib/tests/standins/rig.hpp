// The test rig of the scan engine: a virtual clock, a pedestal, a signal
// processor and the antenna's words, behind the functions of the antenna
// and processor libraries and the base library's clock (the *_standin.cpp
// files define them against the real headers). The clock moves only by
// the time each ray read takes and by sleeps, and the pedestal moves with
// it. Every call to the antenna or the processor is logged with its
// arguments, and any call can be given a scripted result by its name and
// call number. Pure helpers (masks, conversions, names, the header size
// and the library's record pointers) are not logged.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dsp_calib.h"
#include "dsp_lib.h"
#include "dsp_readers.h"
#include "dsp_setup.h"
#include "message_codes.h"

namespace scantest {

// 2026-01-01 00:00:00 UTC.
inline constexpr std::int64_t kClockStartSec = 1767225600;

// One axis of the pedestal, in degrees.
struct Axis {
    enum Mode { kStopped = 0, kVelocity = 1, kPosition = 2 };
    Mode mode = kStopped;
    double deg = 0;
    double target = 0;
    double speed = 0;  // commanded velocity (velocity mode)
    bool wraps = true; // azimuth turns through 360; elevation does not
    void advance(double seconds, double slew, double max_rate);
};

struct Pedestal {
    Axis az;
    Axis el{Axis::kStopped, 0, 0, 0, false};
    double slew = 20;      // degrees per second toward a position
    double max_rate = 1e9; // the fastest turn in velocity mode
    void advance(double seconds) {
        az.advance(seconds, slew, max_rate);
        el.advance(seconds, slew, max_rate);
    }
};

struct Processor {
    Processor() { info.iDspType = 8; } // a QSM8
    dsp_info info{};                   // what DspOpenForIo returns; iDspType is the model
    int bin_max = 2048;
    int header_bytes = 8;             // iDspHeaderCfgSize of any configuration
    double ray_ms = 100;              // clock time one dsp_read takes
    int bins = 0;                     // bins per type after the header
    std::vector<int> types;           // the data types of the ray, in order
    std::uint32_t rays = 0;           // rays read so far
    gparm block{};                    // what dspr_gparm answers
    dsp_ex_parm ex{};                 // what dspr_exParm answers
    dsp_data_mask available{};        // dsp_data_set
    dsp_data_mask mode_mask{};        // DspDataMaskFromMode
    int pw_index = 0;                 // iDspPwIndexFromPwidth
    float zcal = 0;                   // fDspGetZCal
    float radar_constant[2] = {1, 1}; // fDspRadarConstant, vertical and horizontal
};

// The value of every bin of data type `type` in ray `ray` (counted from 1).
inline std::uint16_t ray_word(std::uint32_t ray, int type) {
    return static_cast<std::uint16_t>(ray * 256 + (type & 0xFF));
}

struct AntennaWords {
    std::uint32_t cmd = 0;
    std::uint32_t stat = 0;
    std::uint32_t stat_mask = 0;
    std::uint32_t stat_critical = 0;
    float ground_height = 0;
    double platform[12] = {};
    float pedestal_offsets[3] = {};
    std::int32_t bite_level = 0;
    std::int32_t bite_field = 0;
};

struct Call {
    std::string name;
    std::string args;
    std::string text() const { return name + "(" + args + ")"; }
};

class Rig {
public:
    std::int64_t usec = kClockStartSec * 1000000; // the virtual clock
    Pedestal pedestal;
    Processor dsp;
    AntennaWords antenna;
    dsp_manual_setup setup{};
    dsp_refl_cal cal{};
    std::vector<Call> calls;

    // The clock and the pedestal move on together.
    void elapse_us(std::int64_t us);

    // The result of a function's call (1-based); call 0 scripts every call
    // of it that has no result of its own.
    void script(const std::string& name, message_code code, int call = 0) { scripted_[{name, call}] = code; }

    // Logs the call and answers its scripted result, else 1.
    template <class... Args>
    message_code enter(const char* name, const Args&... args) {
        std::ostringstream out;
        int i = 0;
        ((out << (i++ ? "," : "") << args), ...);
        return record(name, out.str());
    }

    // The calls as "name(args)", optionally only those named.
    std::vector<std::string> trace(const std::vector<std::string>& names = {}) const;
    int count(const std::string& name) const;
    // Forgets the calls so far (and their numbers; scripts stay).
    void forget() {
        calls.clear();
        counts_.clear();
    }

private:
    message_code record(const char* name, std::string args);
    std::map<std::pair<std::string, int>, message_code> scripted_;
    std::map<std::string, int> counts_;
};

// The one rig of the test program; reset() gives a fresh one.
Rig& rig();
void reset();

// Hexadecimal text of a code, as the log shows it.
std::string hex(std::uint32_t value);

} // namespace scantest
