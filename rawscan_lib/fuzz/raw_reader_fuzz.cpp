// Fuzz target of the RAW product reader: the input is one RAW product file,
// read with its 8-bit moments as they are and widened, each through an
// fmemopen stream and as a regular file (an in-memory one), which the
// reader reads many records at a time.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include <sys/mman.h>
#include <unistd.h>

#include "rawscan_io.h"

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    bool regular;
    int handed = 0;
    int closed = 0;
};

std::FILE* next_file(void* context) {
    auto* in = static_cast<Input*>(context);
    if (in->handed++ != 0 || in->size == 0) return nullptr;
    if (!in->regular) return fmemopen(const_cast<std::uint8_t*>(in->data), in->size, "r");
    const int fd = memfd_create("raw", 0);
    if (fd < 0) return nullptr;
    std::FILE* f = nullptr;
    if (write(fd, in->data, in->size) == static_cast<ssize_t>(in->size) && lseek(fd, 0, SEEK_SET) == 0)
        f = fdopen(fd, "r");
    if (f == nullptr) close(fd);
    return f;
}

void ignore(const char*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const int to_16bit : {0, 1})
        for (const bool regular : {false, true}) {
            Input in{data, size, regular};
            rawscan* scan = rawscan_new_from_raw2(&in, next_file, ignore, to_16bit);
            if (scan != nullptr) rawscan_delete(scan);
        }
    return 0;
}
