// The scan object: texts, position, time stamp, attributes, and the chains
// of its distinct sweep configurations, ray configurations and sweeps.
// Adding a sweep moves it onto equal configurations the scan already holds.
// "Equal" means equal in both orders of comparison: the attribute rules
// (units, and in librawscan_vesk the missing count check) are one-way, and
// only a two-way equality keeps the swaps' preconditions and the scan's
// invariants, whatever order the configurations come in:
//   - every sweep's configuration is chained in the scan;
//   - every ray configuration of a chained sweep configuration is chained;
//   - no two chained sweep (or ray) configurations are equal.
// A configuration chained into another scan is never chained a second time
// (a link lives in the object); an equal copy takes its place.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "model/attributes.hpp"
#include "detail/checks.hpp"
#include "model/objects.hpp"

namespace detail = zarn::rawscan::detail;
using detail::guarded;

// The destructor releases only the attributes and the position, so the three chains have to be
// emptied first. rawscan_delete does that; a plain delete is enough only for a scan that never
// chained anything.
struct rawscan {
    rposition* position = nullptr;
    detail::Text name, info, site_name, site_info;
    timeval stamp{0, 0};
    // Starts null. The attribute calls below hand this pointer to their detail helpers as it
    // stands, null included.
    cfgset* attributes = nullptr;
    // The counts are kept by hand beside the chains: each append to a chain goes with an increment
    // of its count, and ejecting a sweep decrements sweep_count.
    std::uint64_t rayconf_count = 0;
    detail::Chain<rayconf> rayconfs;
    std::uint64_t sweepconf_count = 0;
    detail::Chain<sweepconf> sweepconfs;
    // Set by the caller alone; adding or ejecting sweeps does not change it.
    std::uint64_t scheduled = 0;
    std::uint64_t sweep_count = 0;
    detail::Chain<rsweep> sweeps;

    rawscan() = default;
    ~rawscan() {
        cfgset_delete(attributes);
        rposition_unref(position);
    }
    // A member-wise copy would release the same position reference and delete the same attributes
    // twice. rawscan_new_copy builds a separate object instead.
    rawscan(const rawscan&) = delete;
    rawscan& operator=(const rawscan&) = delete;
};

