// The extern "C" entries of the classifier driver.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "capi_guard.hpp"
#include "detail/driver.hpp"
#include "polclassi.h"
#include "user_lib_codes.h"

namespace pd = zarn::polclassi::detail;

namespace {
// Reported for failures inside the driver; kRefused below answers null arguments in
// PelvMakeDatafile.
constexpr message_code kInternalError = USER_LIB_MSG_INTERNAL_ERROR;
constexpr message_code kRefused = USER_LIB_MSG_DETAILS_SIGNALLED;
} // namespace

extern "C" void PelvInitResources(void) noexcept {}

extern "C" int PelvInitVolume(ingest_header* header, const dsp_data_mask* inMask, dsp_data_mask* outMask,
                              std::uint8_t mode) noexcept {
    // The lambda below dereferences all three pointers, so null is answered first, with the same 0
    // that the handler returns on failure.
    if (header == nullptr || inMask == nullptr || outMask == nullptr) return 0;
    return zarn::capi::guarded(
        kInternalError, "PelvInitVolume()",
        [&] { return pd::init_volume(*image_of(header), *inMask, *outMask, mode); },
        [](message_code code) {
            // The caller receives only 0, so the code has to be signalled here or it would be
            // lost.
            qor_signal(code);
            return 0;
        });
}

extern "C" void PvInitSweep(std::uint16_t) noexcept {}

extern "C" std::uint32_t PelvMakeDatafile(const ingest_header* header, void* const* files) noexcept {
    // This entry returns a message code where PelvInitVolume returns 0, so a null argument is
    // answered with a code too.
    if (header == nullptr || files == nullptr) return kRefused;
    return zarn::capi::guarded(kInternalError, "PelvMakeDatafile()",
                               [&] { return pd::make_datafile(*image_of(header), files); });
}

extern "C" void PelvFreeVolumeResources(void) noexcept {}

extern "C" void PelvFreeAllResources(void) noexcept {
    // The entry is noexcept and has no guarded around this call, so an exception leaving free_all
    // would end the program.
    pd::free_all();
}

extern "C" int PelvDoRay(const data_convert* conv, const ingest_header* header, std::uint8_t wide,
                         const data_ray* const* rays, data_ray** out) noexcept {
    // The order matters: out must be known to be non-null before *out is read.
    if (conv == nullptr || header == nullptr || rays == nullptr || out == nullptr || *out == nullptr)
        return 0;
    return zarn::capi::guarded(
        kInternalError, "PelvDoRay()",
        [&] {
            // Only the value 1 passes true; 2 passes false, unlike withAntenna in PVobtainHeight,
            // where any nonzero byte counts.
            return pd::do_ray(*conv, *image_of(header), wide == 1,
                              reinterpret_cast<const ray_image* const*>(rays),
                              reinterpret_cast<unsigned char*>(*out));
        },
        [](message_code code) {
            qor_signal(code);
            return 0;
        });
}

extern "C" float PVobtainHeight(const ingest_header* header, const ray_header* ray, int bin,
                                std::uint8_t withAntenna) noexcept {
    if (header == nullptr || ray == nullptr) return 0.0f;
    return pd::obtain_height(*image_of(header), *reinterpret_cast<const ray_words*>(ray), bin,
                             withAntenna != 0);
}
