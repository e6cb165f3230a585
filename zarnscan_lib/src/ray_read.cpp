// One ray from the processor: its words into RawRay, its angles and time
// into the last ray header and its end position into the history. Wide
// angle spans are only reported.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cmath>

#include "binary_angles.h"
#include "detail/messages.hpp"
#include "detail/records.hpp"
#include "dsp_io.h"
#include "zarnscan.hpp"

namespace {

constexpr int kAzSpanLimit = 5460; // 29.99 degrees
constexpr int kElSpanLimit = 2730;

long rounded(double degrees) {
    return static_cast<long>(std::floor(degrees + 0.5));
}

bool outside(uint16_t a, uint16_t b, int limit) {
    const int d = static_cast<int16_t>(static_cast<uint16_t>(a - b));
    return d < -limit || d > limit;
}

} // namespace

void idle_loop(unsigned int* status, const ingest_header* header, zarn_scan_state* state,
               dsp_info* dsp) noexcept {
    using namespace zarnscan::detail;
    const unsigned char* t = task_of(header);
    const int bins = get<int16_t>(t, kTask.task_range_info.output_bins);
    long words = iDspHeaderCfgSize(get<int32_t>(t, kTask.task_dsp_info.header_config)) / 2;
    for (int i = 0; i < state->iTypeCount && i < 6; ++i) {
        state->Types[i].iRawOffset = static_cast<int32_t>(2 * words);
        words += bins;
    }
    // The ray must fit the buffer: a bad task gets an error, not a read
    // past its end.
    if (bins < 0 || words > kZarnScanRawRayWords) {
        *status = errno_to_message_va(EOVERFLOW, 1, "idle_loop(): a ray of %ld words", words);
        return;
    }
    int got = 0;
    const message_code code = dsp_read(dsp, state->RawRay, static_cast<int>(words), &got);
    if (code != MESSAGE_SUCCESS) *status = code;

    full_time_spec now;
    GetTimeFull(&now, 1);
    LastRayHeader& h = *state->RayHeader.GetWritePointer();
    h.RayTime = now.Ymds;
    const auto ms = static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_usec / 1000);
    h.iAzStart = state->RawRay[0];
    h.iElStart = state->RawRay[1];
    h.iAzEnd = state->RawRay[2];
    h.iElEnd = state->RawRay[3];
    h.iAz = iBin2NarrowMidPt(h.iAzStart, h.iAzEnd);
    h.iEl = iBin2NarrowMidPt(h.iElStart, h.iElEnd);
    h.lValid = 1;
    state->History.FillPosition(h.iAzEnd, h.iElEnd, ms);

    if (outside(h.iAzStart, h.iAzEnd, kAzSpanLimit))
        qor_signal_va(zarnscan::msg::kAzSpan, 2, static_cast<unsigned>(rounded(fPDegFromBin2(h.iAzStart))),
                      static_cast<unsigned>(rounded(fPDegFromBin2(h.iAzEnd))));
    if (outside(h.iElStart, h.iElEnd, kElSpanLimit))
        qor_signal_va(zarnscan::msg::kElSpan, 2, static_cast<int>(rounded(fElDegFromBin2(h.iElStart))),
                      static_cast<int>(rounded(fElDegFromBin2(h.iElEnd))));
}