namespace {

constexpr double kRadiansToDegrees = 57.29577951308232;
// The bound itself is excluded: a request for 1.5 finds a sweep at 1.45 but not one at 1.7.
constexpr double kEjectAngleTolerance = 0.1; // degrees

bool equal_both_ways(const rayconf* a, const rayconf* b) noexcept {
    return rayconf_compare(a, b) && rayconf_compare(b, a);
}

bool equal_both_ways(const sweepconf* a, const sweepconf* b) noexcept {
    return sweepconf_compare(a, b) && sweepconf_compare(b, a);
}

// Chained into a scan other than this one.
template <class T>
bool chained_elsewhere(const T* object, const detail::Chain<T>& chain) noexcept {
    // An object in no chain gives false, so the scan can append the object itself rather than a
    // copy.
    return object->node.chained() && !chain.holds(object);
}

// The ray configuration of s that stands in for x when a sweep moves from
// x's sweep configuration onto s: the first equal both ways, else the first
// that x equals (there is one when the sweep configurations are equal).
rayconf* stand_in(const sweepconf* s, const rayconf* x) noexcept {
    // The two-way pass runs over all slots before any one-way match is accepted. If x equals slot
    // 0 one way only and slot 2 both ways, slot 2 is chosen.
    for (rayconf* y : s->rayconfs)
        if (equal_both_ways(x, y)) return y;
    for (rayconf* y : s->rayconfs)
        if (rayconf_compare(x, y)) return y;
    return nullptr;
}

// Moves the sweep and its rays onto the chained configuration s, equal to
// the sweep's own.
void move_onto(rsweep* sweep, sweepconf* s) noexcept {
    const std::vector<rayconf*>& from = sweep->config->rayconfs;
    // The callback translates each old ray configuration through stand_in. A pointer that is not
    // among the old configuration's slots yields null.
    detail::move_sweep(sweep, s, [&](const rayconf* rc) -> rayconf* {
        for (const rayconf* x : from)
            if (x == rc) return stand_in(s, x);
        return nullptr;
    });
}

// What becomes of one ray configuration slot of a sweep's configuration
// that the scan does not hold yet.
struct SlotPlan {
    rayconf* from = nullptr;   // the slot's configuration
    rayconf* target = nullptr; // what the slot and its rays use afterwards
    bool clone = false;        // target is to be an equal copy of from
};

// Decides, without changing anything, which chained ray configuration each
// slot takes, and which ones the scan must chain (in order; a copy where
// the slot's own is chained into another scan).
std::vector<SlotPlan> plan_slots(const rawscan* scan, const sweepconf* c,
                                 std::vector<std::size_t>& to_chain) {
    std::vector<SlotPlan> plan(c->rayconfs.size());
    for (std::size_t k = 0; k < plan.size(); ++k) {
        rayconf* r = c->rayconfs[k];
        plan[k].from = r;
        // The scan already chains this very object, so the slot stays as it is and nothing is
        // added to to_chain.
        if (scan->rayconfs.holds(r)) {
            plan[k].target = r;
            continue;
        }
        // Stops at the first match. One is enough, because no two chained ray configurations are
        // equal.
        for (rayconf* q = scan->rayconfs.first(); q != nullptr && plan[k].target == nullptr;
             q = detail::Chain<rayconf>::after(q->node))
            if (equal_both_ways(r, q)) plan[k].target = q;
        // Slots decided before this one chain their configurations first.
        for (std::size_t j : to_chain) {
            // Also ends the search at once when the scan's own chain has already supplied a
            // target.
            if (plan[k].target != nullptr) break;
            // The pointer test comes first, so one configuration used in two slots is recognised
            // without comparing its contents.
            if (plan[j].from == r || equal_both_ways(r, plan[j].from)) {
                // Takes over the earlier slot's decision, then restores this slot's own source.
                // With slots A, A, B, where A is chained in another scan and B is new, to_chain
                // becomes 0, 2. Slot 1 shares slot 0's target with clone off, so A is copied once
                // only.
                plan[k] = plan[j];
                plan[k].from = r;
                plan[k].clone = false;
            }
        }
        if (plan[k].target != nullptr) continue;
        // Nothing equal was found, so this configuration joins the scan. Until add_sweep makes the
        // copy, target still names the original even when clone is set.
        plan[k].target = r;
        plan[k].clone = chained_elsewhere(r, scan->rayconfs);
        to_chain.push_back(k);
    }
    return plan;
}

// Owns the first reference of configurations made here until a scan takes it.
template <class T, void (*Unref)(T*) noexcept>
struct Refs {
    std::vector<T*> held;
    Refs() = default;
    // Two holders of the same pointers would each drop the reference, releasing it twice.
    Refs(const Refs&) = delete;
    Refs& operator=(const Refs&) = delete;
    // Runs on success as well as on failure. After success the scan has taken its own reference,
    // so the object survives this release; after an exception this gives up the reference that
    // creation returned.
    ~Refs() {
        for (T* x : held) Unref(x);
    }
};
using RayconfRefs = Refs<rayconf, rayconf_unref>;

// Settles the sweep's configuration only; the caller chains the sweep afterwards. Either an equal
// chained configuration is reused, or the sweep's own one (or a copy) is chained together with the
// ray configurations it needs. Running out of memory leaves by exception, before the sweep or the
// scan has been touched.
rsweep* add_sweep(rawscan* scan, rsweep* sweep) {
    sweepconf* c = sweep->config;
    for (sweepconf* s = scan->sweepconfs.first(); s != nullptr;
         s = detail::Chain<sweepconf>::after(s->node)) {
        // The sweep already uses a chained configuration, so its rays need no move.
        if (s == c) return sweep;
        if (equal_both_ways(c, s)) {
            move_onto(sweep, s);
            return sweep;
        }
    }

    // Every allocation comes first, so that running out of memory changes
    // nothing.
    std::vector<std::size_t> to_chain;
    std::vector<SlotPlan> plan = plan_slots(scan, c, to_chain);
    RayconfRefs clones;
    // Reserving first means push_back cannot throw after clone_rayconf has returned, which would
    // leave the new object without an owner.
    clones.held.reserve(to_chain.size());
    for (std::size_t k : to_chain) {
        if (!plan[k].clone) continue;
        const rayconf* original = plan[k].target;
        // Every slot that shares the original is redirected, not just slot k. In the A, A, B
        // example both slots 0 and 1 now point at the one copy of A.
        clones.held.push_back(detail::clone_rayconf(original));
        // No slot keeps a configuration that another scan chains.
        for (SlotPlan& p : plan)
            if (p.target == original) p.target = clones.held.back();
    }
    // Kept in slot order, since clone_sweepconf takes this list as the ray configurations of the
    // copy.
    std::vector<rayconf*> targets;
    targets.reserve(plan.size());
    for (const SlotPlan& p : plan) targets.push_back(p.target);
    sweepconf* own = nullptr; // the copy that replaces a configuration chained elsewhere
    if (chained_elsewhere(c, scan->sweepconfs)) own = detail::clone_sweepconf(c, targets);

    // From here on nothing fails.
    const auto target_of = [&](const rayconf* rc) -> rayconf* {
        // The first match will do: slots with the same source were given the same target.
        for (const SlotPlan& p : plan)
            if (p.from == rc) return p.target;
        return nullptr;
    };
    if (own != nullptr) {
        // The copy was built with the planned targets in its slots, so only the sweep and its rays
        // move here. The slot rewriting in the other branch is not needed.
        detail::move_sweep(sweep, own, target_of);
        sweepconf_unref(own); // the sweep holds it now, and the scan will
        c = own;
    } else {
        // The configuration object stays the same, but its rays may have to change to the planned
        // targets. They are moved first, and the slots are rewritten afterwards.
        detail::move_sweep(sweep, c, target_of);
        for (std::size_t k = 0; k < plan.size(); ++k) {
            if (c->rayconfs[k] == plan[k].target) continue;
            // The slot owns a reference, so the new target is counted before the old configuration
            // is given up.
            c->rayconfs[k] = rayconf_ref(plan[k].target);
            rayconf_unref(plan[k].from);
        }
    }
    // Each chained ray configuration carries one reference for the scan, which rawscan_delete
    // drops after unlinking it. Only slots in to_chain are appended; the others use a
    // configuration that is chained already or is chained by this loop.
    for (std::size_t k : to_chain) {
        rayconf* rc = plan[k].target;
        scan->rayconfs.append(rc->node);
        ++scan->rayconf_count;
        rayconf_ref(rc);
    }
    scan->sweepconfs.append(c->node);
    ++scan->sweepconf_count;
    // This is the scan's own reference, apart from the sweep's, so the configuration stays chained
    // even after its sweeps are ejected.
    sweepconf_ref(c);
    return sweep;
}

// Must follow a successful add_sweep, so that the sweep's configuration is already in the chain.
// From here on the scan owns the sweep, and rawscan_delete deletes it.
void chain_sweep(rawscan* scan, rsweep* sweep) noexcept {
    scan->sweeps.append(sweep->node);
    ++scan->sweep_count;
    rsweep_set_my_scan(sweep, scan);
}

// The caller gets the sweep back and is responsible for it again. The configurations stay chained
// and their counts unchanged, so a later equal sweep can reuse them. The sweep's my_scan is left
// as it is.
rsweep* eject(rawscan* scan, rsweep* sweep) noexcept {
    detail::Chain<rsweep>::unlink(sweep->node);
    --scan->sweep_count;
    return sweep;
}

// A text that was never set reads as empty. strncpy fills the rest of dst with zeros when the text
// is shorter than n. dst may be null only when n is 0.
char* get_text(const detail::Text& text, char* dst, std::size_t n) noexcept {
    RAWSCAN_ASSERT(dst != NULL || n == 0);
    if (n > 0) std::strncpy(dst, text != nullptr ? text.get() : "", n);
    return dst;
}

// Returns 0 on success and 1 on a null value or a failed copy. The copy is complete before it is
// assigned, so a failure keeps the old text.
int set_text(detail::Text& text, const char* value) noexcept {
    if (value == nullptr) return 1;
    return guarded(1, [&] {
        text = detail::copy_text(value);
        return 0;
    });
}

// Both microsecond parts are expected in 0..999999; their sum is then below 2000000 and one carry
// suffices. Going back half a second is written as -1 s and 500000 us: 10 s 700000 us becomes 9 s
// 1200000 us, then 10 s 200000 us.
void add_time(timeval& t, const timeval& shift) noexcept {
    t.tv_sec += shift.tv_sec;
    t.tv_usec += shift.tv_usec;
    if (t.tv_usec > 999999) {
        t.tv_sec += 1;
        t.tv_usec -= 1000000;
    }
}

// "%F %T" of the seconds in UTC; the bare number when the calendar has none.
std::string date_text(time_t seconds) {
    std::tm tm{};
    char buf[64];
    // gmtime_r returns null when the year does not fit its field, and strftime returns 0 when the
    // text does not fit. Either way the buffer is written afresh with the plain number.
    if (gmtime_r(&seconds, &tm) == nullptr || std::strftime(buf, sizeof buf, "%F %T", &tm) == 0)
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(seconds));
    return buf;
}

