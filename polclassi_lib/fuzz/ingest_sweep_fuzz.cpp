// Fuzz target of the classifier driver's readers of ingest images: the
// input gives the ingest header's bytes and, for a sweep of the default
// method's five input types, the ray count, every ray's presence (missing,
// negative or real offset), its bin count (negative, short or beyond the
// ray buffers) and its bins. Each image has the room its own layout names,
// as the host gives it; the counts inside are the driver's to distrust.
// An input is held to a few rays, one of them long, and to its own bins,
// so that the target runs some hundred inputs a second.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "polclass_conf.h"
#include "detail/images.hpp"
#include "polclassi.h"
#include "zarn/test/fuzz_scratch.hpp"

namespace {

// The input's bytes in order, then zeros: bins past the input hold no
// data, so only the input's own bins are classified.
struct Reader {
    const std::uint8_t* p;
    std::size_t n, at = 0;
    std::uint8_t byte() { return at < n ? p[at++] : 0; }
    std::int16_t word() { return static_cast<std::int16_t>(byte() | byte() << 8); }
};

// The driver passes over every bin of a ray, the first 8168 (its ray
// buffers) each through every derived-input task: the input gets bins for
// one ray past the buffers, the rays after it stay short.
constexpr std::size_t kBinBudget = 9100;
constexpr int kLongRay = 9100, kShortRay = 128;
constexpr int kMaxRays = 4;

bool configured() {
    static const bool done = [] {
        const std::string& dir = zarn::test::fuzz_scratch_dir("polclassi-fuzz-");
        ::setenv("ZARN_CONFIG", (dir + "/").c_str(), 1);
        polclass_setup* rec = new polclass_setup{};
        polclass_command_line cmd{};
        const bool ok = LoadPolclassSetup(rec, &cmd) == 1 &&
                        SavePolclassSetup(rec, &cmd, (dir + "/pelvane.conf").c_str()) == 1;
        delete rec;
        return ok;
    }();
    return done;
}

void put16(std::vector<unsigned char>& v, std::size_t at, std::int16_t x) {
    std::memcpy(&v[at], &x, 2);
}
void put32(std::vector<unsigned char>& v, std::size_t at, std::int32_t x) {
    std::memcpy(&v[at], &x, 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!configured()) return 0;
    header_image h{};
    std::memcpy(h.bytes, data, std::min(size, sizeof h.bytes));
    const std::uint16_t mode3 = 3;
    std::memcpy(h.bytes + 492 + 1252 + 26, &mode3, 2); // the volume is accepted
    Reader in{data + std::min(size, sizeof h.bytes), size - std::min(size, sizeof h.bytes)};

    dsp_data_mask inMask{}, outMask{};
    const int types[] = {9, 12, 15, 20, 24};
    for (int t : types) DspMaskSet(&inMask, t);
    if (PelvInitVolume(c_of(&h), &inMask, &outMask, 0) != 1) return 0;

    // Negative counts included; every ray costs the driver a clear of its
    // ten ray buffers, so a sweep of a few rays shows what many would.
    const int count = in.word() % kMaxRays;
    const int slots = count < 0 ? 0 : count;
    std::vector<std::vector<unsigned char>> files(89);
    std::size_t longest = 0, budget = kBinBudget;
    for (int t : types) {
        std::vector<unsigned char>& f = files[t];
        f.assign(76 + 4 * slots, 0);
        put16(f, 30, static_cast<std::int16_t>(count));
        put16(f, 36, 16);
        for (int i = 0; i < slots; ++i) {
            const std::uint8_t kind = in.byte() % 4;
            if (kind == 0) continue;
            if (kind == 1) {
                put32(f, 76 + 4 * i, -1 - in.byte());
                continue;
            }
            const int limit = budget >= kLongRay ? kLongRay : kShortRay;
            const std::int16_t bins = static_cast<std::int16_t>(in.word() % limit);
            const std::size_t room = bins < 0 ? 0 : static_cast<std::size_t>(bins);
            budget -= std::min(budget, room);
            longest = std::max(longest, room);
            put32(f, 76 + 4 * i, static_cast<std::int32_t>(f.size() - 76 - 4 * slots + 1));
            const std::size_t ray = f.size();
            f.resize(ray + 12 + 2 * room);
            put16(f, ray + 2, in.word());
            put16(f, ray + 6, in.word());
            put16(f, ray + 8, bins);
            for (std::size_t b = 0; b < room; ++b) put16(f, ray + 12 + 2 * b, in.word());
        }
    }
    std::vector<unsigned char>& out = files[56];
    out.assign(76 + 4 * slots + slots * (12 + 2 * longest), 0);
    put16(out, 30, static_cast<std::int16_t>(count));
    put16(out, 36, 16);
    std::vector<void*> p(89, nullptr);
    for (std::size_t t = 0; t < files.size(); ++t)
        if (!files[t].empty()) p[t] = files[t].data();
    PelvMakeDatafile(c_of(&h), p.data());
    return 0;
}
