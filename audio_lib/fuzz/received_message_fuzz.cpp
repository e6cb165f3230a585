// Received queue messages: decoded, and their arguments read as the server
// reads them (remote target, bell volume, a text to rewrite).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "detail/requests.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace d = zarn::audio::detail;
    if (size > d::kMaxMessage) size = d::kMaxMessage;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto r = d::decode_request(bytes.data(), bytes.size());
    if (!r) return 0;
    int port = 0, volume = 0;
    std::string host;
    d::parse_target(r->argument, &port, &host);
    d::parse_volume(r->argument, &volume);
    if (host.size() > d::kHostChars) __builtin_trap();
    static const d::WordTable table = [] {
        static char text[] = "WX weather\nTS \"thunder storm\"\n";
        std::FILE* in = fmemopen(text, sizeof text - 1, "r");
        d::WordTable t = d::WordTable::read(in);
        std::fclose(in);
        return t;
    }();
    if (table.rewrite(r->argument).size() > 159) __builtin_trap();
    return 0;
}
