// The speech word table "sayas.dat": read from any bytes, then used.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "detail/requests.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.empty()) return 0;
    std::FILE* in = fmemopen(bytes.data(), bytes.size(), "r");
    if (in == nullptr) return 0;
    const auto table = zarn::audio::detail::WordTable::read(in);
    std::fclose(in);
    if (table.rewrite("WX alert. TS near \"the\" site.").size() > 159) __builtin_trap();
    return 0;
}
