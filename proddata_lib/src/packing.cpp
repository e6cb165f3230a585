// Section data between floating-point values and the stored 8- or 16-bit
// values of a data type, through the base library's conversions. Stored 0
// is the threshold marker, all ones the no-scan marker.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "data_convert.h"
#include "detail/block_fields.hpp"
#include "detail/section_buffer.hpp"
#include "detail/tree_values.hpp"
#include "zarnproduct.hpp"

namespace tzk::zarn {

using namespace detail;

namespace {

data_convert conversion_of(const Header& header) {
    const unsigned char* b = header.get();
    data_convert rec;
    FillDataConvert(&rec, static_cast<int>(detail::get<std::uint32_t>(b, kEnd.prf)),
                    detail::get<std::uint16_t>(b, kEnd.dual_prf),
                    detail::get<std::int32_t>(b, kEnd.wavelength),
                    detail::get<std::uint16_t>(b, kEnd.mode_word), 0);
    return rec;
}

// The bits of the unsigned type as wide as In.
template <class In>
using Bits = std::conditional_t<sizeof(In) == 4, std::uint32_t, std::uint64_t>;

// Equal to the marker (as the input widened to double), tested on the
// input's bits: ((bits & mask) - low) <= span. A nonzero marker that the
// input type holds matches its own bits, zero both zeros, a NaN marker every
// NaN, and a marker the input type cannot hold nothing. Integer registers
// survive the conversion's call, so the test costs no reloads.
template <class In>
struct Marker {
    using B = Bits<In>;
    static constexpr B kSign = B{1} << (8 * sizeof(B) - 1);
    B mask = 0, low = 1, span = 0;

    explicit Marker(double v) {
        if (std::isnan(v)) {
            mask = ~kSign;
            low = std::bit_cast<B>(std::numeric_limits<In>::infinity()) + 1;
            span = ~kSign - low;
        } else if (v == 0) {
            mask = ~kSign;
            low = 0;
        } else if (std::isinf(v) || (std::fabs(v) <= std::numeric_limits<In>::max() &&
                                     static_cast<double>(static_cast<In>(v)) == v)) {
            mask = ~B{0};
            low = std::bit_cast<B>(static_cast<In>(v));
        }
    }
    bool is(B bits) const { return static_cast<B>((bits & mask) - low) <= span; }
};

// Bytes ahead of the value being converted that are asked for early: the
// loop's calls leave the memory idle, and the hardware's own prefetch stops
// at each page's end.
constexpr std::uint64_t kAhead = 2048;

template <class In, class Out>
void pack_values(unsigned char* data, std::uint64_t n, int code, const data_convert& rec, const Product& p) {
    constexpr Out kNoScan = static_cast<Out>(~Out{0});
    const Marker<In> threshold(p.data_threshold()), noscan(p.data_noscan());
    const std::uint64_t ahead = n * sizeof(In) > kAhead ? n - kAhead / sizeof(In) : 0;
    // In place, front to back: the output of element i never reaches the
    // input of a later one.
    for (std::uint64_t i = 0; i < n; ++i) {
        if (i < ahead) __builtin_prefetch(data + i * sizeof(In) + kAhead);
        Bits<In> bits;
        std::memcpy(&bits, data + i * sizeof(In), sizeof bits);
        const bool t = threshold.is(bits), s = noscan.is(bits);
        Out out;
        if (__builtin_expect(t | s, 0)) {
            out = t ? Out{0} : kNoScan;
        } else {
            out = static_cast<Out>(iuser_to_data(code, &rec, std::bit_cast<In>(bits)));
        }
        std::memcpy(data + i * sizeof(Out), &out, sizeof out);
    }
}

template <class In, class Out>
void unpack_values(unsigned char* data, std::uint64_t n, int code, const data_convert& rec,
                   const Product& p) {
    constexpr In kNoScan = static_cast<In>(~In{0});
    const Out threshold = static_cast<Out>(p.data_threshold()), noscan = static_cast<Out>(p.data_noscan());
    // In place, back to front, into a buffer already grown.
    for (std::uint64_t i = n; i-- > 0;) {
        In in;
        std::memcpy(&in, data + i * sizeof(In), sizeof in);
        const Out out = in == 0         ? threshold
                        : in == kNoScan ? noscan
                                        : static_cast<Out>(fdata_to_user(in, code, &rec));
        std::memcpy(data + i * sizeof(Out), &out, sizeof out);
    }
}

} // namespace

void Product::packData(std::size_t index) {
    if (index >= getSectionCount()) return;
    getZarnHeader();
    auto& section = store_->sections[index];
    headerToProperties(section.properties, store_->header);
    const auto bits = need<unsigned>(section.properties, "data.bits");
    if (bits != 32 && bits != 64) return;
    const int code = need<int>(section.properties, "data.zarn_code");
    const auto pack = need<unsigned>(section.properties, "data.pack_bits");
    if (pack != 8 && pack != 16) return;

    const std::uint64_t n = section.size / (bits / 8);
    const data_convert rec = conversion_of(store_->header);
    unsigned char* d = section.data;
    if (bits == 32) {
        pack == 8 ? pack_values<float, std::uint8_t>(d, n, code, rec, *this)
                  : pack_values<float, std::uint16_t>(d, n, code, rec, *this);
    } else {
        pack == 8 ? pack_values<double, std::uint8_t>(d, n, code, rec, *this)
                  : pack_values<double, std::uint16_t>(d, n, code, rec, *this);
    }
    section.resize(n * (pack / 8));
    put_num(section.properties, "data.bits", pack);
}

void Product::unpackData(std::size_t index) {
    if (index >= getSectionCount()) return;
    auto& section = store_->sections[index];
    const auto bits = need<unsigned>(section.properties, "data.bits");
    if (bits != 8 && bits != 16) return;
    getZarnHeader();
    const int code = need<int>(section.properties, "data.zarn_code");
    (void)section.properties.get<std::string>("data.type");
    const auto unpack = need<unsigned>(section.properties, "data.unpack_bits");
    if (unpack != 32 && unpack != 64) return;

    const std::uint64_t n = section.size / (bits / 8);
    resize_unfilled(section, n * (unpack / 8)); // every element is written below
    const data_convert rec = conversion_of(store_->header);
    unsigned char* d = section.data;
    if (bits == 8) {
        unpack == 32 ? unpack_values<std::uint8_t, float>(d, n, code, rec, *this)
                     : unpack_values<std::uint8_t, double>(d, n, code, rec, *this);
    } else {
        unpack == 32 ? unpack_values<std::uint16_t, float>(d, n, code, rec, *this)
                     : unpack_values<std::uint16_t, double>(d, n, code, rec, *this);
    }
    put_num(section.properties, "data.bits", unpack);
}

} // namespace tzk::zarn
