// Data-type masks: six 32-bit words, codes 0-31 in word 0 and 32-159 in
// words 2-5; word 1 is carried along and never read.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "dsp_lib.h"

namespace {

// The words that carry codes. Loops over this list skip word 1, so it neither changes in the
// destination nor affects a comparison.
constexpr int kSetWords[] = {0, 2, 3, 4, 5};
constexpr unsigned kCodeLimit = 160;

// Word and bit of a code already reduced to 8 bits and below 160.
constexpr int word_of(unsigned code) {
    // Codes from 32 up skip word 1: 31 is in word 0, 32 in word 2 and 159 in word 5.
    return code < 32 ? 0 : static_cast<int>(code / 32) + 1;
}
constexpr std::uint32_t bit_of(unsigned code) {
    // The unsigned one keeps the shift well defined up to bit 31. Code 33 gives bit 1.
    return std::uint32_t{1} << (code % 32);
}

void set_codes(dsp_data_mask* mask, std::initializer_list<int> codes) {
    for (int code : codes) DspMaskSet(mask, code);
}

} // namespace

extern "C" int lDspMaskTest(const dsp_data_mask* mask, int code) noexcept {
    // Only the low 8 bits of a code count, here and in DspMaskSet and DspMaskClear: 257 acts as 1,
    // while -1 becomes 255, which is past the limit and tests as absent.
    const unsigned c = static_cast<unsigned char>(code);
    if (c >= kCodeLimit) return 0;
    return (mask->word[word_of(c)] & bit_of(c)) != 0;
}

extern "C" void DspMaskSet(dsp_data_mask* mask, int code) noexcept {
    const unsigned c = static_cast<unsigned char>(code);
    // Codes of 160 and above are ignored without notice; the check also keeps the index inside the
    // six words.
    if (c < kCodeLimit) mask->word[word_of(c)] |= bit_of(c);
}

extern "C" void DspMaskClear(dsp_data_mask* mask, int code) noexcept {
    const unsigned c = static_cast<unsigned char>(code);
    if (c < kCodeLimit) mask->word[word_of(c)] &= ~bit_of(c);
}

extern "C" void DspMaskClearAll(dsp_data_mask* mask) noexcept {
    // Word 1 keeps its value, in contrast to the memset in Dsp1ByteMask and Dsp2ByteMask, which
    // zeroes the whole mask.
    for (int w : kSetWords) mask->word[w] = 0;
}

extern "C" void DspMaskAnd(dsp_data_mask* a, const dsp_data_mask* b) noexcept {
    for (int w : kSetWords) a->word[w] &= b->word[w];
}

extern "C" void DspMaskOr(dsp_data_mask* a, const dsp_data_mask* b) noexcept {
    for (int w : kSetWords) a->word[w] |= b->word[w];
}

// Removes from a the codes that are in b; b is unchanged.
extern "C" void DspMaskAndNot(dsp_data_mask* a, const dsp_data_mask* b) noexcept {
    for (int w : kSetWords) a->word[w] &= ~b->word[w];
}

// A mask whose word 1 alone is nonzero still counts as empty.
extern "C" int lDspMaskEmpty(const dsp_data_mask* mask) noexcept {
    for (int w : kSetWords) {
        if (mask->word[w] != 0) return 0;
    }
    return 1;
}

extern "C" int lDspMaskEqual(const dsp_data_mask* a, const dsp_data_mask* b) noexcept {
    for (int w : kSetWords) {
        if (a->word[w] != b->word[w]) return 0;
    }
    return 1;
}

// Replaces the mask with codes that build_avail_mask treats as the narrow, 8-bit half of a pair;
// Dsp2ByteMask does the same for the wide half.
extern "C" void Dsp1ByteMask(dsp_data_mask* mask) noexcept {
    std::memset(mask, 0, sizeof *mask);
    set_codes(mask, {1,  2,  3,  4,  5,  14, 16, 18, 19, 25, 27, 29, 46, 48,
                     50, 52, 55, 61, 63, 71, 73, 75, 77, 79, 81, 83, 85, 87});
}

extern "C" void Dsp2ByteMask(dsp_data_mask* mask) noexcept {
    std::memset(mask, 0, sizeof *mask);
    set_codes(mask, {8,  9,  10, 11, 12, 15, 20, 23, 24, 26, 28, 30, 47, 49,
                     51, 53, 56, 62, 64, 72, 74, 76, 78, 80, 82, 84, 86, 88});
}

extern "C" void dsp_data_set(const dsp_info* info, dsp_data_mask* mask) noexcept {
    *mask = info->AvailMask;
}

// Builds the codes from processor type, mode and polarization, with narrow and wide partners
// together. It does not consult AvailMask, so the result can hold codes this processor's setup
// leaves out.
extern "C" void DspDataMaskFromMode(const dsp_info* info, dsp_data_mask* mask, int mode,
                                    int polarization) noexcept {
    std::memset(mask, 0, sizeof *mask);
    const unsigned type = static_cast<unsigned>(info->iDspType); // ranges compare unsigned
    set_codes(mask, {1, 8, 2, 9, 3, 10, 4, 11, 18, 23});
    if (type > 7) set_codes(mask, {29, 30, 65, 66, 77, 78, 79, 80});
    // A nonzero low byte of mode ends with the basic set, whatever the polarization.
    if ((mode & 0xFF) != 0) return;

    const auto horizontal = [&] { set_codes(mask, {25, 26, 46, 47, 50, 51}); };
    const auto vertical = [&] { set_codes(mask, {27, 28, 48, 49, 52, 53}); };
    const auto dual_pol = [&] {
        set_codes(mask, {5, 12, 14, 15, 16, 24, 19, 20});
        if (type > 7) set_codes(mask, {55, 56, 61, 62, 63, 64, 75, 76, 81, 82, 83, 84, 85, 86, 87, 88});
        if (type > 8) set_codes(mask, {71, 72, 73, 74});
    };
    const int pol = polarization & 0xFF;
    // With this capability bit, polarizations 0 to 3 (H, V, Alt, H+V in DspStringFromPol) choose
    // the groups. Without it only Alt adds any, and the dual_pol group is left out.
    if ((info->iCapFlags & 1) != 0) {
        switch (pol) {
        case 0:
            horizontal();
            break;
        case 1:
            vertical();
            break;
        case 2:
            horizontal();
            vertical();
            dual_pol();
            break;
        case 3:
            dual_pol();
            break;
        default:
            break;
        }
    } else if (pol == 2) {
        horizontal();
        vertical();
    }
}
