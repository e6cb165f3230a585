// Whole rays between the 8-bit and the 16-bit member of a type pair:
// through the physical value (in blocks, each direction's rule resolved
// once), or by the direct scalings of velocity and width. Stored 0 stays 0.
// Long rays go through a table of every input value, built with the same
// conversions: once per process and code where the conversion reads
// nothing of the record (64 KB for a 16-bit code), else, for the 256
// values of an 8-bit type, once per record.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "data_convert.h"
#include "data_types/value_rules.hpp"

namespace {

using zarn::user::detail::clamp_round;
using zarn::user::detail::Context;
using zarn::user::detail::context_of;
using zarn::user::detail::data_of;
using zarn::user::detail::round_half_up;
using zarn::user::detail::Rule;
using zarn::user::detail::rule_of;
using zarn::user::detail::user_of;
using zarn::user::detail::with_rule;

constexpr int kBlock = 256;
// From this many 8-bit values on, a table of all 256 is cheaper.
constexpr int kTableFrom = 192;

constexpr int kCodes = DB_LAST_CODE + 1;
constexpr int kWords = 65536;

// R(v) kept in 16 bits, for the scalings that do not clamp.
std::uint16_t round_wrap16(double v) {
    if (!(v > -4.0e18 && v < 4.0e18)) return 0;
    return static_cast<std::uint16_t>(round_half_up(v));
}

// out[i] = data_of<To>(user_of<From>(in[i])), 0 for an input 0.
template <class In, class Out>
void through_physical(Rule from, Rule to, int n, const In* in, Out* out, const Context& c) {
    double phys[kBlock];
    for (int base = 0; base < n; base += kBlock) {
        const int m = std::min(kBlock, n - base);
        const In* src = in + base;
        Out* dst = out + base;
        with_rule(from, [&](auto rule) {
            for (int i = 0; i < m; ++i) phys[i] = user_of<decltype(rule)::value>(src[i], c);
        });
        with_rule(to, [&](auto rule) {
            for (int i = 0; i < m; ++i) {
                const std::uint16_t v = data_of<decltype(rule)::value>(phys[i], c);
                dst[i] = src[i] == 0 ? Out{0} : static_cast<Out>(v);
            }
        });
    }
}

// Rules whose conversions read nothing of the record.
bool reads_no_record(Rule r) {
    switch (r) {
    case Rule::Dbz8:
    case Rule::Zdr8:
    case Rule::Dbz16:
    case Rule::Phi8:
    case Rule::Vc8:
    case Rule::Rho8:
    case Rule::Rho16:
    case Rule::Phi16:
    case Rule::Ldr8:
    case Rule::Plain8:
    case Rule::Plain16:
    case Rule::Albedo8:
    case Rule::Albedo16:
    case Rule::Atten8:
    case Rule::Atten16:
    case Rule::Azdr8:
    case Rule::Azdr16:
    case Rule::Shear:
    case Rule::Time:
    case Rule::Vil:
    case Rule::Turb:
        return true;
    default:
        return false;
    }
}

// The tables of every input value of a code, for the pairs that read
// nothing of the record: published once made, kept for the process.
template <class In, class Out>
const Out* shared_table(std::atomic<Out*>& slot, Rule from, Rule to) {
    constexpr int kValues = 1 << (8 * sizeof(In));
    Out* table = slot.load(std::memory_order_acquire);
    if (table != nullptr) return table;
    std::unique_ptr<Out[]> fresh(new (std::nothrow) Out[kValues]);
    std::unique_ptr<In[]> all(new (std::nothrow) In[kValues]);
    if (!fresh || !all) return nullptr;
    for (int v = 0; v < kValues; ++v) all[v] = static_cast<In>(v);
    through_physical(from, to, kValues, all.get(), fresh.get(), Context{});
    if (slot.compare_exchange_strong(table, fresh.get(), std::memory_order_acq_rel)) return fresh.release();
    return table;
}

std::atomic<std::uint16_t*> g_tables8[kCodes];
std::atomic<std::uint8_t*> g_tables16[kCodes];

// out[i] = table[in[i]] when a shared table applies; false otherwise.
template <class In, class Out>
bool through_shared_table(std::atomic<Out*> (&tables)[kCodes], int code, Rule from, Rule to, int n,
                          const In* in, Out* out) {
    if (n < kTableFrom || code < 0 || code >= kCodes || !reads_no_record(from) || !reads_no_record(to))
        return false;
    const Out* table = shared_table<In>(tables[code], from, to);
    if (table == nullptr) return false;
    for (int i = 0; i < n; ++i) out[i] = table[in[i]];
    return true;
}

} // namespace

