// Intel HEX records of the processor's ROM file: the reader of one record,
// the writer of a run of bytes and a running check value.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstdio>

#include "dsp_rom.h"
#include "numeric_helpers.h"

namespace {

// Reads one field of digits from the cursor; -1 for any character that is
// not a hexadecimal digit. Each byte read joins the running checksum.
struct Cursor {
    // Moves on only after a complete field. A bad digit leaves both the position and the sum as
    // they were.
    const char* at;
    unsigned sum = 0;

    long parse_hex_digits(int digits) {
        long value = 0;
        for (int i = 0; i < digits; ++i) {
            const char c = at[i];
            int d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                d = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                d = c - 'A' + 10;
            } else {
                return -1; // also the end of the text: nothing past it is read
            }
            value = value * 16 + d;
        }
        at += digits;
        // Adds the field byte by byte, high byte first: 0x1234 in four digits adds 0x12 and then
        // 0x34. The digit count has to be even for this.
        for (int i = 0; i < digits; i += 2)
            sum += static_cast<unsigned>(value >> (4 * (digits - 2 - i))) & 0xFF;
        return value;
    }
};

constexpr int kJunk = 2;
constexpr int kChecksum = 3;

// Digits go out highest first, while the bytes join the sum lowest first, which makes no
// difference to a sum.
void intel_hex_put(unsigned value, int digits, std::FILE* file, unsigned* sum) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) std::fputc(kDigits[(value >> (4 * i)) & 0xF], file);
    for (int i = 0; i < digits; i += 2) *sum += (value >> (4 * i)) & 0xFF;
}

// The last byte makes the record add up to 0 modulo 256. For count 2, offset 0, type 4 and data 00
// 01 the sum is 7, so F9 is written. The outer mask turns 0x100 into 00 when the sum's low byte is
// already 0.
void put_record(std::FILE* file, unsigned count, unsigned offset, unsigned type, const uint8_t* data) {
    unsigned sum = 0;
    std::fputc(':', file);
    intel_hex_put(count, 2, file, &sum);
    intel_hex_put(offset, 4, file, &sum);
    intel_hex_put(type, 2, file, &sum);
    for (unsigned i = 0; i < count; ++i) intel_hex_put(data[i], 2, file, &sum);
    unsigned ignored = 0;
    intel_hex_put((0x100 - (sum & 0xFF)) & 0xFF, 2, file, &ignored);
    std::fputc('\n', file);
}

} // namespace

// Returns 0 for an accepted record, 1 for the end record, 2 for junk and 3 for a bad checksum. The
// caller keeps base between calls, since a data address is the record's offset plus the base set
// by an earlier record. The data buffer needs room for 32 bytes, and its contents count only if
// the result is 0, because they are stored before the checksum is tested.
extern "C" int intelHexDecode(const char* text, uint8_t* data, int* count, uint32_t* address,
                              uint32_t* base) noexcept {
    if (count != nullptr) *count = 0;
    if (address != nullptr) *address = 0;
    if (text == nullptr || data == nullptr || count == nullptr || address == nullptr || base == nullptr)
        return kJunk;
    if (text[0] != ':') return kJunk;
    Cursor c{text + 1};
    const long n = c.parse_hex_digits(2);
    const long offset = c.parse_hex_digits(4);
    const long type = c.parse_hex_digits(2);
    // The count field could say up to 255; the limit of 32 is what keeps the writes inside the
    // caller's buffer.
    if (n < 0 || offset < 0 || type < 0 || n > 32) return kJunk;
    int result = 0;
    switch (type) {
    case 0:
        for (long i = 0; i < n; ++i) {
            const long b = c.parse_hex_digits(2);
            if (b < 0) return kJunk;
            data[i] = static_cast<uint8_t>(b);
        }
        *address = static_cast<uint32_t>(offset) + *base;
        *count = static_cast<int>(n);
        break;
    case 1:
        // The end record still has to pass the checksum below before 1 is returned.
        if (n != 0 || offset != 0) return kJunk;
        result = 1;
        break;
    case 2:
    case 4: {
        if (n != 2 || offset != 0) return kJunk;
        // The same value means different bases: 0x0001 gives 0x10 for type 2 and 0x10000 for type
        // 4.
        const long v = c.parse_hex_digits(4);
        if (v < 0) return kJunk;
        // Applied only once the checksum holds.
        const long sum_before = c.parse_hex_digits(2);
        if (sum_before < 0) return kJunk;
        if ((c.sum & 0xFF) != 0) return kChecksum;
        *base = static_cast<uint32_t>(v) * (type == 2 ? 16u : 65536u);
        return 0;
    }
    // Start address records are only checked for digits and checksum. Their count stays 0, so the
    // caller sees no data.
    case 3:
    case 5:
        for (long i = 0; i < n; ++i)
            if (c.parse_hex_digits(2) < 0) return kJunk;
        break;
    default:
        return kJunk;
    }
    if (c.parse_hex_digits(2) < 0) return kJunk;
    if ((c.sum & 0xFF) != 0) return kChecksum;
    return result;
}

// The upper half of the address last announced is kept in *upper by the caller, so a run of calls
// writes a type 4 record only when that half changes.
extern "C" void intelHexEncode(const uint8_t* data, int n, uint32_t start, uint32_t* upper,
                               std::FILE* file) noexcept {
    if (data == nullptr || upper == nullptr || file == nullptr) return;
    int done = 0;
    while (done < n) {
        const uint32_t address = start + static_cast<uint32_t>(done);
        if ((address >> 16) != (*upper >> 16)) {
            const uint8_t high[2] = {static_cast<uint8_t>(address >> 24),
                                     static_cast<uint8_t>(address >> 16)};
            put_record(file, 2, 0, 4, high);
            *upper = address & 0xFFFF0000u;
        }
        int size = n - done < 32 ? n - done : 32;
        // A record may not cross a 64 KB boundary, because its offset has 16 bits. At 0xFFF0 with
        // 32 bytes left, 16 go out, then a new address record, then the other 16.
        const uint32_t to_boundary = 0x10000u - (address & 0xFFFFu);
        if (static_cast<uint32_t>(size) > to_boundary) size = static_cast<int>(to_boundary);
        put_record(file, static_cast<unsigned>(size), address & 0xFFFFu, 0, data + done);
        done += size;
    }
}

// The caller feeds each result back in as the value for the next byte; nothing is kept between
// calls. The final addition wraps at 32 bits.
extern "C" uint32_t intelHexCS(uint32_t value, uint8_t byte) noexcept {
    constexpr uint32_t kOffset = 0x9E3779B9u;
    const uint32_t x = value + kOffset;
    uint32_t low = 0;
    const uint32_t high = iMpyU64(x, x ^ byte, nullptr);
    iMpyU64(x, byte, &low);
    return high + low;
}
