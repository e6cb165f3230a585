// Pedestal bytes of any content read through get_more_chars from a pipe
// and cut into packets of both framings.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

#include "ant_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto segment = std::make_unique<ant_global>();
    std::memset(segment.get(), 0, sizeof(ant_global));
    antGlobal_c = segment.get();
    if (size > 4096) size = 4096;
    int fds[2];
    if (::pipe(fds) != 0) return 0;
    if (size > 0 && ::write(fds[1], data, size) != static_cast<ssize_t>(size)) {
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    ::close(fds[1]);
    std::vector<std::uint8_t> buf(512 + 64);
    int consumed = 0, fill = 0;
    std::size_t taken = 0;
    while (taken < size) {
        const int before = fill - consumed;
        get_more_chars(fds[0], buf.data(), &consumed, &fill, 64);
        taken += static_cast<std::size_t>(fill - before);
        // Cut the packets the way a receive daemon does.
        int start = 0;
        for (int i = 0; i < fill; ++i) {
            const int n = i - start + 1;
            if (lcheck_packet(buf.data() + start, n) || lcheck_packet_sa(buf.data() + start, n)) {
                std::vector<std::uint8_t> packet(buf.data() + start, buf.data() + i + 1);
                if (n >= 32) iParseTimeStamp(packet.data(), 1);
                if (n >= 15) iParseTimeStamp(packet.data(), 2);
                start = i + 1;
            }
        }
        consumed = start;
        if (fill - consumed > 500) consumed = fill; // no packet in sight: drop it
    }
    ::close(fds[0]);
    antGlobal_c = nullptr;
    return 0;
}
