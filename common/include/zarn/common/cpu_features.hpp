// What the processor runs of the instruction sets that the suite's vector
// kernels are written for, asked once: CPUID for the instructions and
// XGETBV for whether the operating system saves the registers they use (a
// processor with AVX under a system that does not save the 256-bit
// registers cannot run AVX code). The one place of the suite that asks the
// processor, and that says whether the x86-64 kernels are built at all.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

// 1 where the kernel files (*_sse2.cpp, *_avx2.cpp, ...) compile their
// kernels: x86-64, whose baseline is SSE2, with the GNU intrinsics and
// target attributes; elsewhere they compile to nothing and only the plain
// code runs.
#if defined(__x86_64__) && defined(__GNUC__)
#define ZARN_X86_KERNELS 1
#include <cpuid.h>
#else
#define ZARN_X86_KERNELS 0
#endif

namespace zarn::common {

// Whether this build has the x86-64 kernels: the plain code calls them
// under `if constexpr (kX86Kernels)`, so elsewhere they need not exist.
inline constexpr bool kX86Kernels = ZARN_X86_KERNELS != 0;

// The instruction sets that the processor runs and the system supports.
struct CpuFeatures {
    bool sse2 = false;
    bool popcnt = false;
    bool bmi = false;
    bool bmi2 = false;
    bool avx = false; // these with the 256-bit registers saved
    bool avx2 = false;
    bool avx512f = false; // these with the 512-bit registers and masks saved
    bool avx512bw = false;
    bool avx512vl = false;
    bool avx512vbmi = false;
};

namespace detail {

// Out of line and cold: it runs once, and the questions stay small enough
// for the compiler to inline where they are put.
[[gnu::cold, gnu::noinline]] inline CpuFeatures ask_processor() noexcept {
    CpuFeatures f;
#if ZARN_X86_KERNELS
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
    f.sse2 = (d & bit_SSE2) != 0;
    f.popcnt = (c & bit_POPCNT) != 0;
    // XCR0 bits 1 and 2: the SSE and AVX registers; bits 5 to 7: the
    // AVX-512 masks and the upper halves and upper sixteen of its registers.
    std::uint64_t xcr0 = 0;
    if ((c & bit_OSXSAVE) != 0) {
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        xcr0 = std::uint64_t{high} << 32 | low;
    }
    const bool wide = (xcr0 & 0x6) == 0x6;
    const bool widest = wide && (xcr0 & 0xE0) == 0xE0;
    f.avx = wide && (c & bit_AVX) != 0;
    if (__get_cpuid_max(0, nullptr) < 7) return f;
    __cpuid_count(7, 0, a, b, c, d);
    f.bmi = (b & bit_BMI) != 0;
    f.bmi2 = (b & bit_BMI2) != 0;
    f.avx2 = wide && (b & bit_AVX2) != 0;
    f.avx512f = widest && (b & bit_AVX512F) != 0;
    f.avx512bw = widest && (b & bit_AVX512BW) != 0;
    f.avx512vl = widest && (b & bit_AVX512VL) != 0;
    f.avx512vbmi = widest && (c & bit_AVX512VBMI) != 0;
#endif
    return f;
}

} // namespace detail

// The processor's answer, asked on the first call.
inline const CpuFeatures& cpu_features() noexcept {
    static const CpuFeatures features = detail::ask_processor();
    return features;
}

// The instruction sets that the kernels of the suite are built for.
enum class InstructionSet { kSse2, kAvx, kAvx2, kAvx512bw, kAvx512vbmi };

// Null where this build has kernels for the set and the processor runs
// them, else why not.
inline const char* why_not(InstructionSet set) noexcept {
    if (!kX86Kernels) return "built for another processor than x86-64";
    const CpuFeatures& f = cpu_features();
    switch (set) {
    case InstructionSet::kSse2:
        return f.sse2 ? nullptr : "the processor has no SSE2";
    case InstructionSet::kAvx:
        return f.avx ? nullptr : "the processor has no AVX";
    case InstructionSet::kAvx2:
        return f.avx2 ? nullptr : "the processor has no AVX2";
    case InstructionSet::kAvx512bw:
        return f.avx512f && f.avx512bw ? nullptr : "the processor has no AVX-512 BW";
    case InstructionSet::kAvx512vbmi:
        return f.avx512f && f.avx512bw && f.avx512vbmi ? nullptr : "the processor has no AVX-512 VBMI";
    }
    return "no such instruction set";
}

// The forms of a loop that has SSE2 and AVX2 kernels beside its plain code;
// a form leaves what it does not take to the narrower ones.
enum class VectorForm { kPlain, kSse2, kAvx2 };

// Null where this build and processor run the form, else why not.
inline const char* why_not(VectorForm form) noexcept {
    switch (form) {
    case VectorForm::kPlain:
        return nullptr;
    case VectorForm::kSse2:
        return kX86Kernels ? nullptr : "built without SSE2";
    case VectorForm::kAvx2:
        return kX86Kernels ? why_not(InstructionSet::kAvx2) : "built without SSE2, which the AVX2 form needs";
    }
    return "no such form";
}

// The widest form that runs here.
inline VectorForm widest_form() noexcept {
    return why_not(VectorForm::kAvx2) == nullptr   ? VectorForm::kAvx2
           : why_not(VectorForm::kSse2) == nullptr ? VectorForm::kSse2
                                                   : VectorForm::kPlain;
}

} // namespace zarn::common
