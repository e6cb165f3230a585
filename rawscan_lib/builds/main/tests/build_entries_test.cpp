// librawscan's own: the threshold text and thresholds of a moment's scale
// from the task configuration of its group, the signatures of the entries
// only librawscan exports, and its header walks over RAW files.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <type_traits>
#include <vector>

#include "rawprod/raw_product.hpp"
#include "scan_test_support.hpp"
#include "zarn/test/support.hpp"

namespace {

using namespace rawscantest;

TEST(ScaleFillThresholds, GroupsAndTexts) {
    namespace d = zarn::rawscan::detail;
    std::vector<unsigned char> task(2612, 0);
    auto put16 = [&](std::size_t at, int v) {
        const auto w = static_cast<std::uint16_t>(v);
        std::memcpy(&task[at], &w, 2);
    };
    put16(472, 0x8888); // group 0: "LOG & CSR"
    put16(474, 0xFFFF); // group 1
    put16(454, 32);     // LOG 2 dB
    put16(456, 48);     // CSR -3 dB
    put16(458, 128);    // SQI 0.5
    auto fresh = [] {
        rmoment_scale s{};
        s.log_threshold = s.csr_threshold = s.sqi_threshold = s.signal_threshold = s.pmi_threshold = kNaN;
        std::strcpy(s.filter_text, "before");
        return s;
    };
    rmoment_scale s = fresh();
    ASSERT_NE(d::scale_fill_thresholds(1, task.data(), &s), nullptr);
    EXPECT_STREQ(s.filter_text, "LOG & CSR");
    EXPECT_EQ(s.log_threshold, 2.0);
    EXPECT_EQ(s.csr_threshold, -3.0);
    EXPECT_TRUE(std::isnan(s.sqi_threshold));
    s = fresh();
    ASSERT_NE(d::scale_fill_thresholds(4, task.data(), &s), nullptr);
    EXPECT_STREQ(s.filter_text, "All Pass");
    EXPECT_TRUE(std::isnan(s.log_threshold));
    s = fresh();
    ASSERT_NE(d::scale_fill_thresholds(26, task.data(), &s), nullptr);
    EXPECT_STREQ(s.filter_text, "All Pass");
    for (const int type : {8, 16, 0}) {
        s = fresh();
        EXPECT_EQ(d::scale_fill_thresholds(type, task.data(), &s), nullptr);
        EXPECT_STREQ(s.filter_text, "before");
    }
}

// The declarations of rawscan_build.h name the callbacks' types in full:
// they must be the very types of rawscan_io.h.
TEST(BuildEntries, SignaturesOfTheSharedTypes) {
    static_assert(std::is_same_v<decltype(&rawscan_save_raw),
                                 int (*)(const rawscan*, void*, const char*, int, int,
                                         const raw_sweep_schedule*, raw_output_fn) noexcept>);
    static_assert(std::is_same_v<decltype(&ingest_header_new_from_raw),
                                 void* (*)(void*, raw_input_fn, message_fn, int) noexcept>);
    static_assert(std::is_same_v<decltype(&product_header_new_from_raw),
                                 void* (*)(void*, void*, raw_input_fn, message_fn, int) noexcept>);
    static_assert(
        std::is_same_v<decltype(&sweepconf_new_pointing), sweepconf* (*)(const sweep_sector*, int) noexcept>);
    SUCCEED();
}

// The walk for the headers reads what the writer wrote: record 1's ingest
// header of every file (a start mask left zero takes the data mask, as the
// reader takes it), and the last file's product header.
TEST(BuildEntries, HeaderWalksGiveTheHeadersOfTheFilesRead) {
    zarn::test::TempDir dir;
    RayconfPtr conf = rayconf_with(scale8(), 20);
    const sweep_sector sector{0.0, std::numbers::pi / 180, 360};
    SweepconfPtr sc(sweepconf_new_ppi(&sector));
    sweepconf_add_rayconf(sc.get(), conf.get());
    SweepPtr sweep(rsweep_new(sc.get()));
    for (int i = 0; i < 4; ++i) {
        const rray_angle az{i * sector.step, (i + 0.5) * sector.step, (i + 1) * sector.step};
        const rray_angle el{0.01, 0.01, 0.01};
        const timeval t = tv(1700000000 + i);
        ASSERT_GE(rsweep_add_ray(sweep.get(), rray_new(conf.get(), &az, &el, &t, nullptr, -1)), 0);
    }
    ScanPtr scan(rawscan_new("WALK", "", "SITE", "", 0, nullptr));
    ASSERT_NE(rawscan_add_sweep(scan.get(), sweep.get()), nullptr);
    sweep.release(); // the scan's now
    const std::string path = dir.path("walk");
    default_raw_io* out = default_raw_io_new(path.c_str());
    ASSERT_EQ(save_raw(scan.get(), out, "SITE", 0, BITS_8, default_raw_output), 0);
    default_raw_io_delete(out);
    const std::string bytes = zarn::test::read_file(path);
    ASSERT_GE(bytes.size(), 2 * std::size_t{6144});

    std::string header = bytes.substr(6144, 4884);
    namespace r = zarn::rawscan::detail::records;
    const std::size_t start = r::kIngestTask.task_dsp_info.start_mask.offset;
    const std::size_t data = r::kIngestTask.task_dsp_info.data_mask.offset;
    const std::size_t mask = zarn::layout::dsp_data_mask.kSize;
    ASSERT_EQ(header.substr(start, mask), std::string(mask, '\0'));
    header.replace(start, mask, header.substr(data, mask));

    const char* const twice[] = {path.c_str(), path.c_str()};
    default_raw_io* in = default_raw_io_new_hybrid(twice, 2);
    void* headers = ingest_header_new_from_raw(in, default_raw_input, nullptr, 0);
    default_raw_io_delete(in);
    ASSERT_NE(headers, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(headers), 4884), header);
    EXPECT_EQ(std::string(static_cast<const char*>(headers) + 4884, 4884), header);
    std::free(headers);

    in = default_raw_io_new(path.c_str());
    unsigned char product[640] = {};
    EXPECT_EQ(product_header_new_from_raw(product, in, default_raw_input, nullptr, 0), product);
    default_raw_io_delete(in);
    EXPECT_EQ(std::memcmp(product, bytes.data(), sizeof product), 0);
    // Nothing to read: no headers, and the product header all zero.
    in = default_raw_io_new(dir.path("missing").c_str());
    EXPECT_EQ(ingest_header_new_from_raw(in, default_raw_input, nullptr, 0), nullptr);
    default_raw_io_delete(in);
}

} // namespace
