// Sweep configurations (shared, reference-counted) and sweeps (their rays in
// order of arrival, with the earliest and latest ray times), and the swaps
// that move a sweep onto equal configurations.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <bit>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "model/attributes.hpp"
#include "detail/checks.hpp"
#include "model/objects.hpp"

using zarn::rawscan::detail::guarded;

using zarn::rawscan::detail::new_sweepconf;

namespace {

// Fills the start and step of a sector that was not given. Such sectors compare equal only because
// sweepconf_compare goes by bit pattern, as NaN is unequal to itself under ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool same_bits(double a, double b) noexcept {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Seconds decide first and microseconds only break a tie, so 10 s 900000 us is earlier than 11 s 0
// us. This holds for times whose microseconds stay below one million. Equal times are not earlier
// than each other.
bool earlier(const timeval& a, const timeval& b) noexcept {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
}

// The first ray configuration of sc equal to r (r's first), or nullptr.
rayconf* first_equal(const sweepconf* sc, const rayconf* r) noexcept {
    // The search follows the order of addition and compares by content, so the result may be a
    // different object from r. It is returned without a new reference and remains valid only while
    // sc, or another holder, keeps it.
    for (rayconf* held : sc->rayconfs)
        if (rayconf_compare(r, held)) return held;
    return nullptr;
}

} // namespace

namespace zarn::rawscan::detail {

// Common constructor of the three sweep types. The sector is copied, and a null one is stored as
// NaN, NaN and a count of 0.
sweepconf* new_sweepconf(int type, const sweep_sector* sector) noexcept {
    return guarded(static_cast<sweepconf*>(nullptr), [&] {
        auto* sc = new sweepconf;
        sc->type = type;
        sc->sector = sector != nullptr ? *sector : sweep_sector{kNaN, kNaN, 0};
        return sc;
    });
}

// Takes type, sector and attributes from sc but the ray configurations from the caller's list, so
// a clone can stand on other ray configurations than its source. Each one listed gains a
// reference, and the order of the list is kept.
sweepconf* clone_sweepconf(const sweepconf* sc, const std::vector<rayconf*>& rayconfs) {
    auto copy = std::make_unique<sweepconf>();
    copy->type = sc->type;
    copy->sector = sc->sector;
    // Reserving up front and cloning the attributes before the loop puts the steps that can throw
    // ahead of the first rayconf_ref. The push_back calls then need no allocation, so no reference
    // is taken and lost halfway.
    copy->rayconfs.reserve(rayconfs.size());
    copy->attributes = clone_set(sc->attributes);
    for (rayconf* rc : rayconfs) copy->rayconfs.push_back(rayconf_ref(rc));
    return copy.release();
}

} // namespace zarn::rawscan::detail

