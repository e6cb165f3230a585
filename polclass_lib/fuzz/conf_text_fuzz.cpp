// Fuzz target of the classifier configuration text: the bytes read
// leniently from memory and strictly from a file, on a defaulted record,
// then the record written, tested and repaired.
//
// Each op of a kernel walks all items of the 160 KB record, a millisecond
// or more under the sanitizers, and a read looks each item up among the
// text's lines, so an input is held to what it reads: texts up to 8 KiB
// (the seeds hold a whole configuration cut into pieces of that size at
// its comment blocks), one kernel an input (the C-band one for an even
// length, its S-band twin with the same items and handling for an odd
// one), the defaults made once, and a record written, tested and repaired
// only the first time the reads give it in the process (a fault there
// shows with that input, and again when it is run alone).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "polclass_kernels.h"
#include "setup_engine.h"

namespace {

constexpr std::size_t kMaxText = 8 * 1024;

struct Kernel {
    lim_kernel_fn fn;
    std::unique_ptr<polclass_setup> defaults;
};

// Written, tested and repaired, into the sink.
void check(lim_kernel_fn kernel, polclass_setup* s) {
    std::FILE* sink = std::fopen("/dev/null", "w");
    lim_toplevel("polclass", s, LIM_TYPEOUT, sink, kernel);
    lim_toplevel("pelvane", s, LIM_TEST, sink, kernel);
    lim_toplevel("pelvane", s, LIM_REPAIR, sink, kernel);
    lim_toplevel("MLHGT", s, LIM_TYPEOUT_ALL, sink, kernel);
    if (sink != nullptr) std::fclose(sink);
}

// Checks a record of kernel k the first time it is seen; the ops give the
// same on the same bytes.
void check_once(int k, lim_kernel_fn kernel, const polclass_setup& s) {
    static std::unordered_set<std::size_t> seen;
    const std::string_view bytes(reinterpret_cast<const char*>(&s), sizeof s);
    if (seen.size() > (1u << 20)) seen.clear(); // a long run's memory stays bounded
    if (!seen.insert(std::hash<std::string_view>{}(bytes) + static_cast<std::size_t>(k)).second) return;
    static const auto copy = std::make_unique<polclass_setup>();
    std::memcpy(copy.get(), &s, sizeof s);
    check(kernel, copy.get());
}

// Both kernels with their defaults.
Kernel* kernels() {
    static Kernel k[2] = {{polclass_kernel_C, nullptr}, {polclass_kernel_S, nullptr}};
    static const bool made = [] {
        for (int i = 0; i < 2; ++i) {
            k[i].defaults = std::make_unique<polclass_setup>();
            std::memset(k[i].defaults.get(), 0, sizeof(polclass_setup));
            lim_toplevel("polclass", k[i].defaults.get(), LIM_SET_DEFAULT, nullptr, k[i].fn);
            check_once(i, k[i].fn, *k[i].defaults);
        }
        return true;
    }();
    (void)made;
    return k;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxText) return 0;
    const int k = static_cast<int>(size % 2);
    const Kernel& kernel = kernels()[k];
    static const auto s = std::make_unique<polclass_setup>();
    std::memcpy(s.get(), kernel.defaults.get(), sizeof(polclass_setup));
    const std::string text(reinterpret_cast<const char*>(data), size);
    lim_text_buffer buf{text.data(), static_cast<std::int32_t>(text.size())};
    lim_toplevel("polclass", s.get(), LIM_READ_MEMORY, &buf, kernel.fn);
    if (!text.empty()) {
        std::FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        if (f != nullptr) {
            lim_toplevel("polclass", s.get(), LIM_READ_STRICT, f, kernel.fn);
            std::fclose(f);
        }
    }
    check_once(k, kernel.fn, *s);
    return 0;
}
