// The processor's parameter block after programming: read into the ingest
// header, its bin count checked against the task's, its status bits turned
// into messages. GPARM offsets: 2 output bins, 16 status word A, 18 bit 1
// sync angle table error, 20 and 22 power-up registers A and B, 34 status
// word B, 108 status word C.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdlib>
#include <cstring>
#include <string>

#include "detail/messages.hpp"
#include "detail/records.hpp"
#include "dsp_readers.h"
#include "dsp_tcf.h"
#include "zarnscan.hpp"

namespace {

using namespace zarnscan::msg;

struct Bit {
    unsigned mask;
    message_code code;
};

// In the order they are reported.
constexpr Bit kWordA[] = {{0x0004, kNoTrigger},
                          {0x0008, kPrfVaried},
                          {0x0020, kProcOverflow},
                          {0x0200, kRangeMask},
                          {0x0800, kMeasuredPhase}};
constexpr Bit kWordB[] = {{0x0010, kUplink},         {0x0020, kDownlink},     {0x0080, kPllClock},
                          {0x0800, kTestSwitch},     {0x2000, kBurstMissing}, {0x4000, kDspCount},
                          {0x8000, kBurstMisaligned}};

} // namespace

extern "C" int bIngestScanCheckGparm(const gparm* block, int model, const char* task_name) noexcept {
    if (block == nullptr) return 0;
    if (task_name == nullptr) task_name = "";
    const unsigned a = block->word[8];
    const unsigned b = block->word[17];
    const unsigned c = block->word[54];
    const unsigned reg_a = block->word[10];
    const unsigned reg_b = block->word[11];
    // The low byte of word 9.
    const auto byte18 = zarn::layout::get<unsigned char>(block, zarn::layout::gparm.word[9].offset);

    bool raised = false;
    auto raise = [&](message_code code) {
        qor_signal(code);
        raised = true;
    };
    for (const Bit& bit : kWordA)
        if ((a & bit.mask) != 0) raise(bit.code);
    if ((a & 0x8000) != 0) {
        char name[32] = "";
        DspStringFromTypeEnum(name, model);
        qor_signal_va(kInvalidConfiguration, 2, task_name, name);
        raised = true;
    }
    if ((a & 0x0010) != 0) raise(kPolarization);
    if ((byte18 & 0x02) != 0) raise(kSyncTable);
    if (((b >> 8) & 7) == 2) raise(kManualFrequency);
    for (const Bit& bit : kWordB)
        if ((b & bit.mask) != 0) raise(bit.code);
    if (reg_a != 0 || reg_b != 0) {
        qor_signal_va(kPowerupDiagnostics, 2, reg_a, reg_b);
        raised = true;
    }
    if ((c & 0x0010) != 0) raise(kBurstHunt);
    if ((c & 0x0040) != 0) {
        qor_signal_va(kPhaseSequence, 1, task_name);
        raised = true;
    }
    if ((c & 0x0080) != 0) raise(kStatusCBit7);
    return raised ? 1 : 0;
}

void ZarnScan::ingestProcessGparm(ingest_header* header, dsp_info* dsp) noexcept {
    using namespace zarnscan::detail;
    // The header is packed: the block is read into an aligned copy first.
    gparm block{};
    const message_code rc = dspr_gparm(dsp, &block, 1);
    if (rc != MESSAGE_SUCCESS) {
        qor_signal(rc);
        std::exit(1);
    }
    std::memcpy(reinterpret_cast<unsigned char*>(header) + L::ingest_header.gparm.offset, &block,
                sizeof block);
    const unsigned char* task = task_of(header);
    const int delivered = block.word[1];
    const int requested = get<int16_t>(task, kTask.task_range_info.output_bins);
    if (delivered != requested) {
        qor_signal_va(kBinCountMismatch, 2, delivered, requested);
        std::exit(1);
    }
    std::string name;
    try {
        name = task_name(task);
    } catch (...) {}
    bIngestScanCheckGparm(&block, idsp_type(dsp), name.c_str());
    if (start_message_ != nullptr) start_message_(header, dsp);
}
