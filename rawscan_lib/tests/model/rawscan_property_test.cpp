// Random sequences of sweeps added to scans, with equal, unequal, one-way
// equal and shared configurations, sweeps copied from another scan and
// ejected ones moved on; after every step the scans' invariants hold, and
// copying, ejecting and deleting in any order leave the other scans intact
// (the sanitizers see every release).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "scan_test_support.hpp"

namespace {

using namespace rawscantest;

// T appears only in the return type, so callers name it, while Next is deduced. Passing nullptr
// asks for the first element and passing an element asks for its successor, so the chain must not
// change during the walk.
template <class T, class Next>
std::vector<T*> walk(const rawscan* scan, Next next) {
    std::vector<T*> all;
    for (T* x = next(scan, nullptr); x != nullptr; x = next(scan, x)) all.push_back(x);
    return all;
}

bool contains(const std::vector<rayconf*>& v, const rayconf* x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// The list is read afresh for each use, because adding a sweep to a scan can replace a slot's ray
// configuration with an equal one that the scan already chains.
std::vector<rayconf*> slots_of(const sweepconf* sc) {
    std::vector<rayconf*> slots;
    for (rayconf* r = sweepconf_get_next_rayconf(sc, nullptr); r != nullptr;
         r = sweepconf_get_next_rayconf(sc, r))
        slots.push_back(r);
    return slots;
}

// The ASSERT macros need a void function and return from this one only. A caller that must stop
// has to test HasFatalFailure() itself.
void expect_invariants(const rawscan* scan) {
    const auto sweeps = walk<rsweep>(scan, rawscan_get_next_sweep);
    const auto sweepconfs = walk<sweepconf>(scan, rawscan_get_next_sweepconf);
    const auto rayconfs = walk<rayconf>(scan, rawscan_get_next_rayconf);
    // Comparing the walked length with the stored count catches a chain and its counter drifting
    // apart.
    ASSERT_EQ(sweeps.size(), rawscan_get_sweeps_count(scan));
    ASSERT_EQ(sweepconfs.size(), rawscan_get_sweepconf_count(scan));
    ASSERT_EQ(rayconfs.size(), rawscan_get_rayconf_count(scan));
    RayData values;
    for (const rsweep* s : sweeps) {
        sweepconf* sc = rsweep_get_config(s);
        // The search is by pointer, not by equality: a sweep left on an equal configuration that
        // the scan does not chain would fail here.
        ASSERT_NE(std::find(sweepconfs.begin(), sweepconfs.end(), sc), sweepconfs.end())
            << "sweep configuration";
        ASSERT_EQ(rsweep_get_my_scan(s), scan);
        const std::vector<rayconf*> slots = slots_of(sc);
        // The ray count includes empty slots, so the index runs over them and null rays are
        // skipped.
        for (int i = 0; i < static_cast<int>(rsweep_get_ray_count(s)); ++i) {
            const rray* ray = rsweep_get_ray(s, i);
            if (ray == nullptr) continue;
            ASSERT_TRUE(contains(slots, rray_get_config(ray))) << "ray configuration of a ray";
            ASSERT_EQ(rray_get_position(ray), rawscan_get_position(scan));
            ASSERT_NE(rray_get_dat(ray, 0, &values.d), nullptr);
        }
    }
    for (const sweepconf* sc : sweepconfs)
        for (const rayconf* r : slots_of(sc))
            ASSERT_TRUE(contains(rayconfs, r)) << "ray configuration of a sweep";
    // Each unordered pair is visited once; three configurations give (0,1), (0,2) and (1,2). A
    // pair fails only when it is equal in both directions, since one-way equal configurations may
    // stand side by side.
    for (std::size_t i = 0; i < sweepconfs.size(); ++i)
        for (std::size_t j = i + 1; j < sweepconfs.size(); ++j)
            ASSERT_FALSE(sweepconf_compare(sweepconfs[i], sweepconfs[j]) &&
                         sweepconf_compare(sweepconfs[j], sweepconfs[i]))
                << "equal sweep configurations " << i << " and " << j;
    for (std::size_t i = 0; i < rayconfs.size(); ++i)
        for (std::size_t j = i + 1; j < rayconfs.size(); ++j)
            ASSERT_FALSE(rayconf_compare(rayconfs[i], rayconfs[j]) &&
                         rayconf_compare(rayconfs[j], rayconfs[i]))
                << "equal ray configurations " << i << " and " << j;
}

// Makes configurations and sweeps from a few variants, so that equal,
// unequal and one-way equal ones (the second build's extra attributes)
// come up often, and keeps earlier objects to share them again.
class Maker {
public:
    // The seed determines every later choice, so with the same standard library a failing seed
    // replays the same sequence.
    explicit Maker(unsigned seed) : random_(seed) {}

    // The caller gets a raw sweep and must add it to a scan or delete it. Rays take their
    // configuration from the sweep's own slots, which expect_invariants later demands.
    rsweep* sweep() {
        sweepconf* sc = chance(3) && !sweepconfs_.empty() ? pick(sweepconfs_).get() : new_sweepconf();
        rsweep* s = rsweep_new(sc);
        const std::vector<rayconf*> slots = slots_of(sc);
        // Zero to three rays, so sweeps without rays come up too.
        const int rays = below(4);
        for (int i = 0; i < rays; ++i) {
            if (chance(5)) {
                rsweep_add_ray(s, nullptr);
                continue;
            }
            // Microseconds stay below 1000000, which keeps the timeval normalized.
            const timeval t = tv(1000 + below(50), below(1000000));
            rsweep_add_ray(s, rray_new(slots[static_cast<std::size_t>(below(static_cast<int>(slots.size())))],
                                       nullptr, nullptr, &t, nullptr, -1));
        }
        // Both values come from five choices and so repeat between sweeps. Schedule indexes 0 to 4
        // match the range that the test later ejects by.
        rsweep_set_fixed_angle(s, 0.01 * below(5));
        rsweep_set_schedule_index(s, below(5));
        return s;
    }

    // n must be at least 1, as the distribution needs a range that is not empty. chance(3) is true
    // when below(3) draws 0, about one time in three.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int one_in) { return below(one_in) == 0; }

private:
    // The pool must not be empty. The reference lasts only until the pool grows, so callers take
    // the raw pointer at once.
    template <class P>
    P& pick(std::vector<P>& pool) {
        return pool[static_cast<std::size_t>(below(static_cast<int>(pool.size())))];
    }

    rayconf* new_rayconf() {
        if (chance(3) && !rayconfs_.empty()) return pick(rayconfs_).get();
        // Two bin counts times three attribute sets make six variants, so separately built
        // duplicates are frequent.
        RayconfPtr rc = rayconf_with(scale8(), 4 + static_cast<std::uint64_t>(below(2)));
        const int attributes = below(3);
        if (attributes >= 1) rayconf_add_int(rc.get(), "k", 1);
        if (attributes == 2) rayconf_add_int(rc.get(), "extra", 2);
        // rc is empty after the move, so the pointer is read back from the pool, which keeps its
        // own hold on the object.
        rayconfs_.push_back(std::move(rc));
        return rayconfs_.back().get();
    }

    sweepconf* new_sweepconf() {
        const sweep_sector sector{0.0, 0.0174533, below(2) == 0 ? 360 : 180};
        SweepconfPtr sc;
        switch (below(3)) {
        case 0:
            sc.reset(sweepconf_new_ppi(&sector));
            break;
        case 1:
            sc.reset(sweepconf_new_rhi(&sector));
            break;
        default:
            sc.reset(sweepconf_new_manual());
            break;
        }
        const int attributes = below(3);
        if (attributes >= 1) sweepconf_add_string(sc.get(), "ZARN Scan Task Name", "T");
        if (attributes == 2) sweepconf_add_int(sc.get(), "extra", 1);
        const int slots = 1 + below(2);
        // Each slot may draw from the pool, so both slots can be given the very same object, and
        // sweep configurations can share ray configurations.
        for (int i = 0; i < slots; ++i) sweepconf_add_rayconf(sc.get(), new_rayconf());
        sweepconfs_.push_back(std::move(sc));
        return sweepconfs_.back().get();
    }

    std::mt19937 random_;
    std::vector<RayconfPtr> rayconfs_;
    std::vector<SweepconfPtr> sweepconfs_;
};

TEST(RawScanProperty, InvariantsHoldAfterEveryAdd) {
    for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Maker make(seed);
        std::vector<ScanPtr> scans;
        scans.emplace_back(rawscan_new("one", nullptr, nullptr, nullptr, 0, nullptr));
        scans.emplace_back(rawscan_new("two", nullptr, nullptr, nullptr, 0, nullptr));
        for (int step = 0; step < 14; ++step) {
            rawscan* to = scans[static_cast<std::size_t>(make.below(2))].get();
            rawscan* other = scans[0].get() == to ? scans[1].get() : scans[0].get();
            rsweep* sweep = nullptr;
            const int how = make.below(6);
            // This is null while the other scan has no sweeps; both special cases then fall
            // through to a freshly made sweep.
            rsweep* source = rawscan_get_next_sweep(other, nullptr);
            if (how == 0 && source != nullptr)
                sweep = rsweep_new_copy(source); // shares the other scan's configuration
            else if (how == 1 && source != nullptr)
                sweep = rawscan_eject_sweep(other, source);
            else
                sweep = make.sweep();
            ASSERT_EQ(rawscan_add_sweep(to, sweep), sweep);
            expect_invariants(to);
            // The other scan is checked as well, because copying or moving its sweep must not
            // disturb its chains.
            expect_invariants(other);
            if (HasFatalFailure()) return;
        }
        scans.emplace_back(rawscan_new_copy(scans[0].get()));
        ASSERT_NE(scans.back(), nullptr);
        expect_invariants(scans.back().get());
        EXPECT_EQ(rawscan_get_sweeps_count(scans.back().get()), rawscan_get_sweeps_count(scans[0].get()));
        // Eject a few, then delete the scans in a random order.
        for (int i = 0; i < 3; ++i) {
            // The index runs from 0 to 2, so the copy made above loses sweeps too.
            rawscan* from = scans[static_cast<std::size_t>(make.below(3))].get();
            // Null when no sweep has that schedule index. Otherwise the sweep lives through the
            // checks below and is deleted at the end of the pass.
            SweepPtr gone(rawscan_eject_sweep_n(from, make.below(5)));
            for (const ScanPtr& s : scans) expect_invariants(s.get());
        }
        while (!scans.empty()) {
            // Erasing an element deletes its scan, and the survivors must still hold up without
            // it.
            scans.erase(scans.begin() + make.below(static_cast<int>(scans.size())));
            for (const ScanPtr& s : scans) expect_invariants(s.get());
            if (HasFatalFailure()) return;
        }
    }
}

} // namespace
