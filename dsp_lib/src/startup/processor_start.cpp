// Starting a processor: the I/O line test, the ROM file loader and the
// start-up sequence, and the trigger waveforms of the oldest processors
// from the setup's trigger file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calib_files.h"
#include "detail/io_state.hpp"
#include "detail/messages.hpp"
#include "detail/writer_words.hpp"
#include "dsp_io.h"
#include "dsp_readers.h"
#include "dsp_rom.h"
#include "dsp_start.h"
#include "dsp_tcf.h"
#include "dsp_writers.h"
#include "user_lib_codes.h"

namespace msg = zarn::dsp::msg;
using zarn::dsp::detail::bad_argument;
using zarn::dsp::detail::send;

namespace {

// Brings a processor up step by step: open, empty the FIFO, test the data lines, load new code
// from the ROM file, then write and check the setup. DspStart stops at the first step that fails
// but still hands back the open processor, so the status has to be looked at as well as the
// pointer. The loader decodes records with intelHexDecode, joins neighbouring ones into segments
// and sends these in file order. After a load it clears the cached validity flags, as they
// describe the processor under its old code. ReadTrigLoad stands apart and concerns two older
// types only.
constexpr message_code kDetailsSignalled = USER_LIB_MSG_DETAILS_SIGNALLED;
constexpr message_code kNotDefined = USER_LIB_MSG_VARIABLE_NOT_DEFINED;
// A full segment is 256 words, which makes its leading word 24 + 256 * 32 = 8216, well inside 16
// bits.
constexpr int kSegmentBytes = 512;
constexpr uint32_t kVersionRecord = 0x400;

// The major version is split: bits 12 to 15 are its low four bits and bits 9 to 11 the three above
// them. A word of 0x1200 gives 1 + 16 = 17.
int major_of(const gparm& g) {
    const unsigned w = g.word[0];
    return static_cast<int>(((w >> 5) & 0x70) + (w >> 12));
}
int minor_of(const gparm& g) {
    return (g.word[51] >> 4) & 0xF;
}

// One segment: a data block of its words, then its start address.
message_code send_segment(dsp_info* info, const std::vector<uint8_t>& bytes, uint32_t start) {
    const std::size_t w = bytes.size() / 2;
    std::vector<uint16_t> words;
    words.reserve(w + 3);
    // The word count sits above the low five bits, which hold 24: 8 words give 0x0118.
    words.push_back(static_cast<uint16_t>(24 + w * 32));
    for (std::size_t i = 0; i < w; ++i)
        words.push_back(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    // The address goes out in units of four bytes, its low 16 bits in the second word and the next
    // three in bits 12 to 14 of the first. A start of 0x400 gives 0x009f and 0x0100; 0x40000 gives
    // 0x109f and 0x0000.
    words.push_back(static_cast<uint16_t>(((start >> 6) & 0x7000) + 0x009f));
    words.push_back(static_cast<uint16_t>((start >> 2) & 0xffff));
    return dsp_write(info, words.data(), static_cast<int>(words.size()));
}

// Closes the ROM file on whichever return dspw_romload takes; the handle is null when the open
// failed.
struct File {
    std::FILE* f;
    ~File() {
        if (f != nullptr) std::fclose(f);
    }
};

} // namespace

// A completed load returns the kNewCode message, not MESSAGE_SUCCESS, so a caller has to tell it
// from an error. Plain success means that the file was absent with missing_ok set, or held the
// running version with skip_same set.
extern "C" message_code dspw_romload(dsp_info* info, const char* path, uint8_t skip_same,
                                     uint8_t missing_ok) noexcept {
    if (info == nullptr || path == nullptr) return bad_argument("dspw_romload()");
    File file{std::fopen(path, "r")};
    if (file.f == nullptr) return missing_ok ? MESSAGE_SUCCESS : errno_to_message_va(errno, 1, "%s", path);
    if (info->iDspType != DSP_TYPE_QSM7)
        return iMessageMod_va(msg::kCodeInstall, 1, "%s", "DSP is not an QSM7");
    message_code rc = dspr_pram_internal(info);
    if (rc != MESSAGE_SUCCESS) return rc;
    // Taken before the load, since the old version is needed for the comparison below and for the
    // closing message.
    const int old_major = major_of(gparm_c), old_minor = minor_of(gparm_c);
    if (dsp_cmp_versions(old_major, old_minor, 17, 3) < 0)
        return iMessageMod_va(msg::kCodeInstall, 1, "%s", "QSM7 must be V17.3 or higher");
    rc = send(info, {0x809f});
    if (rc != MESSAGE_SUCCESS) return rc;
    int new_major = 0, new_minor = 0;
    std::vector<uint8_t> segment;
    uint32_t segment_start = 0, base = 0;
    bool ended = false;
    // A record of 32 data bytes takes 75 characters, so it fits with its line ending and
    // terminator.
    char line[86];
    int number = 0;
    while (std::fgets(line, sizeof line, file.f) != nullptr) {
        ++number;
        if (line[0] != ':') continue;
        uint8_t data[32];
        int count = 0;
        uint32_t address = 0;
        const int r = intelHexDecode(line, data, &count, &address, &base);
        if (r == 2) return iMessageMod_va(msg::kRomLoad, 1, "Junk at line %d", number);
        if (r == 3) return iMessageMod_va(msg::kRomLoad, 1, "Checksum at line %d", number);
        if (r == 1) {
            ended = true;
            break;
        }
        // The version is read from bytes 4 and 8 of the record that starts exactly at this
        // address; the count test ensures that byte 8 was filled.
        if (address == kVersionRecord && count > 8) {
            new_major = data[4];
            new_minor = data[8];
            if (skip_same && new_major == old_major && new_minor == old_minor) return MESSAGE_SUCCESS;
        }
        // Base and start address records carry no data and an address of 0, which would otherwise
        // look like a gap and cut the segment.
        if (count == 0) continue;
        // With a segment at 0x400 holding 0x20 bytes, a record at 0x420 is joined to it, while one
        // at 0x440 sends it off and opens another. An empty segment accepts a record at whatever
        // address, so an empty one is never sent.
        const bool follows = segment.empty() || address == segment_start + segment.size();
        if (!follows || segment.size() + static_cast<std::size_t>(count) > kSegmentBytes) {
            rc = send_segment(info, segment, segment_start);
            if (rc != MESSAGE_SUCCESS) return rc;
            segment.clear();
        }
        if (segment.empty()) segment_start = address;
        segment.insert(segment.end(), data, data + count);
    }
    if (!ended) return iMessageMod_va(msg::kRomLoad, 1, "%s", "Inappropriate file contents");
    if (!segment.empty()) {
        rc = send_segment(info, segment, segment_start);
        if (rc != MESSAGE_SUCCESS) return rc;
    }
    rc = send(info, {0x909f});
    if (rc != MESSAGE_SUCCESS) return rc;
    // The processor answers with one word, and 1 means accepted. A failed or empty read is
    // reported as a rejection too.
    uint16_t answer = 0;
    int got = 0;
    rc = dsp_read(info, &answer, 1, &got);
    if (rc != MESSAGE_SUCCESS || got != 1 || answer != 1)
        return iMessageMod_va(msg::kRomLoad, 1, "%s", "Rejected by QSM7");
    rc = send(info, {0xa09f});
    if (rc != MESSAGE_SUCCESS) return rc;
    // With these at 0, dsp_set_prf and dsp_set_polarization go through their full sequence next
    // time instead of trusting the earlier setting.
    lgparm_valid_c = 0;
    lSoprmValid_c = 0;
    lpw_setting_valid_c = 0;
    lpol_setting_valid_c = 0;
    // Leaves the restarted processor 3.5 seconds before the next command, which in DspStart
    // follows at once.
    zarn::dsp::detail::wait_ms(3500);
    return iMessageMod_va(msg::kNewCode, 4, "Old:%d.%d, New:%d.%d", old_major, old_minor, new_major,
                          new_minor);
}

extern "C" dsp_info* DspStart(message_code* status) noexcept {
    message_code ignored = 0;
    if (status == nullptr) status = &ignored;
    dsp_info* info = DspOpenForIo(status);
    if (info == nullptr) return nullptr;
    *status = DspResetFifo(info);
    if (*status == MESSAGE_SUCCESS) *status = DspCheckByteOrder(info);
    if (*status != MESSAGE_SUCCESS) return info;
    uint16_t pattern[16];
    // Pattern k has only bit k low: 0xFFFE, 0xFFFD, up to 0x7FFF. A line that is stuck high or
    // tied to another shows up in its own word. The FIFO was emptied beforehand, so the words read
    // back are these and not old output.
    for (int k = 0; k < 16; ++k) pattern[k] = static_cast<uint16_t>(~(1u << k));
    *status = dspw_pat(info, pattern);
    if (*status != MESSAGE_SUCCESS) return info;
    uint16_t back[16] = {};
    int got = 0;
    *status = dsp_read(info, back, 16, &got);
    if (*status != MESSAGE_SUCCESS) return info;
    for (int k = 0; k < 16; ++k) {
        if (back[k] != pattern[k]) {
            std::printf("I/O data mismatch: Bit:%2d  Wr:%4.4X  Rd:%4.4X  Err:%4.4X\n", k, pattern[k], back[k],
                        pattern[k] ^ back[k]);
            *status = kDetailsSignalled;
        }
    }
    std::fflush(stdout);
    if (*status != MESSAGE_SUCCESS) return info;
    const char* config = std::getenv("ZARN_CONFIG");
    if (config == nullptr) {
        qor_signal_va(kNotDefined, 1, "ZARN_CONFIG");
        *status = kNotDefined;
        return info;
    }
    // The name is appended with no separator, so the variable has to end in one: /cfg/ gives
    // /cfg/dsp.rom.
    const std::string path = std::string(config).substr(0, 340) + "dsp.rom";
    const message_code rom = dspw_romload(info, path.c_str(), 1, 1);
    // The slot bits differ from message to message and are masked off before the comparison. New
    // code is signalled as news and the start goes on.
    if ((rom & ~MESSAGE_SLOT_MASK) == msg::kNewCode) {
        qor_signal(rom);
    } else if (rom != MESSAGE_SUCCESS) {
        *status = rom;
        return info;
    }
    // The setup is written before the two checks compare against it. The plus signs turn the
    // lambdas into function pointers, and with noexcept they share one type with the named
    // functions, as the list requires.
    for (auto step : {DspWritePwInfo, +[](dsp_info* i) noexcept { return dspw_syn_mode(i, 0, 0); },
                      +[](dsp_info* i) noexcept { return dspw_header_cfg(i, 1); }, DspCheckMaskSpacing,
                      DspCheckPrfLimits}) {
        *status = step(info);
        if (*status != MESSAGE_SUCCESS) return info;
    }
    return info;
}

extern "C" message_code ReadTrigLoad(dsp_info* info, int16_t* buffer) noexcept {
    if (info == nullptr) return bad_argument("ReadTrigLoad()");
    if (info->iDspType != DSP_TYPE_QSM6 && info->iDspType != DSP_TYPE_QSM6_2) return MESSAGE_SUCCESS;
    float starts[4][6] = {}, widths[4][6] = {}, last[4] = {};
    uint16_t second = 0;
    int16_t first = 0;
    const message_code rc = trigger_load(starts, widths, last, &second, &first);
    if (rc != MESSAGE_SUCCESS) return rc;
    // The loader gives the count unsigned, while load_dsp_trig takes a pointer to a signed one,
    // hence the local copy.
    auto count = static_cast<int16_t>(second);
    return load_dsp_trig(info, starts, widths, last, &count, buffer);
}
