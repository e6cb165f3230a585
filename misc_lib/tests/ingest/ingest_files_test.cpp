// Ingest data files: ray lookup, the 8/16-bit conversion and its bounds,
// ingest summaries and the task data list.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "data_types.h"
#include "ingest_files.h"
#include "mapped_files.h"
#include "message_codes.h"
#include "qor_files.h"
#include "zarn/test/support.hpp"

namespace {

// An ingest data file of the type with one ray of each bin count (0: an
// empty slot).
std::vector<unsigned char> make_file(int type, const std::vector<int>& bins, std::mt19937& rng) {
    const int b = idata_resolution(type) / 8;
    std::vector<unsigned char> area;
    std::vector<std::int32_t> table;
    int present = 0;
    for (int n : bins) {
        if (n == 0) {
            table.push_back(0);
            continue;
        }
        ++present;
        // Table entries count from 1, leaving 0 free to mark an empty slot. With one byte per bin,
        // the bins {5, 0, 7} give 1, 0 and 19: the first ray takes 12 + 5 = 17 bytes, padded to
        // 18.
        table.push_back(static_cast<std::int32_t>(area.size() + 1));
        ray_header ray{};
        ray.azimuth_start = static_cast<std::uint16_t>(rng());
        ray.bin_count = static_cast<std::uint16_t>(n);
        const auto* r = reinterpret_cast<const unsigned char*>(&ray);
        area.insert(area.end(), r, r + 12);
        // Bin bytes stay within 1 to 250, so neither 0 nor the codes 251 to 255 occur.
        for (int i = 0; i < n * b; ++i) area.push_back(static_cast<unsigned char>(1 + rng() % 250));
        if (area.size() % 2) area.push_back(0);
    }
    ingest_data_header hdr{};
    hdr.structure_header.structure_id = 24;
    hdr.ray_slots = static_cast<std::uint16_t>(bins.size());
    hdr.rays_present = static_cast<std::uint16_t>(present);
    hdr.data_type = static_cast<std::uint16_t>(type);
    hdr.bits_per_bin = static_cast<std::uint16_t>(8 * b);
    std::vector<unsigned char> file(76 + 4 * table.size());
    // The byte count covers header, ray table and ray area, so it can be set only once the rays
    // are built.
    hdr.structure_header.byte_count = static_cast<std::uint32_t>(file.size() + area.size());
    std::memcpy(file.data(), &hdr, 76);
    std::memcpy(file.data() + 76, table.data(), 4 * table.size());
    file.insert(file.end(), area.begin(), area.end());
    return file;
}

// This is a view without a copy: the vector must outlive the pointer and must not be reallocated
// meanwhile.
const ingest_data_file* as_file(const std::vector<unsigned char>& bytes) {
    return reinterpret_cast<const ingest_data_file*>(bytes.data());
}

TEST(IngestFiles, RayLookup) {
    std::mt19937 rng(1);
    const auto bytes = make_file(2, {5, 0, 7}, rng);
    // Starting from -1 shows that the lookup really writes the 0 expected below.
    std::int16_t last = -1;
    const void* first = GetRayFromFile(0, as_file(bytes), &last);
    EXPECT_EQ(first, bytes.data() + 76 + 12); // entry 1: the first byte of the ray area
    EXPECT_EQ(last, 0);
    EXPECT_EQ(GetRayFromFile(1, as_file(bytes), &last), nullptr);
    EXPECT_NE(GetRayFromFile(2, as_file(bytes), &last), nullptr);
    EXPECT_EQ(last, 1);

    // GetRaysFromFile accepts this local type through its file member; the second member differs
    // between the entries, yet both give the same ray.
    struct Entry {
        const ingest_data_file* file;
        int other;
    };
    std::vector<Entry> files{{as_file(bytes), 0}, {as_file(bytes), 1}};
    std::vector<const void*> rays;
    GetRaysFromFile(rays, 0, files, &last);
    ASSERT_EQ(rays.size(), 2u);
    EXPECT_EQ(rays[1], first);
    std::vector<Entry> none;
    // An empty list must clear the two pointers left by the call before.
    GetRaysFromFile(rays, 0, none, &last);
    EXPECT_TRUE(rays.empty());
    EXPECT_EQ(last, 0);
}

TEST(IngestFiles, ConvertBothWaysWithOddBinCounts) {
    std::mt19937 rng(2);
    data_convert convert{};
    convert.nyquist_velocity = 20;
    convert.nyquist_width = 10;
    convert.wavelength = 5.3;
    // Type 2 and its partner are converted in turn, which covers widening and narrowing with the
    // same checks.
    for (int type : {2, idata_alt_type(2)}) {
        // Odd counts matter when the result has one byte per bin: 3 bins take 12 + 3 = 15 bytes
        // and need a pad byte. The two zeros check that empty slots stay empty.
        const auto bytes = make_file(type, {3, 0, 8, 1, 0, 255}, rng);
        const int b = idata_resolution(type) / 8;
        int new_type = 0;
        ingest_data_file* out = nullptr;
        // The size goes in as the length of the input and comes back as the length of the
        // converted file.
        std::int32_t size = static_cast<std::int32_t>(bytes.size());
        ASSERT_EQ(iconvert_ingest_param(as_file(bytes), &new_type, &out, &size, &convert), 1u) << type;
        EXPECT_EQ(new_type, idata_alt_type(type));
        EXPECT_EQ(out->hdr.data_type, new_type);
        EXPECT_EQ(out->hdr.bits_per_bin, b == 1 ? 16 : 8);
        EXPECT_EQ(out->hdr.structure_header.byte_count, static_cast<std::uint32_t>(size));
        std::int32_t t = 0;
        for (int slot = 0; slot < 6; ++slot) {
            std::int16_t last;
            const auto* in = static_cast<const unsigned char*>(GetRayFromFile(slot, as_file(bytes), &last));
            const auto* got = static_cast<const unsigned char*>(GetRayFromFile(slot, out, &last));
            ASSERT_EQ(in == nullptr, got == nullptr) << slot;
            if (in == nullptr) continue;
            // The rays must follow each other without gaps behind the 76-byte header and the six
            // table entries of 4 bytes; t adds up the padded lengths so far.
            EXPECT_EQ(got, reinterpret_cast<unsigned char*>(out) + 76 + 24 + t);
            EXPECT_EQ(std::memcmp(in, got, 12), 0);
            ray_header ray;
            std::memcpy(&ray, in, 12);
            std::vector<unsigned char> want(2 * ray.bin_count + 2);
            // The expected bins come from converting the ray directly; the buffer has two bytes
            // per bin, enough for either direction.
            convert_alt_data(type, ray.bin_count, in + 12, want.data(), &convert);
            const int nb = b == 1 ? 2 : 1;
            EXPECT_EQ(std::memcmp(got + 12, want.data(), static_cast<std::size_t>(nb * ray.bin_count)), 0)
                << slot;
            t += (12 + nb * ray.bin_count + 1) / 2 * 2; // padded to even
        }
        EXPECT_EQ(size, 76 + 24 + t);
        // The converted file belongs to the caller and is released once per pass.
        qor_free(out);
    }
}

TEST(IngestFiles, ConversionRefusesBadFiles) {
    std::mt19937 rng(3);
    const auto good = make_file(2, {40, 40}, rng);
    int new_type = 0;
    ingest_data_file* out = nullptr;
    // A header claiming more than was mapped.
    std::int32_t size = static_cast<std::int32_t>(good.size()) - 1;
    EXPECT_EQ(iconvert_ingest_param(as_file(good), &new_type, &out, &size, nullptr), 0xCC000Du);
    EXPECT_EQ(out, nullptr);
    // A ray entry pointing past the end.
    auto bad = good;
    const std::int32_t far = 100000;
    // Byte 80 is the table entry of slot 1, after the 76-byte header and the entry of slot 0.
    std::memcpy(bad.data() + 80, &far, 4);
    size = static_cast<std::int32_t>(bad.size());
    EXPECT_EQ(iconvert_ingest_param(as_file(bad), &new_type, &out, &size, nullptr), 0xCC000Du);
    EXPECT_EQ(out, nullptr);
    // A bin count larger than the file holds.
    bad = good;
    const std::uint16_t bins = 5000;
    // With two slots the ray area begins at 76 + 8 = 84, and the bin count sits 8 bytes into the
    // first ray header.
    std::memcpy(bad.data() + 84 + 8, &bins, 2);
    EXPECT_EQ(iconvert_ingest_param(as_file(bad), &new_type, &out, &size, nullptr), 0xCC000Du);
    // A type without a partner.
    bad = good;
    const std::uint16_t type = 0;
    std::memcpy(bad.data() + 38, &type, 2);
    // A missing partner type has its own code, apart from the one for damaged sizes, and sets the
    // new type to -1.
    EXPECT_EQ(iconvert_ingest_param(as_file(bad), &new_type, &out, &size, nullptr), 0xCC000Eu);
    EXPECT_EQ(new_type, -1);
}

class Summaries : public zarn::test::SandboxTest {};

TEST_F(Summaries, ReadShortFileAndRefuseBadNames) {
    const std::string dir = box_.path("ingest") + "/";
    std::filesystem::create_directories(dir);
    zarn::test::write_file(dir + "summary", std::string(100, 'S'));
    setenv("ZARN_INGEST", dir.c_str(), 1);
    ingest_header header;
    // The fill makes bytes beyond the 100 read from the file recognisable as untouched.
    std::memset(&header, 'x', sizeof header);
    std::int32_t size = 0;
    EXPECT_EQ(iread_summary("summary", &header, &size), 1u);
    EXPECT_EQ(size, 100);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&header);
    EXPECT_EQ(bytes[99], 'S');
    EXPECT_EQ(bytes[100], 'x'); // the rest as it was
    // Names with a separator or a parent step must fail; the test asks only for a result other
    // than 1, not for a particular code.
    for (const char* name : {"../summary", "a/b", ".."})
        EXPECT_NE(iread_summary(name, &header, &size), 1u) << name;
    EXPECT_NE(iread_summary("missing", &header, &size), 1u);