extern "C" {

// Sweep configurations -------------------------------------------------------

sweepconf* sweepconf_new_manual(void) noexcept {
    // A manual sweep has no sector to pass, so it carries the NaN default, which sweepconf_compare
    // does not look at for this type.
    return new_sweepconf(zarn::rawscan::detail::kSweepTypeManual, nullptr);
}

sweepconf* sweepconf_new_ppi(const sweep_sector* sector) noexcept {
    return new_sweepconf(zarn::rawscan::detail::kSweepTypePpi, sector);
}

sweepconf* sweepconf_new_rhi(const sweep_sector* sector) noexcept {
    return new_sweepconf(zarn::rawscan::detail::kSweepTypeRhi, sector);
}

sweepconf* sweepconf_ref(sweepconf* sc) noexcept {
    RAWSCAN_ASSERT(sc != NULL);
    RAWSCAN_ASSERT_TEXT(sc->ref > 0, "sconf->ref > 0");
    ++sc->ref;
    return sc;
}

void sweepconf_unref(sweepconf* sc) noexcept {
    RAWSCAN_ASSERT(sc != NULL);
    RAWSCAN_ASSERT_TEXT(sc->ref > 0, "sconf->ref > 0");
    // Only the call that brings the count to zero goes on to the checks and the deletion. A holder
    // that drops its reference while others remain has no effect on the list node.
    if (--sc->ref > 0) return;
    // Freeing a configuration that a scan chains would break the scan's chain.
    RAWSCAN_ASSERT_TEXT(!sc->node.chained(), "sconf->node.next == DLLIST_EMPTY_NEXT");
    delete sc;
}

// Two null pointers are equal and one null pointer differs from any configuration. Sectors count
// only for the PPI and RHI types.
int sweepconf_compare(const sweepconf* a, const sweepconf* b) noexcept {
    if (a == b) return 1;
    if (a == nullptr || b == nullptr) return 0;
    if (a->type != b->type) return 0;
    if (a->type == zarn::rawscan::detail::kSweepTypePpi || a->type == zarn::rawscan::detail::kSweepTypeRhi) {
        if (!same_bits(a->sector.start, b->sector.start) || !same_bits(a->sector.step, b->sector.step) ||
            a->sector.count != b->sector.count)
            return 0;
    }
    if (a->rayconfs.size() != b->rayconfs.size()) return 0;
    // The order of ray configurations does not matter: {A, B} equals {B, A}. Checking one
    // direction relies on the counts being equal and on sweepconf_add_rayconf turning away
    // duplicates; with repeats, {A, A} would match {A, B}.
    for (const rayconf* x : a->rayconfs)
        if (first_equal(b, x) == nullptr) return 0;
    return cfgset_compare(a->attributes, b->attributes);
}

// Returns the configuration that the sweep configuration really holds, which can be an equal one
// added earlier rather than rc. In that case rc gains no reference, so callers should go on with
// the returned pointer and still release their own reference to rc.
rayconf* sweepconf_add_rayconf(sweepconf* sc, rayconf* rc) noexcept {
    RAWSCAN_ASSERT(sc != NULL && rc != NULL);
    for (rayconf* held : sc->rayconfs)
        if (held == rc || rayconf_compare(rc, held)) return held;
    return guarded(static_cast<rayconf*>(nullptr), [&] {
        // The push comes first because it can throw. If it does, rc's count has not been raised
        // and the caller gets null with nothing to undo.
        sc->rayconfs.push_back(rc);
        return rayconf_ref(rc);
    });
}

// Iterates without a cursor: null asks for the first entry, and each result is passed back to get
// the next. For [A, B] the calls give A, B and then null. The match is by pointer, so an equal but
// different object ends the walk just as the last entry does.
rayconf* sweepconf_get_next_rayconf(const sweepconf* sc, const rayconf* previous) noexcept {
    RAWSCAN_ASSERT(sc != NULL);
    const std::vector<rayconf*>& held = sc->rayconfs;
    if (previous == nullptr) return held.empty() ? nullptr : held.front();
    for (std::size_t i = 0; i < held.size(); ++i)
        if (held[i] == previous) return i + 1 < held.size() ? held[i + 1] : nullptr;
    return nullptr;
}

std::uint64_t sweepconf_get_rayconf_count(const sweepconf* sc) noexcept {
    RAWSCAN_ASSERT(sc != NULL);
    return sc->rayconfs.size();
}

int sweepconf_get_type(const sweepconf* sc) noexcept {
    RAWSCAN_ASSERT(sc != NULL);
    return sc->type;
}

sweep_sector* sweepconf_get_sector(const sweepconf* sc, sweep_sector* out) noexcept {
    // out is returned whether or not it was written, so the result does not show that a sector was
    // copied. With a null sc the caller's structure keeps its old content.
    if (sc != nullptr && out != nullptr) *out = sc->sector;
    return out;
}

dllist_node* sweepconf_get_node(sweepconf* sc) noexcept {
    RAWSCAN_ASSERT(sc != NULL);
    return &sc->node.node;
}

sweepconf* sweepconf_from_node(dllist_node* node) noexcept {
    RAWSCAN_ASSERT(node != NULL);
    // Valid only for nodes that came from sweepconf_get_node, since the link type is assumed and
    // not checked.
    return zarn::rawscan::detail::Link<sweepconf>::from(node)->owner;
}

// Attributes of a sweep configuration ------------------------------------------

int sweepconf_add_int(sweepconf* sc, const char* name, int value) noexcept {
    RAWSCAN_ASSERT(sc != NULL);
    // As with ray configurations, the attribute helper picks the set and the lambda does the typed
    // insertion. The five add functions here differ only in the cfgset call they wrap.
    return zarn::rawscan::detail::attribute_add(sc->attributes,
                                                [&](cfgset* s) { return cfgset_add_int(s, name, value); });
}

int sweepconf_add_u64(sweepconf* sc, const char* name, std::uint64_t value) noexcept {
    RAWSCAN_ASSERT(sc != NULL);
    return zarn::rawscan::detail::attribute_add(sc->attributes,
                                                [&](cfgset* s) { return cfgset_add_uint64(s, name, value); });
}

int sweepconf_add_double(sweepconf* sc, const char* name, double value) noexcept {
    RAWSCAN_ASSERT(sc != NULL);
    return zarn::rawscan::detail::attribute_add(sc->attributes,
                                                [&](cfgset* s) { return cfgset_add_double(s, name, value); });
}

int sweepconf_add_string(sweepconf* sc, const char* name, const char* text) noexcept {
    RAWSCAN_ASSERT(sc != NULL);
    return zarn::rawscan::detail::attribute_add(sc->attributes,
                                                [&](cfgset* s) { return cfgset_add_string(s, name, text); });
}

int sweepconf_add_buf(sweepconf* sc, const char* name, const void* bytes, std::size_t n) noexcept {
    RAWSCAN_ASSERT(sc != NULL);
    // Unlike the text variant, the length is passed along explicitly, so the bytes may contain
    // zeros.
    return zarn::rawscan::detail::attribute_add(sc->attributes,
                                                [&](cfgset* s) { return cfgset_add_buf(s, name, bytes, n); });
}

int sweepconf_is_defined(const sweepconf* sc, const char* name) noexcept {
    RAWSCAN_ASSERT(sc != NULL);
    return zarn::rawscan::detail::attribute_is_defined(sc->attributes, name);
}

int sweepconf_get_int(const sweepconf* sc, const char* name) noexcept {
    RAWSCAN_ASSERT(sc != NULL);
    return zarn::rawscan::detail::attribute_get_int(sc->attributes, name);
}

std::uint64_t sweepconf_get_u64(const sweepconf* sc, const char* name) noexcept {
    RAWSCAN_ASSERT(sc != NULL);
    return zarn::rawscan::detail::attribute_get_u64(sc->attributes, name);
}

double sweepconf_get_double(const sweepconf* sc, const char* name) noexcept {
    RAWSCAN_ASSERT(sc != NULL);
    return zarn::rawscan::detail::attribute_get_double(sc->attributes, name);
}

char* sweepconf_get_string(const sweepconf* sc, const char* name, char* dst, std::size_t n) noexcept {
    RAWSCAN_ASSERT(sc != NULL);
    return zarn::rawscan::detail::attribute_get_string(sc->attributes, name, dst, n);
}

void* sweepconf_get_buf(const sweepconf* sc, const char* name, void* dst, std::size_t* len) noexcept {
    RAWSCAN_ASSERT(sc != NULL);
    return zarn::rawscan::detail::attribute_get_buf(sc->attributes, name, dst, len);
}

// Sweeps ------------------------------------------------------------------------

rsweep* rsweep_new(sweepconf* sc) noexcept {
    RAWSCAN_ASSERT_TEXT(sc != NULL, "sconf != NULL");
    return guarded(static_cast<rsweep*>(nullptr), [&] {
        auto* sweep = new rsweep;
        // The sweep takes its own reference, so the caller keeps the one it had and has to release
        // it separately.
        sweep->config = sweepconf_ref(sc);
        return sweep;
    });
}

void rsweep_delete(rsweep* sweep) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    // A sweep in a scan belongs to the scan until it is ejected.
    RAWSCAN_ASSERT_TEXT(!sweep->node.chained(), "sweep->node.next == DLLIST_EMPTY_NEXT");
    delete sweep;
}

