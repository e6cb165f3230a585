// Running out of memory: this program replaces operator new so that a
// chosen allocation fails, and walks that failure through whole operations.
// Every failure must give the documented failure result, change nothing,
// and leak nothing (the leak check runs when each test's process ends).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "scan_test_support.hpp"

namespace {

// Arming and counting are process-wide, with no lock, so the tests must allocate from one thread
// while a failure is armed.
long g_fail_at = -1; // the allocation (counted from arming) that fails; -1 none
long g_count = 0;
bool g_failed = false;

void* allocate(std::size_t n) {
    // The short circuit keeps g_count at rest while nothing is armed. Armed with 2, allocations 0
    // and 1 pass, the third throws, and later ones pass again because g_count has moved beyond 2.
    // So exactly one allocation fails per arming.
    if (g_fail_at >= 0 && g_count++ == g_fail_at) {
        g_failed = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which the next line would take for exhausted memory, so an empty
    // request gets one byte.
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// Fails the k-th allocation made while it lives.
struct FailAt {
    // Restarts the count and clears the flag, so each pass of a loop numbers its allocations from
    // 0 and sees only its own failure.
    explicit FailAt(long k) {
        g_fail_at = k;
        g_count = 0;
        g_failed = false;
    }
    // Disarms only: g_failed keeps its value until the next FailAt, so it may still be read after
    // the scope ends.
    ~FailAt() { g_fail_at = -1; }
    FailAt(const FailAt&) = delete;
    FailAt& operator=(const FailAt&) = delete;
};

} // namespace

// The replacement holds for the whole program, so an armed countdown also counts what the test
// code itself allocates inside the scope.
void* operator new(std::size_t n) {
    return allocate(n);
}
void* operator new[](std::size_t n) {
    return allocate(n);
}
// Turns the thrown bad_alloc into the null result that a nothrow caller checks for; an exception
// leaving this noexcept function would end the program.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    return operator new(n, t);
}
// Memory comes from malloc in allocate, so each form of delete has to end in free.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

using namespace rawscantest;

const sweep_sector kSector{0.0, 0.0174533, 360};

// The local smart pointers drop their references on return, so the sweep has to keep the
// configurations alive by itself. The ray configuration and the sweep configuration each carry an
// attribute, which gives a scan copy attribute sets to duplicate too.
rsweep* new_sweep(std::uint64_t bins) {
    SweepconfPtr sc(sweepconf_new_ppi(&kSector));
    RayconfPtr rc = rayconf_with(scale8(), bins);
    rayconf_add_int(rc.get(), "k", 1);
    sweepconf_add_rayconf(sc.get(), rc.get());
    sweepconf_add_string(sc.get(), "ZARN Scan Task Name", "T");
    rsweep* sweep = rsweep_new(sc.get());
    for (int i = 0; i < 3; ++i) {
        const timeval t = tv(100 + i);
        // The middle of the three calls passes null instead of a ray, so copies of this sweep also
        // meet that case.
        rsweep_add_ray(sweep, i == 1 ? nullptr : rray_new(rc.get(), nullptr, nullptr, &t, nullptr, -1));
    }
    return sweep;
}

// Two sweeps have 4 bins and one has 5. The tests expect three sweeps but only two sweep and two
// ray configurations, since the scan keeps one configuration for equal ones.
ScanPtr source_scan() {
    ScanPtr scan(rawscan_new("T", "info", "site", nullptr, 0, nullptr));
    rawscan_add_sweep(scan.get(), new_sweep(4));
    rawscan_add_sweep(scan.get(), new_sweep(4));
    rawscan_add_sweep(scan.get(), new_sweep(5));
    return scan;
}

TEST(AllocationFailure, SetStringKeepsTheOldText) {
    SetPtr set(cfgset_new(4));
    cfgset_add_string(set.get(), "t", "ab");
    {
        // Fails the first allocation inside the call. The scope ends before the text is read back,
        // so the second set runs with memory available.
        FailAt fail(0);
        EXPECT_EQ(cfgset_set_string(set.get(), "t", "a longer text"), 1);
        EXPECT_TRUE(g_failed);
    }
    char text[16];
    EXPECT_STREQ(cfgset_get_string(set.get(), "t", text, sizeof text), "ab");
    EXPECT_EQ(cfgset_set_string(set.get(), "t", "a longer text"), 0);
    EXPECT_STREQ(cfgset_get_string(set.get(), "t", text, sizeof text), "a longer text");
}

TEST(AllocationFailure, FailedAddsLeaveTheSetAsItWas) {
    SetPtr set(cfgset_new(4));
    cfgset_add_int(set.get(), "i", 1);
    // Null is expected for k = 0, 1 and 2, so adding a string item has to make at least three
    // allocations, and losing any of these must undo the earlier ones.
    for (long k = 0; k < 3; ++k) {
        FailAt fail(k);
        EXPECT_EQ(cfgset_add_string(set.get(), "s", "text"), nullptr) << k;
        EXPECT_EQ(cfgset_get_type(set.get(), "s"), 0);
    }
    // The inner call yields the item i and the outer one must find nothing after it: no half-built
    // item may stay linked.
    EXPECT_EQ(cfgset_get_next_item(set.get(), cfgset_get_next_item(set.get(), nullptr)), nullptr);
    EXPECT_EQ(cfgset_add_string(set.get(), "s", "text"), set.get());
}

TEST(AllocationFailure, ASweepFromAnotherScanIsRefusedWhole) {
    ScanPtr one = source_scan();
    ScanPtr two(rawscan_new("two", nullptr, nullptr, nullptr, 0, nullptr));
    rsweep* copy = rsweep_new_copy(rawscan_get_next_sweep(one.get(), nullptr));
    sweepconf* shared = rsweep_get_config(copy);
    // If the add makes N allocations, passes 0 to N-1 each lose one of them and pass N meets no
    // failure, which ends the loop. The number need not be known here.
    for (long k = 0;; ++k) {
        FailAt fail(k);
        rsweep* added = rawscan_add_sweep(two.get(), copy);
        if (!g_failed) {
            ASSERT_EQ(added, copy);
            break;
        }
        // A refused sweep still belongs to the caller, which is why the same pointer can be
        // offered again in the next pass.
        EXPECT_EQ(added, nullptr);
        EXPECT_EQ(rawscan_get_sweeps_count(two.get()), 0u);
        EXPECT_EQ(rawscan_get_sweepconf_count(two.get()), 0u);
        EXPECT_EQ(rawscan_get_rayconf_count(two.get()), 0u);
        EXPECT_EQ(rsweep_get_config(copy), shared);
    }
    // Once accepted, the sweep refers to a configuration of its new scan, while the first scan
    // still counts its own two of each kind.
    EXPECT_NE(rsweep_get_config(copy), shared);
    EXPECT_EQ(rawscan_get_sweepconf_count(one.get()), 2u);
    EXPECT_EQ(rawscan_get_rayconf_count(one.get()), 2u);
}

// Every allocation of a scan copy fails in turn: the copy is NULL or whole,
// and the source stays as it was.
TEST(AllocationFailure, ScanCopyFailsWhole) {
    ScanPtr src = source_scan();
    for (long k = 0;; ++k) {
        // Declared outside the inner block so that the failure is disarmed before the checks run;
        // the copy of the last pass is released by its pointer.
        ScanPtr copy;
        {
            FailAt fail(k);
            copy.reset(rawscan_new_copy(src.get()));
            if (!g_failed) break;
        }
        EXPECT_EQ(copy, nullptr) << k;
        EXPECT_EQ(rawscan_get_sweeps_count(src.get()), 3u);
        EXPECT_EQ(rawscan_get_sweepconf_count(src.get()), 2u);
        EXPECT_EQ(rawscan_get_rayconf_count(src.get()), 2u);
    }
}

// Building a scan step by step with one allocation failing anywhere: each
// step reports its failure and the rest goes on or is released.
TEST(AllocationFailure, BuildingAScanFailsCleanlyAnywhere) {
    for (long k = 0;; ++k) {
        // Lives for the whole pass and is destroyed last, after the objects below it. One
        // allocation anywhere in the sequence fails and everything after it must cope with what is
        // left.
        FailAt fail(k);
        ScanPtr scan(rawscan_new("T", "info", "site", "site info", 0, nullptr));
        RayconfPtr rc = make_rayconf();
        SweepconfPtr sc(sweepconf_new_ppi(&kSector));
        if (scan != nullptr && rc != nullptr && sc != nullptr) {
            const rmoment_range_mask mask = range_mask(8);
            const rmoment_scale s = scale8();
            const int moment = rayconf_add_moment(rc.get(), 4, &mask, &s);
            const int custom = rayconf_add_custom_moment(rc.get(), "rain", "mm/h", &mask);
            EXPECT_LE(rayconf_get_moments_count(rc.get()), 2u);
            rayconf_add_string(rc.get(), "mode", "dual");
            sweepconf_add_buf(sc.get(), "ZARN Sweep Ingest Header", "header", 6);
            rawscan_add_double(scan.get(), "isotherm_0C", 2.0);
            // Each add returns the index of the new moment. If the first add failed, the custom
            // moment would get index 0 instead of 1, so this test lets through only a
            // configuration with both.
            if (moment == 0 && custom == 1 && sweepconf_add_rayconf(sc.get(), rc.get()) == rc.get()) {
                SweepPtr sweep(rsweep_new(sc.get()));
                if (sweep != nullptr) {
                    for (int i = 0; i < 3; ++i) {
                        RayPtr ray(rray_new(rc.get(), nullptr, nullptr, nullptr, nullptr, -1));
                        // The sweep owns the ray only when the add returns an index; on a negative
                        // result the smart pointer still frees it.
                        if (ray != nullptr && rsweep_add_ray(sweep.get(), ray.get()) >= 0) ray.release();
                    }
                    const rmoment_range_mask later = range_mask(3);
                    // The rays already exist, so this moment, index 2 if the add succeeds, is one
                    // they were not created with. The rray_set_dat call below then addresses it.
                    rayconf_add_moment(rc.get(), 9, &later, &s);
                    if (rray* first = rsweep_get_first_ray(sweep.get())) {
                        const double v[3] = {1.0, 2.0, 3.0};
                        const radar_ray_data in = lend(BITS_DOUBLE, v, 3);
                        rray_set_dat(first, 2, &in);
                        RayData out;
                        rray_get_dat(first, 0, &out.d);
                        SweepPtr copy(rsweep_new_copy(sweep.get()));
                    }
                    // Ownership passes to the scan only on success; otherwise the sweep is freed
                    // here with its rays.
                    if (rawscan_add_sweep(scan.get(), sweep.get()) == sweep.get()) sweep.release();
                }
            }
            ScanPtr copy(rawscan_new_copy(scan.get()));
        }
        if (!g_failed) break;
    }
}

} // namespace
