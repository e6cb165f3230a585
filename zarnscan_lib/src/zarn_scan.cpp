// The engine object: set-up of the antenna client and the processor, and
// shut-down. Init reports every failure by its result and leaves nothing
// open; Shutdown treats a failed close as fatal.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ant_cmd.h"
#include "ant_global.h"
#include "detail/messages.hpp"
#include "dsp_io.h"
#include "dsp_open.h"
#include "dsp_readers.h"
#include "dsp_start.h"
#include "dsp_tcf.h"
#include "zarnscan.hpp"

namespace {

// The ROM file's directory must fit the path the processor library gets.
constexpr std::size_t kConfigMax = 340;

} // namespace

ZarnScan::ZarnScan() noexcept = default;

ZarnScan::~ZarnScan() {
    std::free(state_.pSweeps);
}

message_code ZarnScan::Init() noexcept {
    const char* config = std::getenv("ZARN_CONFIG");
    if (config == nullptr) return iMessageMod_va(zarnscan::msg::kVariableNotDefined, 1, "%s", "ZARN_CONFIG");
    if (std::strlen(config) > kConfigMax) return errno_to_message_va(ENAMETOOLONG, 1, "%s", "ZARN_CONFIG");
    // The directory and the name are joined directly: ZARN_* values end in a slash.
    char rom[kConfigMax + sizeof "dsp.rom"];
    std::strcpy(rom, config);
    std::strcat(rom, "dsp.rom");

    message_code rc = AntPowerUpMain(0);
    if (rc != MESSAGE_SUCCESS) return rc;
    message_code status = MESSAGE_SUCCESS;
    dsp_info* dsp = DspOpenForIo(&status);
    if (dsp == nullptr) return status;

    gparm block{};
    rc = DspResetFifo(dsp);
    if (rc == MESSAGE_SUCCESS) rc = DspCheckByteOrder(dsp);
    bool new_code = false;
    if (rc == MESSAGE_SUCCESS) {
        rc = dspw_romload(dsp, rom, 1, 1);
        // A freshly loaded ROM has no parameter block worth reading yet.
        if (zarnscan::msg::plain(rc) == zarnscan::msg::kNewCodeInstalled) {
            rc = MESSAGE_SUCCESS;
            new_code = true;
        }
    }
    if (rc == MESSAGE_SUCCESS && !new_code) rc = dspr_gparm(dsp, &block, 1);
    if (rc == MESSAGE_SUCCESS) rc = DspCheckMaskSpacing(dsp);
    if (rc == MESSAGE_SUCCESS) rc = DspCheckPrfLimits(dsp);
    // ReadTrigLoad makes a QSM6's trigger waveforms in the block it is
    // given, so the block goes in a buffer that holds a waveform.
    int16_t waveform[DSP_TRIG_WAVE_ENTRIES] = {};
    std::memcpy(waveform, block.word, sizeof block.word);
    if (rc == MESSAGE_SUCCESS) rc = ReadTrigLoad(dsp, waveform);
    if (rc != MESSAGE_SUCCESS) {
        DspClose(dsp);
        return rc;
    }
    dsp_ = dsp;
    return MESSAGE_SUCCESS;
}

void ZarnScan::Shutdown() noexcept {
    if (dsp_ == nullptr) return;
    const message_code rc = DspClose(dsp_);
    if (rc != MESSAGE_SUCCESS) {
        qor_signal(rc);
        std::exit(1);
    }
    ant_stop_az();
    ant_stop_el();
    dsp_ = nullptr;
}

void ZarnScan::FreeAllResources() noexcept {
    std::free(state_.pSweeps);
    state_ = zarn_scan_state{};
}