// Makes a deep copy of the rays but shares the configuration through a new reference. The copy
// remembers the same scan without being chained into it, since the node is not copied. Times and
// the earliest index can be taken over as they are because each ray keeps its slot.
rsweep* rsweep_new_copy(const rsweep* sweep) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    return guarded(static_cast<rsweep*>(nullptr), [&] {
        auto copy = std::make_unique<rsweep>();
        copy->config = sweepconf_ref(sweep->config);
        copy->schedule_index = sweep->schedule_index;
        copy->fixed_angle = sweep->fixed_angle;
        copy->earliest = sweep->earliest;
        copy->time = sweep->time;
        copy->start = sweep->start;
        copy->stop = sweep->stop;
        copy->my_scan = sweep->my_scan;
        // All slots start as null, so gaps in the source remain gaps and later rays do not move
        // up. For [r0, null, r2] the copy of r2 is again at index 2.
        copy->rays.resize(sweep->rays.size(), nullptr);
        for (std::size_t i = 0; i < sweep->rays.size(); ++i) {
            const rray* src = sweep->rays[i];
            if (src == nullptr) continue;
            rray* ray = rray_new_copy(src);
            // rray_new_copy reports failure by returning null. Throwing turns that into the same
            // path as a failed allocation, so guarded returns null and the unique_ptr disposes of
            // the partial copy.
            if (ray == nullptr) throw std::bad_alloc();
            ray->index = src->index; // the copy stands in the same slot
            copy->rays[i] = ray;
        }
        return copy.release();
    });
}