namespace {

// The 8-bit to 16-bit conversion of each value, without tables.
void convert8(int code, int n, const std::uint8_t* in, std::uint16_t* out, const data_convert* rec) {
    const Context c = context_of(rec);
    if (code == DB_V || code == DB_VC) {
        const double k = 100 * fDataScalePerBit(code, rec);
        for (int i = 0; i < n; ++i) {
            out[i] = in[i] == 0 ? 0 : static_cast<std::uint16_t>(round_wrap16((in[i] - 128) * k) + 0x8000u);
        }
        return;
    }
    if (code == DB_W) {
        const double k = c.has_record ? 100 * c.wn / 256 : 0.0;
        for (int i = 0; i < n; ++i) out[i] = in[i] == 0 ? 0 : round_wrap16(in[i] * k);
        return;
    }
    through_physical(rule_of(code), rule_of(idata_alt_type(code)), n, in, out, c);
}

// The table of the last record seen per 8-bit code; a caller that finds
// it in use by another thread converts on its own.
struct RecentTable8 {
    bool valid = false;
    Context key;
    std::uint16_t table[256];
};
std::mutex g_recent8_mutex;
RecentTable8 g_recent8[kCodes];

bool same_context(const Context& a, const Context& b) {
    return a.has_record == b.has_record && a.vn == b.vn && a.wn == b.wn && a.lambda == b.lambda &&
           a.inches == b.inches && a.kfeet == b.kfeet;
}

// The same for 16-bit codes whose conversion reads the record: a table of
// all 65536 values is made on the second ray in a row with the same
// record (a sweep's rays share it), so that changing records never pay
// for tables they do not use.
struct RecentTable16 {
    int code = -1;
    Context key;
    bool seen_twice = false;
    std::unique_ptr<std::uint8_t[]> table;
};
std::mutex g_recent16_mutex;
RecentTable16 g_recent16;

bool through_recent_table16(int code, Rule from, Rule to, int n, const std::uint16_t* in, std::uint8_t* out,
                            const Context& c) {
    std::unique_lock<std::mutex> lock(g_recent16_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    RecentTable16& r = g_recent16;
    if (r.code != code || !same_context(r.key, c)) {
        r.code = code;
        r.key = c;
        r.seen_twice = false;
        r.table.reset();
        return false;
    }
    if (!r.seen_twice) {
        r.seen_twice = true;
        std::unique_ptr<std::uint8_t[]> table(new (std::nothrow) std::uint8_t[kWords]);
        std::unique_ptr<std::uint16_t[]> all(new (std::nothrow) std::uint16_t[kWords]);
        if (!table || !all) return false;
        for (int v = 0; v < kWords; ++v) all[v] = static_cast<std::uint16_t>(v);
        through_physical(from, to, kWords, all.get(), table.get(), c);
        r.table = std::move(table);
    }
    if (!r.table) return false;
    for (int i = 0; i < n; ++i) out[i] = r.table[in[i]];
    return true;
}

} // namespace

extern "C" void ConvertDataFrom8(int code, int n, const std::uint8_t* in, std::uint16_t* out,
                                 const data_convert* rec) noexcept {
    if (in == nullptr || out == nullptr || n <= 0) return;
    const Rule from = rule_of(code);
    const Rule to = rule_of(idata_alt_type(code));
    if (code != DB_V && code != DB_VC && code != DB_W &&
        through_shared_table(g_tables8, code, from, to, n, in, out)) {
        return;
    }
    if (n < kTableFrom) {
        convert8(code, n, in, out, rec);
        return;
    }
    // A long ray of 8-bit values: each of the 256 values converted once,
    // kept for the next ray of the code with the same record.
    std::unique_lock<std::mutex> lock(g_recent8_mutex, std::try_to_lock);
    RecentTable8* recent = lock.owns_lock() && code >= 0 && code < kCodes ? &g_recent8[code] : nullptr;
    std::uint16_t local[256];
    std::uint16_t* table = local;
    const Context c = context_of(rec);
    if (recent != nullptr && recent->valid && same_context(recent->key, c)) {
        table = recent->table;
    } else {
        std::uint8_t all[256];
        for (int v = 0; v < 256; ++v) all[v] = static_cast<std::uint8_t>(v);
        if (recent != nullptr) {
            recent->valid = true;
            recent->key = c;
            table = recent->table;
        }
        convert8(code, 256, all, table, rec);
    }
    for (int i = 0; i < n; ++i) out[i] = table[in[i]];
}

extern "C" void ConvertDataFrom16(int code, int n, const std::uint16_t* in, std::uint8_t* out,
                                  const data_convert* rec) noexcept {
    if (in == nullptr || out == nullptr || n <= 0) return;
    const Context c = context_of(rec);
    if (code == DB_V2 || code == DB_VC2) {
        // Velocities beyond the 8-bit Nyquist interval go to its ends; a
        // record without a Nyquist velocity gives the zero velocity.
        const double k = 1 / (100 * fDataScalePerBit(idata_alt_type(code), rec));
        for (int i = 0; i < n; ++i) {
            if (in[i] == 0) {
                out[i] = 0;
                continue;
            }
            const double v = (in[i] - 32768) * k;
            out[i] = std::isnan(v) ? 128 : static_cast<std::uint8_t>(clamp_round(v, -127, 126) + 128);
        }
        return;
    }
    if (code == DB_W2) {
        const double k = c.has_record && c.wn != 0 ? 256 / (100 * c.wn) : 0.0;
        for (int i = 0; i < n; ++i) {
            out[i] = in[i] == 0 ? 0 : static_cast<std::uint8_t>(clamp_round(in[i] * k, 1, 254));
        }
        return;
    }
    const Rule from = rule_of(code);
    const Rule to = rule_of(idata_alt_type(code));
    if (through_shared_table(g_tables16, code, from, to, n, in, out)) return;
    if (n >= kTableFrom && through_recent_table16(code, from, to, n, in, out, c)) return;
    through_physical(from, to, n, in, out, c);
}

extern "C" void convert_alt_data(int code, int n, const void* in, void* out,
                                 const data_convert* rec) noexcept {
    if (idata_resolution(code) == 16) {
        ConvertDataFrom16(code, n, static_cast<const std::uint16_t*>(in), static_cast<std::uint8_t*>(out),
                          rec);
    } else {
        ConvertDataFrom8(code, n, static_cast<const std::uint8_t*>(in), static_cast<std::uint16_t*>(out),
                         rec);
    }
}
