// Fuzz target of the readers of the processor's words: the terminal
// stream and the read-back decoders, fed by a device whose reads return
// the input. The first byte picks the processor type.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dsp_io.h"
#include "dsp_readers.h"
#include "dsp_seams.hpp"

namespace {

const std::uint8_t* input = nullptr;
std::size_t left = 0;

ssize_t feed(int, void* buffer, std::size_t n) {
    const std::size_t k = n < left ? n : left;
    std::memcpy(buffer, input, k);
    input += k;
    left -= k;
    return static_cast<ssize_t>(k);
}
ssize_t swallow(int, const void*, std::size_t n) {
    return static_cast<ssize_t>(n);
}
// Output is available while input remains.
int control(int, unsigned long request, std::uintptr_t argument) {
    if (request == 0x80485200) {
        auto* block = reinterpret_cast<unsigned char*>(argument);
        std::memset(block, 0, 72);
        block[44] = left > 1 ? 1 : 0;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    zarn::dsp::DeviceOps ops = zarn::dsp::system_device_ops();
    ops.read = feed;
    ops.write = swallow;
    ops.control = control;
    const zarn::dsp::DeviceOps before = zarn::dsp::set_device_ops(ops);
    input = data + 1;
    left = size - 1;
    dsp_info info{};
    info.iDspType = 5 + data[0] % 5;
    info.iIoInterface = 3;
    info.iOpenFlags = 3;
    info.iDspFd = -1;
    iTTYCount_c = 0;
    dsp_tty_op op{};
    for (int i = 0; i < 8 && left > 0; ++i) {
        if (dspr_ttyop(&info, &op) != 1) break;
    }
    dsp_ex_parm parm{};
    (void)dspr_exParm(&info, &parm);
    dsp_data_mask mask{};
    DspMaskSet(&mask, 55);
    enum_convert layout[6];
    char names[64];
    (void)dspr_Classifiers(&info, &mask, data[0] % 64, layout, names);
    int mode, f1, f2, f3;
    float a, b, c;
    (void)dspr_txchannels(&info, data[0] & 1, &mode, &f1, &f2, &f3, &a, &b, &c);
    zarn::dsp::set_device_ops(before);
    iTTYCount_c = 0;
    return 0;
}