// Returns the index of the ray, or -1 if the list is full or cannot grow; in both failures neither
// the list nor the ray has been changed. The ray's time is read here, so it must be set before the
// call, as a later change does not update the sweep's time range.
int rsweep_add_ray(rsweep* sweep, rray* ray) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    if (sweep->rays.size() >= static_cast<std::size_t>(INT_MAX)) return -1;
    const int index = static_cast<int>(sweep->rays.size());
    if (!guarded(false, [&] {
            sweep->rays.push_back(ray); // geometric growth
            return true;
        }))
        return -1;
    // A null ray is allowed and takes up a slot, which keeps the numbering of the rays after it.
    // It has no time, so start, stop and earliest stay as they are.
    if (ray == nullptr) return index;
    rray_set_index(ray, index);
    const timeval& t = ray->time;
    // A tv_sec of -1 marks a time not yet set. Rays at 10.5, 10.2 and 10.9 s move start from 10.5
    // to 10.2 and earliest from 0 to 1, while stop goes from 10.5 to 10.9. On a tie the ray that
    // arrived first stays the earliest.
    if (sweep->start.tv_sec == -1 || earlier(t, sweep->start)) {
        sweep->start = t;
        sweep->earliest = index;
    }
    if (sweep->stop.tv_sec == -1 || earlier(sweep->stop, t)) sweep->stop = t;
    return index;
}

rray* rsweep_get_ray(const rsweep* sweep, int index) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    // Null means either an index out of range or an empty slot; callers who need to tell them
    // apart compare the index with rsweep_get_ray_count, which counts empty slots too.
    if (index < 0 || static_cast<std::size_t>(index) >= sweep->rays.size()) return nullptr;
    return sweep->rays[static_cast<std::size_t>(index)];
}

std::uint64_t rsweep_get_ray_count(const rsweep* sweep) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    return sweep->rays.size();
}

// First means lowest occupied slot, so it is the first to arrive and not necessarily the one with
// the earliest time. That one is found through rsweep_get_earliest_ray.
rray* rsweep_get_first_ray(const rsweep* sweep) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    for (rray* ray : sweep->rays)
        if (ray != nullptr) return ray;
    return nullptr;
}

int rsweep_get_earliest_ray(const rsweep* sweep) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    return sweep->earliest;
}

struct timeval* rsweep_get_time(const rsweep* sweep, struct timeval* out) noexcept {
    RAWSCAN_ASSERT(sweep != NULL && out != NULL);
    *out = sweep->time;
    return out;
}

struct timeval* rsweep_get_starttime(const rsweep* sweep, struct timeval* out) noexcept {
    RAWSCAN_ASSERT(sweep != NULL && out != NULL);
    *out = sweep->start;
    return out;
}

struct timeval* rsweep_get_stoptime(const rsweep* sweep, struct timeval* out) noexcept {
    RAWSCAN_ASSERT(sweep != NULL && out != NULL);
    *out = sweep->stop;
    return out;
}

int rsweep_set_time(rsweep* sweep, const struct timeval* t) noexcept {
    RAWSCAN_ASSERT(sweep != NULL && t != NULL);
    // This time is kept apart from the start and stop times, which rsweep_add_ray derives from the
    // rays. Setting it changes neither of them.
    sweep->time = *t;
    return 0;
}

double rsweep_get_fixed_angle(const rsweep* sweep) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    return sweep->fixed_angle;
}

int rsweep_set_fixed_angle(rsweep* sweep, double angle) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    sweep->fixed_angle = angle;
    return 0;
}

int rsweep_get_schedule_index(const rsweep* sweep) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    return sweep->schedule_index;
}

