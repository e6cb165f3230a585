// Fuzz target: compressed rays as they come from RAW product and ingest
// files. The first two bytes give the output capacity, the rest are the
// words. The readers must stay inside their input and output, and what
// they produce must survive the writer and come back the same.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ray_compression.h"

namespace {

const std::uint16_t* g_words = nullptr;
std::size_t g_count = 0;
std::size_t g_pos = 0; // in bytes

int read_words(void* dst, int bytes) {
    const std::size_t total = g_count * 2;
    if (bytes < 0 || g_pos + static_cast<std::size_t>(bytes) > total) std::abort(); // read past the count
    std::memcpy(dst, reinterpret_cast<const unsigned char*>(g_words) + g_pos,
                static_cast<std::size_t>(bytes));
    g_pos += static_cast<std::size_t>(bytes);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int capacity = (data[0] | (data[1] << 8)) & 0x7FFF;
    std::vector<std::uint16_t> in((size - 2) / 2);
    if (!in.empty()) std::memcpy(in.data(), data + 2, in.size() * 2);
    const int count = static_cast<int>(in.size());

    std::vector<std::uint16_t> out(static_cast<std::size_t>(capacity));
    int used = 0;
    int produced = 0;
    const message_code code = uncompress_words(in.data(), count, &used, out.data(), capacity, &produced);
    if (produced < 0 || produced > capacity) std::abort();

    int expands = 0;
    int skip_used = 0;
    const message_code skipped = uncompress_words_skip(in.data(), count, &skip_used, &expands);
    if (code == 1 && (skipped != 1 || expands != produced || skip_used != used)) std::abort();

    std::vector<std::uint16_t> co(static_cast<std::size_t>(capacity));
    int co_used = 0;
    int co_produced = 0;
    g_words = in.data();
    g_count = in.size();
    g_pos = 0;
    const message_code co_code =
        uncompress_cowords(read_words, count, &co_used, co.data(), capacity, &co_produced);
    if (co_code != code || co_used != used || co_produced != produced) std::abort();
    if (produced > 0 && std::memcmp(co.data(), out.data(), static_cast<std::size_t>(produced) * 2) != 0) {
        std::abort();
    }
    g_pos = 0;
    uncompress_cowords_skip(read_words, count, &co_used, &expands);

    if (code != 1 || produced > RAY_MAX_WORDS) return 0;
    std::vector<std::uint16_t> packed(static_cast<std::size_t>(produced) + 2);
    int length = 0;
    if (compress_words(out.data(), produced, packed.data(), &length) != 1) std::abort();
    std::vector<std::uint16_t> again(static_cast<std::size_t>(produced));
    int again_produced = 0;
    if (uncompress_words(packed.data(), length, &used, again.data(), produced, &again_produced) != 1)
        std::abort();
    if (again_produced != produced ||
        again != std::vector<std::uint16_t>(out.begin(), out.begin() + produced)) {
        std::abort();
    }
    return 0;
}