// printf's "%g" in the "C" locale, whatever the process locale is.
std::string g_text(double v) {
    char buf[64];
    // Six significant digits, so 12.3456789 gives 12.3457 and 123456789 gives 1.23457e+08. The
    // longest such result is far shorter than 64 characters. to_chars writes no terminator, hence
    // the string is built from the end pointer.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

// Leaves the line open: the brief dump ends it at once, the verbose dump continues it.
// Microseconds are cut to milliseconds, not rounded, so 1999 prints as 001.
void dump_date_line(const rawscan* scan, std::FILE* file) {
    const std::string date = date_text(scan->stamp.tv_sec);
    std::fprintf(file, "Ing. file: date %s:%03d UTC;", date.c_str(),
                 static_cast<int>(scan->stamp.tv_usec / 1000));
}

// Prints one line per ray, with angles converted from radians to degrees and the time to whole
// seconds. The data types come from the ray's configuration, not from the ray itself.
void dump_ray(std::FILE* file, int sweep, int slot, const rray* ray) {
    const std::string date = date_text(ray->time.tv_sec);
    std::fprintf(file, "Ray %d:%d: az %s:%s, el %s:%s, %s, data types: { ", sweep, slot,
                 g_text(ray->azimuth.start * kRadiansToDegrees).c_str(),
                 g_text(ray->azimuth.end * kRadiansToDegrees).c_str(),
                 g_text(ray->elevation.start * kRadiansToDegrees).c_str(),
                 g_text(ray->elevation.end * kRadiansToDegrees).c_str(), date.c_str());
    const rayconf* conf = ray->config;
    for (std::size_t m = 0; m < conf->moment.size(); ++m) {
        const rmoment& moment = conf->moment[m];
        // The separator goes before each entry but the first. Any format other than BITS_8 is
        // shown as 16 bits.
        std::fprintf(file, "%s%d(%d bits)", m > 0 ? ", " : "", moment.type,
                     moment.scale.bin_format == BITS_8 ? 8 : 16);
    }
    std::fputs("}\n", file);
}

} // namespace

