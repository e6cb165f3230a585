// The classifier driver of raw-product ingest: the process's one classifier
// instance, the volume's checks and reservations, and the classification of
// a sweep's rays into packed class values.
//
//   data file image:  [76-byte header][N x i32 offsets][ray area]
//   offset i (1-based into the ray area) -> [12-byte ray header][n x u16 bins]
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/driver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "binary_angles.h"
#include "data_types.h"
#include "message_codes.h"
#include "polclass_codes.h"
#include "polclass_engine.h"
#include "radar_geometry.h"
#include "string_bytes.h"
#include "user_lib_codes.h"
#include "zarn/layout.hpp"

namespace zarn::polclassi::detail {

namespace {

// The state all functions here share. cRunState steers them: 10 passive, 'Y' while a volume is
// being set up, 1 volume accepted, 2 inside a sweep, 3 sweep done, 'c' no further volume.
// make_datafile runs from 1 or 3, do_ray only in 2.
pelv_store g_store;
pelv_links g_links;
bool g_merge = false; // the volume merges the melting-layer field into class data present

constexpr message_code kRefused = USER_LIB_MSG_DETAILS_SIGNALLED;
constexpr message_code kRawMlUndefined = POLCLASS_MSG_RAW_ML_UNDEFINED;
constexpr char kFatal = 'c'; // 99
constexpr char kPassive = 10;
// The length of the derived-ray buffers; bins of a longer ray are stored as 0.
constexpr int kMaxBins = POLCLASS_RAY_BINS;

namespace L = zarn::layout;
using L::get;
using L::put;

// The fields of the ingest header that the driver reads and writes.
constexpr auto& kConfig = L::ingest_header.ingest_configuration;
constexpr auto& kTask = L::ingest_header.task_configuration;
constexpr auto& kGroundHeight = kConfig.ground_height;
constexpr auto& kAntennaHeight = kConfig.radar_height;
constexpr auto& kMeltHeight = kConfig.isotherm_height;
constexpr auto& kClassifierConf = kConfig.classifier_conf;
constexpr auto& kPrf = kTask.task_dsp_info.prf;
constexpr auto& kPrfMode = kTask.task_dsp_info.dual_prf;
constexpr auto& kGasAtten = kTask.task_dsp_info.gas_attenuation;
constexpr auto& kEnums = kTask.task_dsp_info.classes;
constexpr auto& kHvOffset = kTask.task_calib_info.refl_calibration;
constexpr auto& kFirstBin = kTask.task_range_info.range_first_bin;
constexpr auto& kBinStep = kTask.task_range_info.output_spacing;
constexpr auto& kWavelength = kTask.task_misc_info.wavelength;
constexpr auto& kMiscMode = kTask.task_misc_info.mode_word;
// ... and of a data file image.
constexpr auto& kRayCount = L::ingest_data_header.ray_slots;
constexpr auto& kBitsPerBin = L::ingest_data_header.bits_per_bin;
static_assert(POLCLASSI_DATA_HEADER == L::ingest_data_header.kSize &&
              POLCLASSI_HEADER_SIZE == L::ingest_header.kSize);

std::uint16_t gword(const header_image& h, int w) {
    return get<std::uint16_t>(h.bytes, L::ingest_header.gparm.word[static_cast<std::size_t>(w)].offset);
}

// Points into the header's own bytes, so writing through it changes the header; read_enums gives a
// copy to work on instead.
enum_convert* header_enums(header_image& h) {
    return reinterpret_cast<enum_convert*>(h.bytes + kEnums.offset);
}
void read_enums(const header_image& h, enum_convert* e) {
    std::memcpy(e, h.bytes + kEnums.offset, kEnums.bytes());
}

// The categories whose results are class numbers to be packed; 15 is the melting-layer result.
bool is_class_category(unsigned c) {
    return c == 3 || c == 6 || c == 9 || c == 12 || c == 15;
}

// The count is a signed 16-bit word: 0xFFFF reads as -1 and gives no rays.
int ray_count(const void* file) {
    return std::max<int>(0, get<std::int16_t>(file, kRayCount));
}
int bin_count(const ray_image* ray) {
    return ray == nullptr ? 0 : std::max<int>(0, ray->h.iBinCount);
}
// Does not check b, which must be below bin_count(ray). Bin 3 lies at byte 12 + 2 * 3 = 18.
std::uint16_t bin(const ray_image* ray, int b) {
    return get<std::uint16_t>(ray, sizeof(ray_words) + 2 * static_cast<std::size_t>(b));
}

// The melting-layer field's place among the header's descriptors: the
// field of class 3 where one is, else the first free descriptor, its field
// right after the one before when that ends at bit 5 or below, otherwise
// the descriptor before it is taken over with its first bit. -1 when all
// six are taken by the other classifiers.
int melt_place(const enum_convert* e, int& first) {
    for (int l = 0; l < CLASS_LIST_ENTRIES; ++l) {
        const int type = e[l].class_type;
        if (type <= 2) continue;
        if (type == 3) {
            first = e[l].first_bit;
            return l;
        }
        if (l == 0) {
            first = 0;
            return 0;
        }
        // With the field before at bit 0 and 4 bits wide, end is 4 and the new field starts at bit
        // 4 in descriptor l. With 6 bits, end is 6, so descriptor l - 1 and its bit 0 are reused.
        const int end = e[l - 1].first_bit + e[l - 1].bit_count;
        if (end <= 5) {
            first = end;
            return l;
        }
        first = e[l - 1].first_bit;
        return l - 1;
    }
    return -1;
}

// The descriptor whose field shares a bit with bits [first, first + bits)
// placed at index l, or -1.
int overlapped(const enum_convert* e, int l, int first, int bits) {
    for (int i = 0; i < CLASS_LIST_ENTRIES; ++i) {
        // Entry l is about to be replaced, and unused or zero-width entries hold no bits, so none
        // of them can clash.
        if (i == l || e[i].class_type == 255 || e[i].bit_count == 0) continue;
        // Both fields are half-open ranges: bits 4 to 7 and bits 0 to 3 do not meet, since 4 < 4
        // fails, while a field of bits 0 to 4 does, since 4 < 5.
        if (e[i].first_bit < first + bits && first < e[i].first_bit + e[i].bit_count) return i;
    }
    return -1;
}

// Finds room for the melting-layer field among the header's descriptors. All checks work on a
// copy, so a refusal leaves the header's descriptors as they were; the run state then stays 'Y',
// in which make_datafile refuses.
int init_volume_melt(header_image& h) {
    pelv_store& s = g_store;
    int slot = -1;
    for (int i = 0; i < CLASS_LIST_ENTRIES && slot < 0; ++i)
        if (s.ClassifierSlots[i].class_type == 3) slot = i;
    if (slot < 0) {
        std::fputs("PelvInitVolume: did not find the MeltClassifier slot.\n", stderr);
        return 0;
    }
    const int bits = s.ClassifierSlots[slot].bit_count;
    pelv_output* found = nullptr;
    for (int i = 0; i < s.ucNrOutputs && i < POLCLASS_MAX_OUTPUTS; ++i)
        if (s.Outputs[i].uiCategory == 15) found = &s.Outputs[i];
    if (found == nullptr) {
        std::fputs("PelvInitVolume: did not find POLCLASS_MELTCL result.\n", stderr);
        return 0;
    }
    enum_convert* e = header_enums(h);
    enum_convert list[CLASS_LIST_ENTRIES];
    read_enums(h, list);
    int first = 0;
    const int l = melt_place(list, first);
    if (l < 0) {
        std::fputs("PelvInitVolume: all Enums.iClassifiers reserved.\n", stderr);
        return 0;
    }
    // A packed value has 16 bits: 4 bits from bit 12 just fit, from bit 13 they would end at 17.
    if (first + bits > 16) {
        std::fputs("PelvInitVolume: no room for the MeltClassifier field in 16 bits.\n", stderr);
        return 0;
    }
    // Two fields sharing bits would corrupt both in every stored value.
    if (const int other = overlapped(list, l, first, bits); other >= 0) {
        std::fprintf(stderr, "PelvInitVolume: the MeltClassifier field overlaps Enums.iClassifiers[%d].\n",
                     other);
        return 0;
    }
    list[l].class_type = 3;
    list[l].first_bit = static_cast<std::uint8_t>(first);
    list[l].bit_count = static_cast<std::uint8_t>(bits);
    // Writes back this one descriptor, so the bytes of the other classifiers' entries stay
    // untouched.
    std::memcpy(&e[l], &list[l], sizeof list[l]);
    // The result must follow the field to its new place: gate_classes writes to
    // classes[uiResultGroup] and skips a group whose classifier slot has type 255, so both group
    // and slot are set for l.
    found->uiResultGroup = static_cast<std::uint16_t>(l);
    s.ClassifierSlots[l] = list[l];
    return 1;
}

} // namespace

pelv_store& store() {
    return g_store;
}

// Takes a volume through its checks in a fixed order: input types, mode word, configuration,
// outputs, needed inputs, and only then the header. Each return of 0 leaves a run state that
// make_datafile refuses.
int init_volume(header_image& h, const dsp_data_mask& in, dsp_data_mask& out, std::uint8_t mode) {
    pelv_store& s = g_store;
    // Tested before anything is reset, so that this state outlasts volumes, and free_all as well.
    if (s.cRunState == kFatal) return 0;
    // Passive until proven otherwise: the early returns below need not set the state again.
    s.cRunState = kPassive;
    // Mark 8 means initialised; free_all sets 7, which brings the next volume through PelvInit
    // again.
    if (s.ucInitMark != 8) PelvInit(&g_store, &g_links);
    if (!lDspMaskTest(&in, 9) && !lDspMaskTest(&in, 8) && !lDspMaskTest(&in, 21)) return 0;
    // Class data already present leaves nothing to classify, except in mode 5, which merges into
    // it.
    if (mode != 5 && (lDspMaskTest(&in, 55) || lDspMaskTest(&in, 56))) return 0;
    if (get<std::uint16_t>(h.bytes, kMiscMode) != 3) return 0;

    s.cRunState = 'Y';
    g_merge = mode == 5;
    // Stored in hundredths: 530 gives 5.3.
    const float wavelength = static_cast<float>(get<std::int32_t>(h.bytes, kWavelength) / 100.0);
    if (PelvUpdateConf(mode, &g_links, wavelength) != 1 || s.cConfState != 'V') return 0;

    for (int i = 0; i < s.ucNrOutputs && i < POLCLASS_MAX_OUTPUTS; ++i) {
        const int t = s.Outputs[i].uiTemplateType & 0xFF;
        const int o = s.Outputs[i].uiOutputType;
        // Only template types 1 to 88 are looked up in the mask; other values pass here, and
        // make_datafile refuses them for the last output.
        if (t >= 1 && t <= 88 && !lDspMaskTest(&in, t)) {
            std::printf(
                "PelvInitVolume: template data type:%d for Pelv output:%d not available. Go passive.\n", t,
                o);
            s.cRunState = kPassive;
            return 0;
        }
        if (o < 1 || o > 88) continue;
        // An output type absent from the input is reserved. One already present is a conflict, but
        // in mode 5 it is the very data to merge into.
        if (!lDspMaskTest(&in, o)) {
            DspMaskSet(&out, o);
        } else if (mode != 5) {
            std::printf("PelvInitVolume: configured Pelv output:%d is reserved. Go passive.\n", o);
            s.cRunState = kPassive;
            return 0;
        }
    }

    s.cInputState = 'T';
    int missing = -1;
    // uiInputTypeEnd is exclusive. The scan goes on after a gap, so the message names the highest
    // missing type.
    for (int t = s.uiLowestInputType; t < s.uiInputTypeEnd && t <= 88; ++t)
        if (lDspMaskTest(&s.InputTypeMask, t) && !lDspMaskTest(&in, t)) missing = t;
    if (missing >= 0) {
        std::printf("PelvInitVolume: configured Pelv input type:%d is missing. Go passive.\n", missing);
        s.cInputState = 'S';
        s.cRunState = kPassive;
        return 0;
    }

    if (mode == 5) {
        if (init_volume_melt(h) == 0) return 0;
    } else {
        // make_datafile reads these descriptors back from the header to build its conversion, so
        // packing follows what is written here.
        std::memcpy(h.bytes + kEnums.offset, s.ClassifierSlots, kEnums.bytes());
        // Heights are stored with 32768 added, which leaves 0 for "not set": 2500 becomes 35268,
        // and -32768 becomes 0.
        const std::uint16_t configured = static_cast<std::uint16_t>(s.iMLheight + 32768);
        // Source 0 prefers the header's own height and falls back on the configured one, with a
        // message, when that is 0. Source 1 always overwrites it; any other value leaves the
        // header alone.
        if (s.iMLsource == 0) {
            if (get<std::uint16_t>(h.bytes, kMeltHeight) == 0) {
                put<std::uint16_t>(h.bytes, kMeltHeight, configured);
                qor_signal(kRawMlUndefined);
            }
        } else if (s.iMLsource == 1) {
            put<std::uint16_t>(h.bytes, kMeltHeight, configured);
        }
    }

    if (s.cConfState == 'V' && s.cInputState == 'T') {
        s.cRunState = 1;
        std::memcpy(h.bytes + kClassifierConf.offset, g_links.pConfName, kClassifierConf.bytes());
        // The copy takes the field's full width, so the last byte is set to 0 to end the name in
        // any case.
        h.bytes[kClassifierConf.end() - 1] = 0;
        return 1;
    }
    return 0;
}

namespace {

// The mean of the ray's start and end elevation, in radians. The words are passed on as unsigned
// 16-bit angles.
float elevation_of(const ray_words& ray) {
    const float deg =
        static_cast<float>((static_cast<float>(fElDegFromBin2(static_cast<std::uint16_t>(ray.iStartEl))) +
                            static_cast<float>(fElDegFromBin2(static_cast<std::uint16_t>(ray.iEndEl)))) *
                           0.5f);
    return static_cast<float>(deg * 0.017453292519943278);
}

// Range and step are stored in hundredths of a metre: step 25000, first bin 0 and b = 40 give 250
// m * 40 = 10 km. With the antenna, ground and radar height are added in kilometres, 120 m and 30
// m as 0.15.
float height_at(const header_image& h, float elevation, int b, bool withAntenna) {
    const float step = static_cast<float>(get<std::int32_t>(h.bytes, kBinStep) / 100.0);
    const float first = static_cast<float>(get<std::int32_t>(h.bytes, kFirstBin) / 100.0);
    const float r = (static_cast<float>(b) * step + first) / 1000.0f;
    double h0 = 0.0;
    if (withAntenna)
        h0 = (get<std::int16_t>(h.bytes, kGroundHeight) + get<std::int16_t>(h.bytes, kAntennaHeight)) * 0.001;
    return static_cast<float>(fhgt_from_slr_elv(r, elevation, h0));
}

} // namespace

float obtain_height(const header_image& h, const ray_words& ray, int b, bool withAntenna) {
    return height_at(h, elevation_of(ray), b, withAntenna);
}

namespace {

// What PelvDoRay computes once a ray from the header.
struct RayConstants {
    float melt = 0, noiseH = 0, noiseV = 0, gain = 1, ref = 0, z0 = 0, atten = 0, first = 0, step = 0;
    bool snrIsTotal = false, vFromSignal = false, skipRho = false;
    int z, zdr, rho;
};

RayConstants ray_constants(const header_image& h, bool wide) {
    RayConstants k{};
    const std::uint16_t melt = get<std::uint16_t>(h.bytes, kMeltHeight);
    // Undoes the stored offset modulo 65536: 35268 + 32768 wraps to 2500, so 2.5 km. A stored 0
    // means no height and gives 0.
    k.melt = melt == 0 ? 0.0f : static_cast<std::int16_t>(static_cast<std::uint16_t>(melt + 32768)) / 1000.0f;
    // Joins two words, the upper one signed, to a 32-bit number and scales it by 2^-32: upper 1
    // and lower 0 give 65536 / 2^32, about 0.0000153.
    auto noise = [&](int lo) {
        const float raw =
            static_cast<float>(static_cast<std::int16_t>(gword(h, lo + 1)) * 65536.0 + gword(h, lo));
        return static_cast<float>(raw * std::ldexp(1.0, -32));
    };
    k.noiseH = noise(43) + noise(45);
    // The ratio is a power of ten of word 49 over 1000: 300 gives 10^0.3, about 2, so noiseV is
    // half of noiseH.
    k.noiseV = k.noiseH / std::pow(10.0f, static_cast<std::int16_t>(gword(h, 49)) / 1000.0f);
    k.gain = std::pow(10.0f, get<std::int16_t>(h.bytes, kHvOffset) * 0.00625f);
    const std::uint16_t w56 = gword(h, 56);
    const bool b0 = (w56 & 1) != 0, b1 = (w56 & 2) != 0;
    // With both bits set the reference is the mean of the two noises weighted 1 and 1 / gain, at
    // gain 1 the plain mean. With bit 1 alone the gain cancels out and noiseV remains.
    if (b0 && b1)
        k.ref = (k.noiseH + k.noiseV / k.gain) / (1 + 1 / k.gain);
    else if (b0)
        k.ref = k.noiseH;
    else if (b1)
        k.ref = (k.noiseV / k.gain) / (1 / k.gain);
    // True only with bit 14 set and bit 0 clear.
    k.snrIsTotal = (gword(h, 30) & 0x4001) == 0x4000;
    k.vFromSignal = (w56 & 0x10) != 0;
    // Without a noise reference there is nothing to correct against: the
    // measured coefficient stays rather than being driven to 0.
    k.skipRho = (w56 & 0x100) != 0 || (!b0 && !b1);
    k.z0 = static_cast<std::int16_t>(gword(h, 36)) * 0.0625f;
    const int code = get<std::uint16_t>(h.bytes, kGasAtten);
    // Two scales that meet at 0.1: 9999 gives 0.09999, 10000 gives 0.1, and 10500 gives 500 *
    // 0.0001 + 0.1 = 0.15.
    k.atten =
        code <= 9999 ? static_cast<float>(code * 0.00001) : static_cast<float>((code - 10000) * 0.0001 + 0.1);
    k.first = static_cast<float>(get<std::int32_t>(h.bytes, kFirstBin) / 100.0);
    k.step = static_cast<float>(get<std::int32_t>(h.bytes, kBinStep) / 100.0);
    // Picks the data types of the three inputs by bin width; make_datafile always passes wide.
    k.z = wide ? 9 : 2;
    k.zdr = wide ? 12 : 5;
    k.rho = wide ? 20 : 19;
    return k;
}

// The rays of one ray slot by data type, for a bin of any of them.
struct SlotRays {
    const ray_image* const* rays;

