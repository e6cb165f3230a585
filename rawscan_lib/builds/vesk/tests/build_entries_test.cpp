// librawscan_vesk's own: value records made and released by the library,
// and the signatures of the entries only librawscan_vesk exports.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <type_traits>

#include "scan_test_support.hpp"

namespace {

using namespace rawscantest;

RayPtr new_ray(const RayconfPtr& conf) {
    return RayPtr(rray_new(conf.get(), nullptr, nullptr, nullptr, nullptr, -1));
}

TEST(RadarRay, RecordsMadeByTheLibrary) {
    radar_ray_data* d = radar_ray_data_new();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, BITS_UNKNOWN);
    EXPECT_EQ(d->data, nullptr);
    EXPECT_EQ(d->bins, 0u);
    EXPECT_EQ(d->capacity, 0u);
    RayconfPtr conf = rayconf_with(scale8(), 50);
    RayPtr ray = new_ray(conf);
    EXPECT_EQ(rray_get_dat(ray.get(), 0, d), d);
    radar_ray_data_delete(d);
    radar_ray_data_delete(nullptr);
}

// The declarations of rawscan_build.h name the callbacks' types in full:
// they must be the very types of rawscan_io.h.
TEST(BuildEntries, SignaturesOfTheSharedTypes) {
    static_assert(std::is_same_v<decltype(&rawscan_save_raw), int (*)(const rawscan*, void*, const char*, int,
                                                                      int, raw_output_fn) noexcept>);
    static_assert(std::is_same_v<decltype(&radar_ray_data_new), radar_ray_data* (*)(void) noexcept>);
    static_assert(std::is_same_v<decltype(&radar_ray_data_delete), void (*)(radar_ray_data*) noexcept>);
    SUCCEED();
}

} // namespace