extern "C" {

// Returns a scan with no sweeps and a zero time stamp, or null on failure. The fixed argument is
// used only when moving is 0.
rawscan* rawscan_new(const char* name, const char* info, const char* site_name, const char* site_info,
                     int moving, const rposition_fixed* fixed) noexcept {
    return guarded(static_cast<rawscan*>(nullptr), [&] {
        auto scan = std::make_unique<rawscan>();
        scan->name = detail::copy_text(name);
        scan->info = detail::copy_text(info);
        scan->site_name = detail::copy_text(site_name);
        scan->site_info = detail::copy_text(site_info);
        scan->position = moving != 0 ? rposition_new_moving() : rposition_new_fixed(fixed);
        // Turns a null position into the same failure path as a failed allocation; the unique_ptr
        // then frees the half-built scan.
        if (scan->position == nullptr) throw std::bad_alloc();
        return scan.release();
    });
}

// Returns 1 for null and 0 otherwise. Sweeps still chained are deleted too, so a caller who wants
// to keep one must eject it first.
int rawscan_delete(rawscan* scan) noexcept {
    if (scan == nullptr) return 1;
    // Configurations are unchained before their references go; the sweeps,
    // which hold references of their own, go last.
    while (sweepconf* sc = scan->sweepconfs.first()) {
        detail::Chain<sweepconf>::unlink(sc->node);
        sweepconf_unref(sc);
    }
    while (rayconf* rc = scan->rayconfs.first()) {
        detail::Chain<rayconf>::unlink(rc->node);
        rayconf_unref(rc);
    }
    while (rsweep* sweep = scan->sweeps.first()) {
        detail::Chain<rsweep>::unlink(sweep->node);
        rsweep_delete(sweep);
    }
    delete scan;
    return 0;
}

// Builds a new scan with copied texts and sweeps that share no configuration with the source.
// Returns null if any step fails, after releasing what was built so far.
rawscan* rawscan_new_copy(const rawscan* scan) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return guarded(static_cast<rawscan*>(nullptr), [&] {
        const bool moving = scan->position->kind != 0;
        // rawscan_delete serves as the deleter because the copy may already hold sweeps and
        // configurations when a later step throws. A moving source starts with a placeholder fixed
        // position, which the next step replaces with the shared one.
        std::unique_ptr<rawscan, int (*)(rawscan*) noexcept> copy(
            rawscan_new(scan->name.get(), scan->info.get(), scan->site_name.get(), scan->site_info.get(), 0,
                        moving ? nullptr : &scan->position->fixed),
            &rawscan_delete);
        if (copy == nullptr) throw std::bad_alloc();
        if (moving) rawscan_set_position(copy.get(), scan->position); // positions never change: share it

        // The copy's own configurations, one per configuration of the source.
        std::vector<std::pair<const rayconf*, rayconf*>> rayconf_copies;
        std::vector<std::pair<const sweepconf*, sweepconf*>> sweepconf_copies;
        RayconfRefs rayconf_refs;
        Refs<sweepconf, sweepconf_unref> sweepconf_refs;
        const auto copy_of_rayconf = [&](const rayconf* rc) {
            for (auto& [from, to] : rayconf_copies)
                if (from == rc) return to;
            // Same precaution as in add_sweep: the slot for the new reference exists before the
            // clone does, so the clone has an owner even if recording the pair throws.
            rayconf_refs.held.reserve(rayconf_refs.held.size() + 1);
            rayconf* to = detail::clone_rayconf(rc);
            rayconf_refs.held.push_back(to);
            rayconf_copies.emplace_back(rc, to);
            return to;
        };
        const auto copy_of_sweepconf = [&](const sweepconf* sc) {
            for (auto& [from, to] : sweepconf_copies)
                if (from == sc) return to;
            std::vector<rayconf*> slots;
            // Ray configurations are copied first, so the new sweep configuration refers to copies
            // and never to the source's objects. One that appears in several slots or sweep
            // configurations is copied once.
            for (const rayconf* rc : sc->rayconfs) slots.push_back(copy_of_rayconf(rc));
            sweepconf_refs.held.reserve(sweepconf_refs.held.size() + 1);
            sweepconf* to = detail::clone_sweepconf(sc, slots);
            sweepconf_refs.held.push_back(to);
            sweepconf_copies.emplace_back(sc, to);
            return to;
        };

        for (const rsweep* w = scan->sweeps.first(); w != nullptr;
             w = detail::Chain<rsweep>::after(w->node)) {
            sweepconf* own = copy_of_sweepconf(w->config);
            rsweep* cp = rsweep_new_copy(w);
            if (cp == nullptr) throw std::bad_alloc();
            // Moves the copied sweep and its rays onto the new configurations before it is added,
            // so that no configuration of the source scan is left in use. The map already holds
            // the needed ray configurations, because copy_of_sweepconf ran first.
            detail::move_sweep(cp, own, [&](const rayconf* rc) -> rayconf* {
                for (auto& [from, to] : rayconf_copies)
                    if (from == rc) return to;
                return nullptr;
            });
            if (rawscan_add_sweep(copy.get(), cp) == nullptr) {
                // A sweep that could not be added is not in the chain, so deleting the copy would
                // not reach it.
                rsweep_delete(cp);
                throw std::bad_alloc();
            }
        }
        return copy.release();
    });
}

