// Fuzz target of the reader of SCSI generic replies: the device answers
// with the input; the first two bytes choose the data length and the
// direction of the command.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp_io.h"
#include "dsp_seams.hpp"

namespace {

const std::uint8_t* reply = nullptr;
std::size_t reply_size = 0;

ssize_t answer(int, void* buffer, std::size_t n) {
    const std::size_t k = n < reply_size ? n : reply_size;
    std::memcpy(buffer, reply, k);
    return static_cast<ssize_t>(k);
}
ssize_t swallow(int, const void*, std::size_t n) {
    return static_cast<ssize_t>(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    zarn::dsp::DeviceOps ops = zarn::dsp::system_device_ops();
    ops.read = answer;
    ops.write = swallow;
    const zarn::dsp::DeviceOps before = zarn::dsp::set_device_ops(ops);
    reply = data + 2;
    reply_size = size - 2;
    const int n = data[0] * 16;
    const bool from_processor = (data[1] & 1) != 0;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(n) + 1);
    const std::uint8_t block[6] = {static_cast<std::uint8_t>(from_processor ? 0x08 : 0x0a),
                                   0,
                                   0,
                                   static_cast<std::uint8_t>(n >> 8),
                                   static_cast<std::uint8_t>(n),
                                   0};
    (void)linux_scsi_command(-1, buffer.data(), n, from_processor ? 1 : 0, block);
    zarn::dsp::set_device_ops(before);
    return 0;
}