int rsweep_set_schedule_index(rsweep* sweep, int index) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    sweep->schedule_index = index;
    return 0;
}

sweepconf* rsweep_get_config(const rsweep* sweep) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    return sweep->config;
}

// Replaces one ray configuration by an equal one, both in the sweep's configuration and in its
// rays. Returns null if old_conf is not held there; the search is by pointer, not by content.
rayconf* rsweep_swap_rayconf(rsweep* sweep, rayconf* new_conf, rayconf* old_conf) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    if (new_conf == old_conf) return new_conf;
    RAWSCAN_ASSERT_TEXT(rayconf_compare(new_conf, old_conf), "rayconf_compare(new_rconf, old_rconf)");
    // The list is that of the configuration itself and not a private copy, so other sweeps
    // standing on the same configuration see the new entry, while only this sweep's rays are
    // switched below.
    std::vector<rayconf*>& slots = sweep->config->rayconfs;
    std::size_t slot = 0;
    while (slot < slots.size() && slots[slot] != old_conf) ++slot;
    if (slot == slots.size()) return nullptr;
    // The slot's reference moves with it: one is taken on new_conf and the one held on old_conf is
    // given back. The position in the list stays the same, so iteration order is preserved.
    slots[slot] = rayconf_ref(new_conf);
    rayconf_unref(old_conf);
    for (rray* ray : sweep->rays)
        if (ray != nullptr) rray_swap_config(ray, new_conf, old_conf);
    return new_conf;
}

// Moves the sweep to an equal configuration so that the two can share one object. old_conf must be
// the sweep's current configuration, otherwise null is returned and nothing changes.
sweepconf* rsweep_swap_config(rsweep* sweep, sweepconf* new_conf, sweepconf* old_conf) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    if (old_conf != sweep->config) return nullptr;
    if (new_conf == old_conf) return new_conf;
    RAWSCAN_ASSERT_TEXT(sweepconf_compare(new_conf, old_conf), "sweepconf_compare(new, old)");
    // The sweep still stands on old_conf here, so old_conf's slots receive
    // new_conf's ray configurations and the rays follow.
    for (rayconf* r : new_conf->rayconfs) {
        // The comparison made before the loop is what guarantees a match for each r. If the match
        // is r itself, because both configurations already share it, the swap returns at once.
        rayconf* ray_conf2 = first_equal(old_conf, r);
        RAWSCAN_ASSERT(ray_conf2 != NULL);
        rsweep_swap_rayconf(sweep, r, ray_conf2);
    }
    // The new reference is taken and the pointer switched before the old reference is dropped.
    // Dropping it may delete old_conf, and the sweep must not point to it at that moment.
    sweepconf_ref(new_conf);
    sweep->config = new_conf;
    sweepconf_unref(old_conf);
    return new_conf;
}

rawscan* rsweep_get_my_scan(const rsweep* sweep) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    return sweep->my_scan;
}

int rsweep_set_my_scan(rsweep* sweep, rawscan* scan) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    // Only the pointer is stored and no reference to the scan is taken. With a null scan the rays
    // keep the positions they had.
    sweep->my_scan = scan;
    if (scan == nullptr) return 0;
    // Existing rays are switched to the scan's position as well, so that rays and scan agree on
    // it. Empty slots are skipped.
    rposition* pos = rawscan_get_position(scan);
    for (rray* ray : sweep->rays)
        if (ray != nullptr) rray_set_position(ray, pos, -1);
    return 0;
}

rposition* rsweep_get_position(const rsweep* sweep) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    // The first ray's position takes precedence, even if it is null, and the scan is asked only
    // when the sweep has no rays. Without rays or scan the result is null.
    if (const rray* ray = rsweep_get_first_ray(sweep); ray != nullptr) return ray->position;
    return sweep->my_scan != nullptr ? rawscan_get_position(sweep->my_scan) : nullptr;
}

dllist_node* rsweep_get_node(rsweep* sweep) noexcept {
    RAWSCAN_ASSERT_TEXT(sweep != NULL, "sweep");
    return &sweep->node.node;
}

rsweep* rsweep_from_node(dllist_node* node) noexcept {
    RAWSCAN_ASSERT(node != NULL);
    // Undoes rsweep_get_node and accepts no other nodes: those of ray or sweep configurations
    // belong to links of a different type.
    return zarn::rawscan::detail::Link<rsweep>::from(node)->owner;
}

} // extern "C"