char* rawscan_get_name(const rawscan* scan, char* dst, std::size_t n) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return get_text(scan->name, dst, n);
}

int rawscan_set_name(rawscan* scan, const char* text) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return set_text(scan->name, text);
}

char* rawscan_get_info(const rawscan* scan, char* dst, std::size_t n) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return get_text(scan->info, dst, n);
}

int rawscan_set_info(rawscan* scan, const char* text) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return set_text(scan->info, text);
}

char* rawscan_get_site_name(const rawscan* scan, char* dst, std::size_t n) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return get_text(scan->site_name, dst, n);
}

int rawscan_set_site_name(rawscan* scan, const char* text) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return set_text(scan->site_name, text);
}

char* rawscan_get_site_info(const rawscan* scan, char* dst, std::size_t n) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return get_text(scan->site_info, dst, n);
}

int rawscan_set_site_info(rawscan* scan, const char* text) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return set_text(scan->site_info, text);
}

std::uint64_t rawscan_get_scheduled_sweeps(const rawscan* scan) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return scan->scheduled;
}

int rawscan_set_scheduled_sweeps(rawscan* scan, int n) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    // A negative number wraps around: -1 is stored as 18446744073709551615.
    scan->scheduled = static_cast<std::uint64_t>(static_cast<std::int64_t>(n));
    return 0;
}

