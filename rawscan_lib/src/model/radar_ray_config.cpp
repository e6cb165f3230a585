// Radar positions, ray configurations and their moments. Equality of
// positions and configurations goes field by field over the bit patterns
// of the numbers (a NaN equals the same NaN, 0.0 differs from -0.0), never
// over raw bytes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "detail/build_rules.hpp"
#include "detail/checks.hpp"
#include "model/attributes.hpp"
#include "model/objects.hpp"

using zarn::rawscan::detail::guarded;

namespace {

// These bounds guard each use of a caller's type as a subscript into moment_index, when
// rayconf_add_moment writes the table and when rayconf_get_moment_index reads it. Raising the last
// type needs a table with more than that many entries, since slot 31 is already used directly.
constexpr unsigned kFirstTableType = 1;
constexpr unsigned kLastTableType = 31;

// Comparing the 64-bit patterns makes a field that holds NaN equal to an identical copy of itself,
// which == on doubles would deny. The price is that two numerically equal zeros with different
// signs count as different.
bool same_bits(double a, double b) noexcept {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// A null text equals only another null text, so null and "" differ. The null test must come first
// because strcmp may not be given a null pointer.
bool same_texts(const char* a, const char* b) noexcept {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

bool same_fixed(const rposition_fixed& a, const rposition_fixed& b) noexcept {
    return same_bits(a.latitude, b.latitude) && same_bits(a.longitude, b.longitude) &&
           same_bits(a.height, b.height) && same_bits(a.altitude, b.altitude);
}

bool same_mask(const rmoment_range_mask& a, const rmoment_range_mask& b) noexcept {
    return same_bits(a.range_start, b.range_start) && same_bits(a.range_step, b.range_step) &&
           a.bins == b.bins;
}

// Each field of the scale has to match, including those that matter only for coded values. The
// threshold fields are left to same_scale_thresholds, which runs only after the rest has matched.
bool same_scale(const rmoment_scale& a, const rmoment_scale& b) noexcept {
    const bool codes = a.bin_format == b.bin_format && a.max_code == b.max_code && a.min_code == b.min_code &&
                       same_bits(a.gain, b.gain) && same_bits(a.offset, b.offset) &&
                       a.threshold_code == b.threshold_code && a.nodata_code == b.nodata_code &&
                       a.cyclic == b.cyclic;
    return codes && zarn::rawscan::detail::same_scale_thresholds(a, b);
}

bool same_moment(const rmoment& a, const rmoment& b) noexcept {
    return a.type == b.type && same_texts(a.name.get(), b.name.get()) &&
           same_texts(a.units.get(), b.units.get()) && same_mask(a.mask, b.mask) &&
           same_scale(a.scale, b.scale);
}

// Covers the scalar parameters, the table from type to position, and the number of moments. The
// moments themselves and the attributes are left to rayconf_compare, and rayext_size takes no part
// in the result.
bool same_parameters(const rayconf* a, const rayconf* b) noexcept {
    if (!(same_bits(a->prf, b->prf) && same_bits(a->rf_freq, b->rf_freq) &&
          same_bits(a->nyquist_vel, b->nyquist_vel) && same_bits(a->unamb_range, b->unamb_range) &&
          same_bits(a->pulse_width, b->pulse_width) && a->pulses_per_ray == b->pulses_per_ray &&
          same_bits(a->radar_const, b->radar_const) && same_bits(a->calib_const, b->calib_const) &&
          same_bits(a->gas_atten, b->gas_atten) && a->tx_polarization == b->tx_polarization))
        return false;
    // Two configurations with the same moments added in a different order already differ here,
    // because the table stores positions. With types 3 and 7, one holds 3 at 0 and 7 at 1, the
    // other the reverse.
    for (int t = 0; t < zarn::rawscan::detail::kMomentIndexSize; ++t)
        if (a->moment_index[t] != b->moment_index[t]) return false;
    // Equal counts are a precondition for the loop in rayconf_compare, which indexes both lists
    // with one counter bounded by the first list alone.
    return a->moment.size() == b->moment.size();
}

// The scale of a custom moment: its values are doubles, and the fields that
// only codes use get fixed values so that comparisons are repeatable.
rmoment_scale custom_scale() noexcept {
    // The empty braces give the code fields the same content in each custom scale. same_scale
    // compares those fields too, so leftovers in them would make two equal custom moments look
    // different.
    rmoment_scale s{};
    s.bin_format = BITS_DOUBLE;
    s.gain = 1.0;
    s.offset = 0.0;
    zarn::rawscan::detail::clear_scale_thresholds(s);
    return s;
}

// Appends the moment; its position, or -1 when the count no longer fits.
int append_moment(rayconf* conf, rmoment&& m) {
    // Positions are handed out as int, so the list may not grow past INT_MAX entries. The check
    // comes before the push, so a refused moment leaves the list as it was, and the cast below
    // cannot overflow.
    if (conf->moment.size() >= static_cast<std::size_t>(INT_MAX)) return -1;
    // Growing the list can throw, which is why both callers run this inside guarded. Growth can
    // also move the stored moments to new memory.
    conf->moment.push_back(std::move(m));
    return static_cast<int>(conf->moment.size() - 1);
}

} // namespace

namespace zarn::rawscan::detail {

// The size includes the terminating zero, so "dBZ" takes 4 bytes and "" takes 1. A null text stays
// null rather than becoming an empty one. The allocation can throw, so callers need a handler
// around it.
Text copy_text(const char* text) {
    if (text == nullptr) return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    Text copy(new char[size]);
    std::memcpy(copy.get(), text, size);
    return copy;
}

// A looser test than rayconf_compare: it looks at type, bin format and number of bins, position by
// position. Moments that differ in gain, offset, name or range start still pass, while the same
// moments in another order fail.
bool same_moments(const rayconf* a, const rayconf* b) noexcept {
    if (a->moment.size() != b->moment.size()) return false;
    for (std::size_t i = 0; i < a->moment.size(); ++i) {
        const rmoment& x = a->moment[i];
        const rmoment& y = b->moment[i];
        if (x.type != y.type || x.scale.bin_format != y.scale.bin_format || x.mask.bins != y.mask.bins)
            return false;
    }
    return true;
}

// Builds an independent configuration: texts and attributes are duplicated rather than shared. The
// reference count and the list node are not taken over, so the clone starts with those of a new
// rayconf. A field added to rayconf has to be added here as well, or clones lose it.
rayconf* clone_rayconf(const rayconf* rc) {
    // The unique_ptr holds the half-built clone while later steps allocate. If one of them throws,
    // the clone is deleted during unwinding, and ownership passes to the caller only at release.
    auto copy = std::make_unique<rayconf>();
    copy->prf = rc->prf;
    copy->rf_freq = rc->rf_freq;
    copy->nyquist_vel = rc->nyquist_vel;
    copy->unamb_range = rc->unamb_range;
    copy->pulse_width = rc->pulse_width;
    copy->pulses_per_ray = rc->pulses_per_ray;
    copy->radar_const = rc->radar_const;
    copy->calib_const = rc->calib_const;
    copy->gas_atten = rc->gas_atten;
    copy->tx_polarization = rc->tx_polarization;
    // The table can be copied unchanged because the loop below appends the moments in their
    // original order, so each stored position names the same moment in the clone.
    std::memcpy(copy->moment_index, rc->moment_index, sizeof copy->moment_index);
    copy->moment.reserve(rc->moment.size());
    for (const rmoment& m : rc->moment) {
        rmoment c;
        c.type = m.type;
        c.name = copy_text(m.name.get());
        c.units = copy_text(m.units.get());
        c.mask = m.mask;
        c.scale = m.scale;
        copy->moment.push_back(std::move(c));
    }
    copy->attributes = clone_set(rc->attributes);
    copy->rayext_size = rc->rayext_size;
    return copy.release();
}

} // namespace zarn::rawscan::detail

extern "C" {

// Positions ----------------------------------------------------------------

rposition* rposition_new_fixed(const rposition_fixed* fixed) noexcept {
    return guarded(static_cast<rposition*>(nullptr), [&] {
        // kind keeps its initial value here, whereas rposition_new_moving sets it to 1. A null
        // argument is accepted and leaves the coordinates at their initial values.
        auto* pos = new rposition;
        if (fixed != nullptr) pos->fixed = *fixed;
        return pos;
    });
}

rposition* rposition_new_moving(void) noexcept {
    return guarded(static_cast<rposition*>(nullptr), [&] {
        auto* pos = new rposition;
        pos->kind = 1;
        return pos;
    });
}

rposition_orientation rposition_get_orientation(const rposition* pos) noexcept {
    RAWSCAN_ASSERT(pos != NULL);
    return pos->orientation;
}

int rposition_get_type(const rposition* pos) noexcept {
    RAWSCAN_ASSERT(pos != NULL);
    return pos->kind;
}

rposition_fixed* rposition_get_fixed(const rposition* pos, rposition_fixed* out) noexcept {
    RAWSCAN_ASSERT(pos != NULL && out != NULL);
    // Coordinates exist only for kind 0. For another kind the result is null and out is left
    // untouched, so callers must test the result before they read out.
    if (pos->kind != 0) return nullptr;
    *out = pos->fixed;
    return out;
}

rposition_nav* rposition_get_nav(const rposition* pos, int i, rposition_nav* out) noexcept {
    RAWSCAN_ASSERT(pos != NULL && out != NULL);
    // The test for a negative index precedes the cast, since -1 as size_t would become the largest
    // value. With three records, indices 0 to 2 succeed and 3 gives null without writing out.
    if (pos->kind != 1 || i < 0 || static_cast<std::size_t>(i) >= pos->nav.size()) return nullptr;
    *out = pos->nav[static_cast<std::size_t>(i)];
    return out;
}

// Positions of different kinds are never equivalent. Fixed ones compare their four coordinates;
// the others compare their navigation records in order, so the same records in another sequence do
// not match.
int rposition_is_equiv(const rposition* a, const rposition* b) noexcept {
    RAWSCAN_ASSERT(a != NULL && b != NULL);
    if (a->kind != b->kind) return 0;
    if (a->kind == 0) return same_fixed(a->fixed, b->fixed) ? 1 : 0;
    if (a->nav.size() != b->nav.size()) return 0;
    // The records have no padding: three doubles and 96 bytes carried as is.
    return a->nav.empty() ||
                   std::memcmp(a->nav.data(), b->nav.data(), a->nav.size() * sizeof(rposition_nav)) == 0
               ? 1
               : 0;
}

rposition* rposition_ref(rposition* pos) noexcept {
    RAWSCAN_ASSERT(pos != NULL);
    // A position whose count has already dropped to zero cannot be revived: the caller gets null
    // and must not use the pointer as a new reference.
    if (pos->ref <= 0) return nullptr;
    ++pos->ref;
    return pos;
}

void rposition_unref(rposition* pos) noexcept {
    // Null and a count of zero or less are ignored here, unlike in rayconf_unref, which asserts on
    // both. From a count of 2, the first call leaves 1 and the second deletes the position.
    if (pos == nullptr || pos->ref <= 0) return;
    if (--pos->ref == 0) delete pos;
}

// Moments --------------------------------------------------------------------

int rmoment_get_raw_type(const rmoment* m) noexcept {
    return m != nullptr ? m->type : 0;
}

// The returned text belongs to the moment, so callers must not free it or keep it beyond the
// moment's life. It is null for a moment added through rayconf_add_moment, which sets no name.
const char* rmoment_get_name(const rmoment* m) noexcept {
    return m != nullptr ? m->name.get() : nullptr;
}

const char* rmoment_get_units(const rmoment* m) noexcept {
    return m != nullptr ? m->units.get() : nullptr;
}

rmoment_scale* rmoment_get_scale(const rmoment* m, rmoment_scale* out) noexcept {
    // A null moment is an ordinary case that yields null, so it can be fed straight from
    // rayconf_get_moment. Because this test comes first, out is checked only when there is
    // something to write.
    if (m == nullptr) return nullptr;
    RAWSCAN_ASSERT(out != NULL);
    *out = m->scale;
    return out;
}

rmoment_range_mask* rmoment_get_range_mask(const rmoment* m, rmoment_range_mask* out) noexcept {
    if (m == nullptr) return nullptr;
    RAWSCAN_ASSERT(out != NULL);
    *out = m->mask;
    return out;
}

// Ray configurations ----------------------------------------------------------

rayconf* rayconf_new(int pulses_per_ray, int tx_polarization, double prf, double rf_freq, double nyquist_vel,
                     double unamb_range, double pulse_width, double radar_const, double calib_const,
                     double gas_atten) noexcept {
    // The parameters are assigned in a different order from the one in which they are declared.
    // Eight doubles stand in a row in the signature, so a swapped pair of arguments compiles
    // without complaint.
    return guarded(static_cast<rayconf*>(nullptr), [&] {
        auto* conf = new rayconf;
        conf->prf = prf;
        conf->rf_freq = rf_freq;
        conf->nyquist_vel = nyquist_vel;
        conf->unamb_range = unamb_range;
        conf->pulse_width = pulse_width;
        conf->pulses_per_ray = pulses_per_ray;
        conf->radar_const = radar_const;
        conf->calib_const = calib_const;
        conf->gas_atten = gas_atten;
        conf->tx_polarization = tx_polarization;
        return conf;
    });
}

// Returns the position in the moment list, or -1 for a type outside 1 to 31 or a failed append.
// Mask and scale are copied, so the caller's structures may go away afterwards.
int rayconf_add_moment(rayconf* conf, unsigned type, const rmoment_range_mask* mask,
                       const rmoment_scale* scale) noexcept {
    RAWSCAN_ASSERT(conf != NULL && mask != NULL && scale != NULL);
    if (type < kFirstTableType || type > kLastTableType) return -1;
    return guarded(-1, [&] {
        rmoment m;
        m.type = static_cast<int>(type);
        m.mask = *mask;
        m.scale = *scale;
        const int position = append_moment(conf, std::move(m));
        // The table is updated only once the moment is stored, so a failure leaves the older entry
        // valid. Adding a type twice keeps both moments, and the table names the later one: type 5
        // at positions 0 and 2 ends with moment_index[5] equal to 2.
        if (position >= 0) conf->moment_index[type] = position;
        return position;
    });
}

// A custom moment gets no entry in moment_index, so the returned position is the handle by which a
// caller finds it again. Both texts are required, and they are copied before the list is touched,
// so running out of memory leaves the list unchanged.
int rayconf_add_custom_moment(rayconf* conf, const char* name, const char* units,
                              const rmoment_range_mask* mask) noexcept {
    RAWSCAN_ASSERT(conf != NULL && mask != NULL);
    if (name == nullptr || units == nullptr) return -1;
    return guarded(-1, [&] {
        rmoment m;
        m.type = RD_CUSTOM;
        m.name = zarn::rawscan::detail::copy_text(name);
        m.units = zarn::rawscan::detail::copy_text(units);
        m.mask = *mask;
        m.scale = custom_scale();
        return append_moment(conf, std::move(m));
    });
}

std::uint64_t rayconf_get_moments_count(const rayconf* conf) noexcept {
    RAWSCAN_ASSERT(conf != NULL);
    return conf->moment.size();
}

int rayconf_get_moment_index(const rayconf* conf, unsigned type) noexcept {
    RAWSCAN_ASSERT(conf != NULL);
    // The argument is unsigned, so a negative type passed by mistake arrives as a huge number and
    // is refused by the upper bound.
    if (type < kFirstTableType || type > kLastTableType) return -1;
    return conf->moment_index[type];
}

// The result points into the configuration's own list. Adding another moment may move that list,
// so fetch the pointer again after an add instead of keeping it. A null configuration or a
// position out of range gives null.
const rmoment* rayconf_get_moment(const rayconf* conf, int position) noexcept {
    if (conf == nullptr || position < 0 || static_cast<std::size_t>(position) >= conf->moment.size())
        return nullptr;
    return &conf->moment[static_cast<std::size_t>(position)];
}

// The field name is used both for the function and for the member: prf yields rayconf_get_prf
// returning conf->prf. Renaming a member of rayconf therefore renames an exported function too.
#define RAWSCAN_RAYCONF_GETTER(type, field)                                                                  \
    type rayconf_get_##field(const rayconf* conf) noexcept {                                                 \
        RAWSCAN_ASSERT(conf != NULL);                                                                        \
        return conf->field;                                                                                  \
    }
RAWSCAN_RAYCONF_GETTER(double, prf)
RAWSCAN_RAYCONF_GETTER(double, rf_freq)
RAWSCAN_RAYCONF_GETTER(double, nyquist_vel)
RAWSCAN_RAYCONF_GETTER(double, unamb_range)
RAWSCAN_RAYCONF_GETTER(double, pulse_width)
RAWSCAN_RAYCONF_GETTER(double, radar_const)
RAWSCAN_RAYCONF_GETTER(double, calib_const)
RAWSCAN_RAYCONF_GETTER(double, gas_atten)
RAWSCAN_RAYCONF_GETTER(int, pulses_per_ray)
RAWSCAN_RAYCONF_GETTER(int, tx_polarization)
#undef RAWSCAN_RAYCONF_GETTER

int raycon_set_rayext_size(rayconf* conf, std::size_t size) noexcept {
    RAWSCAN_ASSERT(conf != NULL);
    // The size can be set once. After a call with 16, any further call returns 1 and changes
    // nothing, even with 16 again. Since 0 stands for unset, a call with 0 succeeds and still
    // leaves the size open.
    if (conf->rayext_size != 0) return 1;
    conf->rayext_size = size;
    return 0;
}

std::size_t rayconf_get_rayext_size(const rayconf* conf) noexcept {
    RAWSCAN_ASSERT(conf != NULL);
    return conf->rayext_size;
}

// Runs from the plain parameters to the moments in order and then the attributes, and stops at the
// first difference. Sweep configurations use it to find shared ray configurations, so a field left
// out here would let different ones be merged.
int rayconf_compare(const rayconf* a, const rayconf* b) noexcept {
    RAWSCAN_ASSERT(a != NULL && b != NULL);
    if (!same_parameters(a, b)) return 0;
    for (std::size_t i = 0; i < a->moment.size(); ++i)
        if (!same_moment(a->moment[i], b->moment[i])) return 0;
    return cfgset_compare(a->attributes, b->attributes);
}

// The node is embedded in the configuration, so it lives exactly as long as the configuration
// does. rayconf_from_node makes the way back.
dllist_node* rayconf_get_node(rayconf* conf) noexcept {
    RAWSCAN_ASSERT(conf != NULL);
    return &conf->node.node;
}

rayconf* rayconf_from_node(dllist_node* node) noexcept {
    RAWSCAN_ASSERT(node != NULL);
    // The node has to be one obtained from rayconf_get_node. The cast to the link type is
    // unchecked by the node itself, so a node of a sweep would be read as the wrong kind of link.
    return zarn::rawscan::detail::Link<rayconf>::from(node)->owner;
}

rayconf* rayconf_ref(rayconf* conf) noexcept {
    RAWSCAN_ASSERT(conf != NULL);
    RAWSCAN_ASSERT_TEXT(conf->ref > 0, "rconf->ref > 0");
    ++conf->ref;
    return conf;
}

void rayconf_unref(rayconf* conf) noexcept {
    RAWSCAN_ASSERT(conf != NULL);
    RAWSCAN_ASSERT_TEXT(conf->ref > 0, "rconf->ref > 0");
    // The last reference must not be dropped while the node is in a list, because neighbours would
    // keep pointers into freed memory. The two checks below enforce this, and they run only when
    // the count has reached zero.
    if (--conf->ref > 0) return;
    RAWSCAN_ASSERT_TEXT(conf->node.node.next == DLLIST_EMPTY_NEXT, "rconf->node.next == DLLIST_EMPTY_NEXT");
    RAWSCAN_ASSERT_TEXT(conf->node.node.prev == DLLIST_EMPTY_PREV, "rconf->node.prev == DLLIST_EMPTY_PREV");
    delete conf;
}

// Attributes -------------------------------------------------------------------

int rayconf_add_int(rayconf* conf, const char* name, int value) noexcept {
    RAWSCAN_ASSERT(conf != NULL);
    // The lambda supplies just the typed insertion, while attribute_add decides which set it runs
    // on. The other rayconf_add functions follow the same pattern and differ only in the cfgset
    // call.
    return zarn::rawscan::detail::attribute_add(conf->attributes,
                                                [&](cfgset* s) { return cfgset_add_int(s, name, value); });
}

int rayconf_add_u64(rayconf* conf, const char* name, std::uint64_t value) noexcept {
    RAWSCAN_ASSERT(conf != NULL);
    return zarn::rawscan::detail::attribute_add(conf->attributes,
                                                [&](cfgset* s) { return cfgset_add_uint64(s, name, value); });
}

int rayconf_add_double(rayconf* conf, const char* name, double value) noexcept {
    RAWSCAN_ASSERT(conf != NULL);
    return zarn::rawscan::detail::attribute_add(conf->attributes,
                                                [&](cfgset* s) { return cfgset_add_double(s, name, value); });
}

int rayconf_add_string(rayconf* conf, const char* name, const char* text) noexcept {
    RAWSCAN_ASSERT(conf != NULL);
    return zarn::rawscan::detail::attribute_add(conf->attributes,
                                                [&](cfgset* s) { return cfgset_add_string(s, name, text); });
}

int rayconf_is_defined(const rayconf* conf, const char* name) noexcept {
    RAWSCAN_ASSERT(conf != NULL);
    return zarn::rawscan::detail::attribute_is_defined(conf->attributes, name);
}

int rayconf_get_int(const rayconf* conf, const char* name) noexcept {
    RAWSCAN_ASSERT(conf != NULL);
    return zarn::rawscan::detail::attribute_get_int(conf->attributes, name);
}

std::uint64_t rayconf_get_u64(const rayconf* conf, const char* name) noexcept {
    RAWSCAN_ASSERT(conf != NULL);
    return zarn::rawscan::detail::attribute_get_u64(conf->attributes, name);
}

double rayconf_get_double(const rayconf* conf, const char* name) noexcept {
    RAWSCAN_ASSERT(conf != NULL);
    return zarn::rawscan::detail::attribute_get_double(conf->attributes, name);
}

char* rayconf_get_string(const rayconf* conf, const char* name, char* dst, std::size_t n) noexcept {
    // dst and n go to the attribute helper unchanged, as does the name, so the handling of a short
    // buffer or an undefined name is decided there for ray and sweep configurations alike.
    RAWSCAN_ASSERT(conf != NULL);
    return zarn::rawscan::detail::attribute_get_string(conf->attributes, name, dst, n);
}

} // extern "C"
