// Section data between floating-point values and the stored 8- or 16-bit
// values of a data type, through the base library's conversions. Stored 0
// is the threshold marker, all ones the no-scan marker.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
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

// A marker as the input's bits: an input (widened to double) equals it
// when its bits under mask equal low; a NaN marker matches every NaN. A
// nonzero marker the input type holds has all bits compared, zero all but
// the sign, and one the type cannot hold (a double beyond a float's range
// or precision) matches nothing, in either half of its bits.
template <class In>
struct Marker {
    using Bits = std::conditional_t<sizeof(In) == 4, std::uint32_t, std::uint64_t>;
    static constexpr Bits kSign = Bits{1} << (8 * sizeof(Bits) - 1);
    static constexpr Bits kInfinity = std::bit_cast<Bits>(std::numeric_limits<In>::infinity());
    Bits mask = 0, low = ~Bits{0};
    bool nan = false;

    // kNan: either marker may be a NaN.
    template <bool kNan>
    bool is(Bits b) const {
        if constexpr (kNan) return ((b & mask) == low) | (nan & ((b & ~kSign) > kInfinity));
        return (b & mask) == low;
    }

    explicit Marker(double v) {
        if (std::isnan(v)) {
            nan = true;
        } else if (v == 0) {
            mask = ~kSign;
            low = 0;
        } else if (std::isinf(v) || (std::fabs(v) <= std::numeric_limits<In>::max() &&
                                     static_cast<double>(static_cast<In>(v)) == v)) {
            mask = ~Bits{0};
            low = std::bit_cast<Bits>(static_cast<In>(v));
        }
    }
};

// Inputs a block. A quick look for markers runs first, in a loop without
// calls that the compiler makes vectors of; a block without markers is then
// converted with no tests at all. Each step is a function of its own, so
// that the loop around the calls keeps its few values in registers.
constexpr std::size_t kBlock = 256;

// Bytes past the block asked for early: the calls leave the memory idle,
// and the hardware's own prefetch stops at each page's end.
constexpr std::size_t kAhead = 2048;

// Nonzero when one of the m inputs may be a marker, zero when none is.
// Only 32-bit words are compared, which vectors of any width do well: a
// float's bits (exact), a double's high word (a superset: the low word is
// not looked at, and a NaN marker counts infinities too).
template <bool kNan, class In>
[[gnu::noinline]] unsigned may_mark(const unsigned char* in, std::size_t m, const Marker<In> threshold,
                                    const Marker<In> noscan) noexcept {
    constexpr std::size_t kHigh = sizeof(In) - 4; // little-endian
    constexpr int kShift = 8 * (sizeof(In) - 4);
    const auto t_mask = static_cast<std::uint32_t>(threshold.mask >> kShift);
    const auto t_low = static_cast<std::uint32_t>(threshold.low >> kShift);
    const auto s_mask = static_cast<std::uint32_t>(noscan.mask >> kShift);
    const auto s_low = static_cast<std::uint32_t>(noscan.low >> kShift);
    constexpr auto kNanFrom =
        static_cast<std::uint32_t>(Marker<In>::kInfinity >> kShift) + (sizeof(In) == 4 ? 1 : 0);
    unsigned found = 0;
    for (std::size_t k = 0; k < m; ++k) {
        std::uint32_t w;
        std::memcpy(&w, in + k * sizeof(In) + kHigh, 4);
        found |= static_cast<unsigned>((w & t_mask) == t_low) | static_cast<unsigned>((w & s_mask) == s_low);
        if constexpr (kNan) found |= static_cast<unsigned>((w & 0x7FFFFFFFu) >= kNanFrom);
    }
    return found;
}

template <class In, class Out>
[[gnu::noinline]] void convert_all(const unsigned char* in, unsigned char* out, std::size_t m, int code,
                                   const data_convert* rec) noexcept {
    for (std::size_t k = 0; k < m; ++k) {
        In v;
        std::memcpy(&v, in + k * sizeof(In), sizeof v);
        const Out o = static_cast<Out>(iuser_to_data(code, rec, v));
        std::memcpy(out + k * sizeof(Out), &o, sizeof o);
    }
}

// Converts the m inputs but the markers, which become 0 (threshold, also
// where an input is both) or all ones (no scan); true when one was found.
template <bool kNan, class In, class Out>
[[gnu::noinline]] bool convert_marked(const unsigned char* in, unsigned char* out, std::size_t m, int code,
                                      const data_convert* rec, const Marker<In> threshold,
                                      const Marker<In> noscan) noexcept {
    constexpr Out kNoScan = static_cast<Out>(~Out{0});
    bool found = false;
    for (std::size_t k = 0; k < m; ++k) {
        typename Marker<In>::Bits b;
        std::memcpy(&b, in + k * sizeof(In), sizeof b);
        const bool t = threshold.template is<kNan>(b), s = noscan.template is<kNan>(b);
        Out o;
        if (__builtin_expect(t | s, 0)) {
            o = t ? Out{0} : kNoScan;
            found = true;
        } else {
            o = static_cast<Out>(iuser_to_data(code, rec, std::bit_cast<In>(b)));
        }
        std::memcpy(out + k * sizeof(Out), &o, sizeof o);
    }
    return found;
}

// One block; true when it held a marker. Markers come in runs: after a
// block with some, the quick look would only find them again.
template <bool kNan, class In, class Out>
bool pack_block(const unsigned char* in, unsigned char* out, std::size_t m, int code, const data_convert* rec,
                const Marker<In>& threshold, const Marker<In>& noscan, bool after_marked) noexcept {
    if (after_marked || may_mark<kNan>(in, m, threshold, noscan) != 0)
        return convert_marked<kNan, In, Out>(in, out, m, code, rec, threshold, noscan);
    convert_all<In, Out>(in, out, m, code, rec);
    return false;
}

template <class In, class Out>
void pack_values(unsigned char* data, std::uint64_t n, int code, const data_convert& rec, const Product& p) {
    const Marker<In> threshold(p.data_threshold()), noscan(p.data_noscan());
    const bool nan = threshold.nan || noscan.nan;
    bool marked = false;
    // In place, front to back: the output of element i never reaches the
    // input of a later one, and a block's outputs end before the next
    // block's inputs begin.
    for (std::uint64_t i = 0; i < n; i += kBlock) {
        const auto m = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, n - i));
        const unsigned char* in = data + i * sizeof(In);
        unsigned char* out = data + i * sizeof(Out);
        if (n - i > kBlock + kAhead / sizeof(In)) {
            for (std::size_t b = 0; b < kBlock * sizeof(In); b += 64) __builtin_prefetch(in + kAhead + b);
        }
        marked = nan ? pack_block<true, In, Out>(in, out, m, code, &rec, threshold, noscan, marked)
                     : pack_block<false, In, Out>(in, out, m, code, &rec, threshold, noscan, marked);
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