std::uint64_t rawscan_get_sweeps_count(const rawscan* scan) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return scan->sweep_count;
}

std::uint64_t rawscan_get_sweepconf_count(const rawscan* scan) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return scan->sweepconf_count;
}

std::uint64_t rawscan_get_rayconf_count(const rawscan* scan) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return scan->rayconf_count;
}

// No reference is taken for the caller. One who needs the position after the scan is deleted or
// given another must take a reference with rposition_ref.
rposition* rawscan_get_position(const rawscan* scan) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return scan->position;
}

int rawscan_set_position(rawscan* scan, rposition* pos) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    if (pos == nullptr) return -1;
    // Taken before the old one is released, so setting the position the scan already has cannot
    // drop its last reference. The caller's own reference is left alone.
    rposition_ref(pos);
    rposition_unref(scan->position);
    scan->position = pos;
    return 0;
}

struct timeval* rawscan_get_time_stamp(const rawscan* scan, struct timeval* out) noexcept {
    RAWSCAN_ASSERT(scan != NULL && out != NULL);
    *out = scan->stamp;
    return out;
}

int rawscan_set_time_stamp(rawscan* scan, const struct timeval* t) noexcept {
    RAWSCAN_ASSERT(scan != NULL && t != NULL);
    scan->stamp = *t;
    return 0;
}