    // Bin b of the ray of type t; 0 past its own bins or without the ray.
    std::uint16_t stored(int t, int b) const {
        // Types outside the table and missing rays both read as 0, the stored value for no data,
        // so callers need no check of their own.
        const ray_image* r = t >= 0 && t < POLCLASSI_RAY_TYPES ? rays[t] : nullptr;
        return r != nullptr && b < bin_count(r) ? bin(r, b) : 0;
    }
};

// The derived rays of the tasks, over the first m bins: each task's input
// ray in physical values, valid where it is stored. Returns the task whose
// result slot is the output type, or 0.
int derive_rays(pelv_store& s, const data_convert& conv, const SlotRays& in, int f, int m, int output) {
    // The buffers are shared by all rays, so they are cleared in full: a short ray would otherwise
    // keep values of a longer one before it.
    for (int k = 0; k < POLCLASS_DERIVED_RAYS; ++k) {
        memset_f4(s.fDerivedRay[k], 0.0f, kMaxBins);
        memset_u2(s.uiDerivedRayValid[k], 0, kMaxBins);
    }
    int found = 0;
    if (f == 0 || m <= 0) return found;
    // Flat arrays of f rows with m bins, task k from k * m on. They are sized before pointers into
    // them are handed out.
    std::vector<float> inputs(static_cast<std::size_t>(f) * m);
    std::vector<std::uint16_t> masks(static_cast<std::size_t>(f) * m, 0);
    const float* ins[POLCLASS_DERIVED_RAYS];
    const std::uint16_t* mk[POLCLASS_DERIVED_RAYS];
    for (int k = 0; k < f; ++k) {
        const pelv_task& task = s.Tasks[POLCLASS_FIRST_TASK + k];
        const int u = task.uiPVinputs[0];
        // Keeps the lookup of the default inside fValues even for a slot number beyond the table.
        const int slot = std::min<int>(task.uiPVsteerings[1], POLCLASS_NR_SLOTS - 1);
        float* iv = &inputs[static_cast<std::size_t>(k) * m];
        std::uint16_t* mv = &masks[static_cast<std::size_t>(k) * m];
        for (int j = 0; j < m; ++j) {
            const std::uint16_t v = in.stored(u, j);
            iv[j] = static_cast<float>(fdata_to_user(v, u, &conv));
            // Each bin starts from its slot's default before the tasks run, and is marked valid
            // only where the input has data.
            s.fDerivedRay[k][j] = s.fValues[slot];
            if (v != 0) mv[j] = s.uiDerivedRayValid[k][j] = 1;
        }
        if (task.uiPVsteerings[1] == output) found = k;
        ins[k] = iv;
        mk[k] = mv;
    }
    PelvRayCalculusF(&g_links, static_cast<std::uint8_t>(f), 0, m, static_cast<std::uint16_t>(m), mk, ins,
                     g_links.pDerivedRayValid, g_links.pDerivedRay);
    return found;
}

// What the bins of one classified ray share.
struct GateInputs {
    const pelv_store& s;
    const data_convert& conv;
    const header_image& h;
    const SlotRays& in;
    RayConstants k;
    float elevation; // the output ray's, the same for every bin
    int derived;     // the derived rays
    int lo, hi;      // the input types read
};

// The classifier's slots at bin b: the stored inputs in physical values,
// the SNR, the noise-corrected RhoHV, the heights and the derived rays.
void gate_values(const GateInputs& g, int b, float (&v)[POLCLASS_NR_SLOTS]) {
    const RayConstants& k = g.k;
    // Every bin starts from the defaults again. An input without data thus keeps its default and
    // never the value of the previous bin.
    std::memcpy(v, g.s.fValues, sizeof v);
    for (int t = g.lo; t < g.hi; ++t) {
        const std::uint16_t x = g.in.stored(t, b);
        if (x != 0) v[t] = static_cast<float>(fdata_to_user(x, t, &g.conv));
    }
    const float r = (static_cast<float>(b) * k.step + k.first) / 1000.0f;
    float snr = -99999.0f;
    bool snrValid = false;
    // The SNR needs the ray of type k.z. With value 20, r = 10, atten 0.016 and z0 = -40 the loss
    // is 20 + 0.16 - 40 = -19.84, and the SNR 39.84. Without data it stays at -99999 and is passed
    // on as not valid.
    if (g.in.stored(k.z, b) != 0) {
        const double loss =
            20.0 * static_cast<double>(std::log10(r)) + static_cast<double>(k.atten * r) + k.z0;
        snr = static_cast<float>(static_cast<double>(v[k.z]) - loss);
        snrValid = true;
    }
    v[155] = snr;
    // The measured coefficient goes in first and remains when the correction is skipped.
    v[108] = v[k.rho];
    if (!k.skipRho) {
        const float noise[4] = {k.noiseH, 0, 0, k.noiseV};
        const bool zdrValid = g.in.stored(k.zdr, b) != 0;
        v[108] =
            static_cast<float>(fPolclassGetRhoHVsnr(snrValid, zdrValid, k.snrIsTotal, k.vFromSignal, noise,
                                                    k.ref, snr, v[108], zdrValid ? v[k.zdr] : 0.0f, k.gain));
    }
    const float height = height_at(g.h, g.elevation, b, true);
    // Slot 121 is the height with the antenna included, slot 123 the same height relative to the
    // melting layer, negative below it.
    v[121] = height;
    v[123] = height - k.melt;
    v[128] = k.melt;
    v[127] = std::max(0.0f, 0.5f * (r * 0.016580628f));
    // Comes last, so a derived result takes precedence over a value set above in the same slot.
    for (int d = 0; d < g.derived; ++d) {
        const int slot = g.s.Tasks[POLCLASS_FIRST_TASK + d].uiPVsteerings[1];
        if (slot < POLCLASS_NR_SLOTS) v[slot] = g.s.fDerivedRay[d][b];
    }
}

// The packed class value of type output: the classes already in current,
// with every class output's result written into its group.
std::uint16_t gate_classes(const GateInputs& g, const float* v, std::uint16_t current, int output) {
    const pelv_store& s = g.s;
    std::uint16_t classes[CLASS_LIST_ENTRIES] = {};
    // Unpacks the present value first: fields that the loop passes over go back into the result
    // unchanged.
    data_to_enums(current, classes, g.conv.classes);
    for (int i = 0; i < s.ucNrOutputs && i < POLCLASS_MAX_OUTPUTS; ++i) {
        const pelv_output& o = s.Outputs[i];
        // Merging, only the melting-layer result is written: the other
        // classifiers' fields already there are kept as they are.
        if (!is_class_category(o.uiCategory) || (g_merge && o.uiCategory != 15) ||
            o.uiResultGroup >= CLASS_LIST_ENTRIES || s.ClassifierSlots[o.uiResultGroup].class_type == 255 ||
            o.uiOutputType >= POLCLASS_NR_SLOTS)
            continue;
        // Rounds to the nearest class number: 1.9999 becomes 2, where a plain cast would cut it to
        // 1.
        classes[o.uiResultGroup] = static_cast<std::uint16_t>(std::floor(v[o.uiOutputType] + 0.5f));
    }
    return ienums_to_data(classes, output, g.conv.classes);
}

} // namespace

int do_ray(const data_convert& conv, const header_image& h, bool wide, const ray_image* const* rays,
           unsigned char* out) {
    pelv_store& s = g_store;
    // State 2 holds only while make_datafile works on a sweep, so calls from outside one are
    // refused.
    if (s.cRunState != 2 || s.ucNrOutputs == 0) return 0;
    const pelv_output& last = s.Outputs[std::min<int>(s.ucNrOutputs, POLCLASS_MAX_OUTPUTS) - 1];
    const int L = last.uiOutputType, T = last.uiTemplateType & 0xFF, C = last.uiCategory & 0xFF;
    const ray_image* tray = T < POLCLASSI_RAY_TYPES ? rays[T] : nullptr;
    if (tray == nullptr) return 0;
    // The output ray takes over the template's header and with it the bin count, so exactly that
    // many bins must be written below.
    std::memcpy(out, tray, sizeof(ray_words));
    const int n = bin_count(tray);
    const int m = std::min(n, kMaxBins); // bins classified
    auto put_bin = [&](int b, std::uint16_t v) {
        put<std::uint16_t>(out, sizeof(ray_words) + 2 * std::size_t(b), v);
    };
    const SlotRays in{rays};
    const int f = std::min<int>(s.uiNrPvTasks[0], POLCLASS_DERIVED_RAYS);
    const int F = derive_rays(s, conv, in, f, m, L);

    // The threshold in the template's stored form, so that each bin is compared as an integer
    // without converting it.
    const std::uint16_t H = iuser_to_data(T, &conv, s.fTempThreshold);
    // For a template of 9100 bins and buffers of 8168, bins 8168 to 9099 become 0.
    for (int b = m; b < n; ++b) put_bin(b, 0);
    // In category 0 the output is no class but the derived ray F, converted to the output type
    // wherever the template exceeds the threshold.
    if (C == 0) {
        for (int b = 0; b < m; ++b)
            put_bin(b, bin(tray, b) > H ? iuser_to_data(L, &conv, s.fDerivedRay[F][b]) : 0);
        return 1;
    }

    // An aligned copy: out may start at any byte, while elevation_of takes the header as a struct.
    ray_words outHeader;
    std::memcpy(&outHeader, out, sizeof outHeader);
    const GateInputs g{s,
                       conv,
                       h,
                       in,
                       ray_constants(h, wide),
                       elevation_of(outHeader),
                       f,
                       static_cast<int>(s.uiLowestInputType),
                       std::min<int>(s.uiInputTypeEnd, 89)};
    float v[POLCLASS_NR_SLOTS];
    for (int b = 0; b < m; ++b) {
        // A bin at or below the threshold is stored as 0, whatever the output held there before.
        if (bin(tray, b) <= H) {
            put_bin(b, 0);
            continue;
        }
        gate_values(g, b, v);
        if (PelvBunchCalculus(&g_links, 1, 15, v) != 1) {
            put_bin(b, 0);
            continue;
        }
        // The bin's present content is read before it is overwritten; when merging, this carries
        // the other classifiers' fields over.
        put_bin(b, gate_classes(g, v, get<std::uint16_t>(out, sizeof(ray_words) + 2 * std::size_t(b)), L));
    }
    return 1;
}

// Classifies one sweep into the file of the last output's type. All refusals come before the first
// write. The template file decides how many rays the output has and which of them are missing.
message_code make_datafile(const header_image& h, void* const* files) {
    pelv_store& s = g_store;
    // 1 is a volume just accepted, 3 one with a sweep behind it, so a volume can have many sweeps.
    if ((s.cRunState != 1 && s.cRunState != 3) || s.ucNrOutputs == 0) return kRefused;
    const pelv_output& last = s.Outputs[std::min<int>(s.ucNrOutputs, POLCLASS_MAX_OUTPUTS) - 1];
    const int L = last.uiOutputType, T = last.uiTemplateType & 0xFF;
    if (L < 1 || L > 88 || T < 1 || T > 88 || files[T] == nullptr || files[L] == nullptr) return kRefused;
    bool classOutput = false;
    for (int i = 0; i < s.ucNrOutputs && i < POLCLASS_MAX_OUTPUTS; ++i)
        classOutput = classOutput || s.Outputs[i].uiOutputType == 55 || s.Outputs[i].uiOutputType == 56;
    unsigned char* of = static_cast<unsigned char*>(files[L]);
    // Every bin is read and written as 16 bits: an 8-bit file has no room.
    if (!classOutput || get<std::int16_t>(of, kBitsPerBin) != 16) return kRefused;
    const void* tf = files[T];
    const int N = ray_count(tf);

    struct Located {
        const unsigned char* offsets = nullptr;
        const unsigned char* area = nullptr;
        int slots = 0;
    } located[POLCLASSI_RAY_TYPES];
    // Only types that the configuration reads are located; the others keep a null area, and their
    // rays stay null for do_ray.
    for (int t = s.uiLowestInputType; t < s.uiInputTypeEnd && t <= 88; ++t) {
        if (!lDspMaskTest(&s.InputTypeMask, t) || files[t] == nullptr) continue;
        const unsigned char* p = static_cast<const unsigned char*>(files[t]);
        located[t].offsets = p + POLCLASSI_DATA_HEADER;
        located[t].area = located[t].offsets + 4 * static_cast<std::size_t>(N);
        // Slots past the file's own count are missing rays.
        located[t].slots = std::min(N, ray_count(p));
    }
    // Slots past the file's count and negative offsets both give 0, a missing ray.
    auto offset = [](const Located& l, int i) {
        return i < l.slots ? std::max<std::int32_t>(0, get<std::int32_t>(l.offsets, 4 * std::size_t(i))) : 0;
    };
    const unsigned char* toffsets = static_cast<const unsigned char*>(tf) + POLCLASSI_DATA_HEADER;
    const unsigned char* tarea = toffsets + 4 * static_cast<std::size_t>(N);

    data_convert conv;
    enum_convert enums[CLASS_LIST_ENTRIES];
    read_enums(h, enums);
    // Rebuilt for each sweep from the header, including the class descriptors that init_volume put
    // there.
    FillDataConvertClasses(&conv, get<std::int32_t>(h.bytes, kPrf), get<std::uint16_t>(h.bytes, kPrfMode),
                           get<std::int32_t>(h.bytes, kWavelength), get<std::uint16_t>(h.bytes, kMiscMode), 0,
                           0, enums);
    s.cRunState = 2;
    unsigned char* oarea = of + POLCLASSI_DATA_HEADER + 4 * static_cast<std::size_t>(N);
    // Bytes used so far in the output's ray area. Rays are packed without gaps: after a first ray
    // of 1000 bins P is 2012, and the next one gets offset 2013. Missing rays take no room.
    std::size_t P = 0;
    for (int i = 0; i < N; ++i) {
        const std::int32_t to = std::max<std::int32_t>(0, get<std::int32_t>(toffsets, 4 * std::size_t(i)));
        if (to == 0) {
            put<std::int32_t>(of, POLCLASSI_DATA_HEADER + 4 * std::size_t(i), 0);
            continue;
        }
        const ray_image* rays[POLCLASSI_RAY_TYPES] = {};
        for (int t = 0; t < POLCLASSI_RAY_TYPES; ++t) {
            if (located[t].area == nullptr) continue;
            const std::int32_t o = offset(located[t], i);
            if (o != 0) rays[t] = reinterpret_cast<const ray_image*>(located[t].area + o - 1);
        }
        // Set apart from the loop, as the template's type need not be among the configured inputs.
        rays[T] = reinterpret_cast<const ray_image*>(tarea + to - 1);
        ray_image* dest = reinterpret_cast<ray_image*>(oarea + P);
        // The result can be dropped: the state is 2, there is an output and the template ray is
        // set, so do_ray has no ground to refuse.
        do_ray(conv, h, true, rays, reinterpret_cast<unsigned char*>(dest));
        put<std::int32_t>(of, POLCLASSI_DATA_HEADER + 4 * std::size_t(i), static_cast<std::int32_t>(P + 1));
        // Counts all of the template's bins, including those past the buffers, which do_ray fills
        // with 0.
        P += 2 * static_cast<std::size_t>(bin_count(rays[T])) + sizeof(ray_words);
    }
    s.cRunState = 3;
    return MESSAGE_SUCCESS;
}

// Pointers are nulled once released, so a second call finds nothing to release. The store itself
// is left as it is, apart from the mark that makes init_volume call PelvInit again.
void free_all() {
    delete g_links.pSetup;
    g_links.pSetup = nullptr;
    if (g_links.pTaskListFile != nullptr) {
        std::fflush(nullptr);
        std::fclose(g_links.pTaskListFile);
        g_links.pTaskListFile = nullptr;
    }
    if (g_links.pCurveDumpFile != nullptr) {
        std::fflush(nullptr);
        std::fclose(g_links.pCurveDumpFile);
        g_links.pCurveDumpFile = nullptr;
    }
    g_store.ucInitMark = 7;
}

} // namespace zarn::polclassi::detail