    // The views map the same file read-only.
    const ingest_header* view = nullptr;
    int handle = -1;
    ASSERT_EQ(ingest_open((dir + "summary").c_str(), &view, &size, &handle), 1u);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(view)[0], 'S');
    // Pointer, size and handle from the open call go back together to unmap the file. The cast is
    // needed because imapclose takes a pointer to non-const data.
    EXPECT_EQ(imapclose(const_cast<ingest_header*>(view), size, handle), 1u);
    const unsigned char* raw = nullptr;
    ASSERT_EQ(iprod_open((dir + "summary").c_str(), &raw, &size, &handle), 1u);
    EXPECT_EQ(size, 100);
    EXPECT_EQ(imapclose(const_cast<unsigned char*>(raw), size, handle), 1u);
    unsetenv("ZARN_INGEST");
    // The call ends the process with status 1 when the directory variable is unset, so it runs in
    // a child process and the test itself goes on.
    EXPECT_EXIT(iread_summary("summary", &header, &size), testing::ExitedWithCode(1), "");
    setenv("ZARN_INGEST", std::string(160, 'd').c_str(), 1);
    // A directory name of 160 characters ends the same way as a missing one.
    EXPECT_EXIT(iread_summary("summary", &header, &size), testing::ExitedWithCode(1), "");
    unsetenv("ZARN_INGEST");
}

TEST(TaskDataList, EightAndSixteenBit) {
    dsp_data_mask mask{};
    DspMaskSet(&mask, 2);
    EXPECT_EQ(std::string(stask_data_list(&mask)), sDataName4(2));
    dsp_data_mask wide{};
    DspMaskSet(&wide, idata_alt_type(2));
    // A 16-bit type is listed under the name of its 8-bit partner with a 2 in front.
    EXPECT_EQ(std::string(stask_data_list(&wide)), std::string("2") + sDataName4(2));
    DspMaskSet(&wide, 3);
    // Both names are copied into strings at once, because the second call overwrites the result of
    // the first.
    const std::string z = sDataName4(2), v = sDataName4(3); // one static buffer
    const std::string two = "2" + z + " " + v;
    EXPECT_EQ(std::string(stask_data_list(&wide)), two);
    dsp_data_mask empty{};
    // A mask with no type set gives an empty string rather than a null pointer.
    EXPECT_STREQ(stask_data_list(&empty), "");
}

} // namespace