// Moves the scan, its sweeps and their rays by the same amount, so the intervals between them are
// kept. Ray slots may be empty and are skipped.
int rawscan_shift_time_stamp(rawscan* scan, const struct timeval* shift) noexcept {
    RAWSCAN_ASSERT(scan != NULL && shift != NULL);
    add_time(scan->stamp, *shift);
    for (rsweep* sweep = scan->sweeps.first(); sweep != nullptr;
         sweep = detail::Chain<rsweep>::after(sweep->node)) {
        add_time(sweep->time, *shift);
        for (rray* ray : sweep->rays)
            if (ray != nullptr) add_time(ray->time, *shift);
    }
    return 0;
}

// The five add functions differ only in the cfgset call inside the lambda; detail::attribute_add
// supplies the set and its result is passed on.
int rawscan_add_int(rawscan* scan, const char* name, int value) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return detail::attribute_add(scan->attributes, [&](cfgset* s) { return cfgset_add_int(s, name, value); });
}

int rawscan_add_u64(rawscan* scan, const char* name, std::uint64_t value) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return detail::attribute_add(scan->attributes,
                                 [&](cfgset* s) { return cfgset_add_uint64(s, name, value); });
}

int rawscan_add_double(rawscan* scan, const char* name, double value) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return detail::attribute_add(scan->attributes,
                                 [&](cfgset* s) { return cfgset_add_double(s, name, value); });
}

int rawscan_add_string(rawscan* scan, const char* name, const char* text) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return detail::attribute_add(scan->attributes,
                                 [&](cfgset* s) { return cfgset_add_string(s, name, text); });
}

int rawscan_add_buf(rawscan* scan, const char* name, const void* bytes, std::size_t n) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return detail::attribute_add(scan->attributes,
                                 [&](cfgset* s) { return cfgset_add_buf(s, name, bytes, n); });
}

int rawscan_is_defined(const rawscan* scan, const char* name) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return detail::attribute_is_defined(scan->attributes, name);
}

int rawscan_get_int(const rawscan* scan, const char* name) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return detail::attribute_get_int(scan->attributes, name);
}

std::uint64_t rawscan_get_u64(const rawscan* scan, const char* name) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return detail::attribute_get_u64(scan->attributes, name);
}

double rawscan_get_double(const rawscan* scan, const char* name) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return detail::attribute_get_double(scan->attributes, name);
}

char* rawscan_get_string(const rawscan* scan, const char* name, char* dst, std::size_t n) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return detail::attribute_get_string(scan->attributes, name, dst, n);
}

void* rawscan_get_buf(const rawscan* scan, const char* name, void* dst, std::size_t* len) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    return detail::attribute_get_buf(scan->attributes, name, dst, len);
}

// Null starts the walk, and null comes back after the last sweep or for a sweep of another scan. A
// loop that ejects sweeps has to fetch the next one beforehand, since ejecting unlinks the node.
rsweep* rawscan_get_next_sweep(const rawscan* scan, const rsweep* sweep) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    if (sweep == nullptr) return scan->sweeps.first();
    if (sweep->my_scan != scan) return nullptr;
    return detail::Chain<rsweep>::after(sweep->node);
}

sweepconf* rawscan_get_next_sweepconf(const rawscan* scan, const sweepconf* sc) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    if (sc == nullptr) return scan->sweepconfs.first();
    // A configuration outside this chain ends the walk with null, so the caller is not led into
    // another scan's chain.
    return scan->sweepconfs.holds(sc) ? detail::Chain<sweepconf>::after(sc->node) : nullptr;
}

rayconf* rawscan_get_next_rayconf(const rawscan* scan, const rayconf* rc) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    if (rc == nullptr) return scan->rayconfs.first();
    return scan->rayconfs.holds(rc) ? detail::Chain<rayconf>::after(rc->node) : nullptr;
}

// On success the scan owns the sweep; on failure null is returned and the sweep still belongs to
// the caller. A sweep that sits in a scan has to be ejected before it can be added again.
rsweep* rawscan_add_sweep(rawscan* scan, rsweep* sweep) noexcept {
    RAWSCAN_ASSERT(scan != NULL);
    RAWSCAN_ASSERT(sweep != NULL);
    RAWSCAN_ASSERT_TEXT(!sweep->node.chained(), "sweep->node.next == DLLIST_EMPTY_NEXT");
    rsweep* added = guarded(static_cast<rsweep*>(nullptr), [&] { return add_sweep(scan, sweep); });
    if (added != nullptr) chain_sweep(scan, sweep);
    return added;
}

rsweep* rawscan_eject_sweep(rawscan* scan, rsweep* sweep) noexcept {
    if (scan == nullptr || sweep == nullptr || sweep->my_scan != scan) return nullptr;
    // my_scan alone does not prove membership, because eject leaves it set; the chain itself is
    // asked as well. A sweep ejected before gives null here.
    return scan->sweeps.holds(sweep) ? eject(scan, sweep) : nullptr;
}

// Takes the first sweep in chain order whose schedule_index matches, which need not be its place
// in the chain. Returning at once also avoids stepping on from an unlinked node.
rsweep* rawscan_eject_sweep_n(rawscan* scan, int index) noexcept {
    if (scan == nullptr) return nullptr;
    for (rsweep* s = scan->sweeps.first(); s != nullptr; s = detail::Chain<rsweep>::after(s->node))
        if (s->schedule_index == index) return eject(scan, s);
    return nullptr;
}

rsweep* rawscan_eject_sweep_a(rawscan* scan, double degrees) noexcept {
    if (scan == nullptr) return nullptr;
    for (rsweep* s = scan->sweeps.first(); s != nullptr; s = detail::Chain<rsweep>::after(s->node))
        if (std::fabs(s->fixed_angle * 180.0 / std::numbers::pi - degrees) < kEjectAngleTolerance)
            return eject(scan, s);
    return nullptr;
}

int rawscan_dump_brief(const rawscan* scan, std::FILE* file) noexcept {
    RAWSCAN_ASSERT(scan != NULL && file != NULL);
    return guarded(0, [&] {
        dump_date_line(scan, file);
        std::fputc('\n', file);
        return 0;
    });
}

// Returns 0 even when building the text fails, as the other dumps do. At most 16 characters of the
// name and 80 of the info are printed; counts of 0 and 1 both read "sweep".
int rawscan_dump_verbose(const rawscan* scan, std::FILE* file) noexcept {
    RAWSCAN_ASSERT(scan != NULL && file != NULL);
    return guarded(0, [&] {
        dump_date_line(scan, file);
        const int count = static_cast<int>(scan->sweep_count);
        std::fprintf(file, " task: %.16s; task info: %.80s; %d sweep%s\n", scan->name ? scan->name.get() : "",
                     scan->info ? scan->info.get() : "", count, count >= 2 ? "s" : "");
        return 0;
    });
}

int rawscan_dump_timestamps(const rawscan* scan, std::FILE* file) noexcept {
    RAWSCAN_ASSERT(scan != NULL && file != NULL);
    return guarded(0, [&] {
        int k = 0;
        // Sweeps are numbered by their place in the chain, from 0, and rays by their slot. Empty
        // slots print nothing but keep their number: with slots 0 and 2 filled, the second sweep
        // gives 1:0 and 1:2.
        for (const rsweep* s = scan->sweeps.first(); s != nullptr;
             s = detail::Chain<rsweep>::after(s->node), ++k)
            for (std::size_t i = 0; i < s->rays.size(); ++i)
                if (s->rays[i] != nullptr) dump_ray(file, k, static_cast<int>(i), s->rays[i]);
        return 0;
    });
}

} // extern "C"
