// The BEAM image from ingest files of the test against a numpy
// reimplementation, the column and row examples, the sun against ephem and
// the refusals.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "beam_product.h"
#include "binary_angles.h"
#include "../hex_text.hpp"
#include "misc_lib.h"
#include "zarn/test/support.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// The warnings of the product are reported with their texts.
const bool kTexts = (misc_lib_nls_init(), true);

// The width written is that of T, so callers name the type wherever the argument alone would not
// give the field's size. Copying bytes also allows offsets that are not aligned for T.
template <typename T>
void put(void* b, std::size_t at, T v) {
    std::memcpy(static_cast<unsigned char*>(b) + at, &v, sizeof v);
}

// An ingest data file of 8-bit rays; rays[i] empty: no ray in slot i.
Bytes ingest_file(const std::vector<Bytes>& rays) {
    // A 76-byte header is followed by one 4-byte position per ray slot; the vector starts zeroed,
    // and a position left at 0 marks a slot without a ray.
    Bytes f(76 + 4 * rays.size());
    put<std::uint16_t>(f.data(), 30, static_cast<std::uint16_t>(rays.size()));
    put<std::uint16_t>(f.data(), 36, 8);
    std::size_t area = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        if (rays[i].empty()) continue;
        // Positions count from 1 at the end of the table, which keeps 0 free for missing rays. If
        // the first ray has 5 bins, it takes 12 + 5 + 1 = 18 bytes, so the next one is stored as
        // 19.
        put<std::int32_t>(f.data(), 76 + 4 * i, static_cast<std::int32_t>(area + 1));
        // Each ray has a 12-byte header and is padded to an even length, while the count at offset
        // 8 holds the bins without the padding byte.
        Bytes ray(12 + rays[i].size() + (rays[i].size() & 1));
        put<std::uint16_t>(ray.data(), 8, static_cast<std::uint16_t>(rays[i].size()));
        std::memcpy(ray.data() + 12, rays[i].data(), rays[i].size());
        f.insert(f.end(), ray.begin(), ray.end());
        area += ray.size();
    }
    // The total size can be stored only now, after the last ray has been appended.
    put<std::int32_t>(f.data(), 4, static_cast<std::int32_t>(f.size()));
    return f;
}

std::string exact(double v) {
    char text[40];
    // Seventeen significant digits bring a double back unchanged, so the Python reference computes
    // from the same values as the product.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Holds the inputs of one product call and keeps them alive while it runs. The vectors run in
// parallel, one element per sweep, and sweeps points into files. Tests add sweeps and set the
// remaining header and request fields, then call run(), which fills row_count and the output;
// reference() comes after that, because it passes on the request as run() left it.
struct Scene {
    product_hdr header{};
    beam_request request{};
    std::vector<Bytes> files;
    std::vector<beam_sweep> sweeps;
    std::vector<double> elevations, first, spacing, last;

    Scene(int x, int y, double az0, double az1, int kind) {
        put<std::int32_t>(&header, 112, x);
        put<std::int32_t>(&header, 116, y);
        put<std::int16_t>(&header, 156, static_cast<std::int16_t>(kind));
        put<std::uint32_t>(&header, 184, iBin4FromFDeg(az0));
        put<std::uint32_t>(&header, 188, iBin4FromFDeg(az1));
        request.rays_per_turn = 360;
    }
    void add(double elevation_deg, const std::vector<Bytes>& rays, double first_km = 0.5,
             double step_km = 0.25, double last_km = 100) {
        files.push_back(ingest_file(rays));
        // Sweep elevations are kept in radians, while elevation_low and elevation_high of the
        // request are set in degrees.
        elevations.push_back(elevation_deg * M_PI / 180);
        first.push_back(first_km);
        spacing.push_back(step_km);
        last.push_back(last_km);
    }
    message_code run(Bytes& out) {
        sweeps.assign(files.size(), beam_sweep{});
        for (std::size_t s = 0; s < files.size(); ++s) {
            sweeps[s].sweep_elevation = elevations[s];
            // The file is passed by pointer, so changes a test makes in files, such as a smaller
            // stated size, take effect at the next run().
            sweeps[s].file = reinterpret_cast<const ingest_data_file*>(files[s].data());
            sweeps[s].first_range = first[s];
            sweeps[s].bin_spacing = spacing[s];
            sweeps[s].last_range = last[s];
        }
        request.row_count = static_cast<std::int16_t>(files.size());
        // The value 7 marks pixels that were not written, which lets the refusal test see that the
        // image was left alone.
        out.assign(static_cast<std::size_t>(get(112) * get(116)), 7);
        return BeamFromIngest(&request, sweeps.data(), &header, out.data());
    }
    std::int32_t get(std::size_t at) const {
        std::int32_t v;
        std::memcpy(&v, reinterpret_cast<const char*>(&header) + at, 4);
        return v;
    }
    // The arguments go through a file: the images are too long for a
    // command line.
    std::string reference(const std::string& path) const {
        std::string args = hex(&header, sizeof header) + "\n" + hex(&request, sizeof request) + "\n";
        for (std::size_t s = 0; s < files.size(); ++s)
            args += exact(elevations[s]) + "," + exact(first[s]) + "," + exact(spacing[s]) + "," +
                    exact(last[s]) + "," + hex(files[s].data(), files[s].size()) + "\n";
        zarn::test::write_file(path, args);
        const auto lines = zarn::test::python_lines("import sys\nsys.argv = ['', '@" + path +
                                                    "']\nexec(open('" MISC_TEST_SCRIPTS
                                                    "/products/beam_reference.py').read())\n");
        // Anything but a single line gives an empty string, so a failed script appears as a
        // mismatch in the comparison.
        return lines.size() == 1 ? lines[0] : "";
    }
};

TEST(BeamProduct, ColumnsAcrossTheSectorAndNorth) {
    struct Case {
        double az0, az1;
        int first, last, count;
    };
    // The start is rounded down and the end up: 90 to 112.5 gives 90 to 113, or 24 columns.
    // Through north, 337 to 359 are 23 columns and 0 to 23 are 24, together 47.
    for (const Case& c : {Case{90, 112.5, 90, 113, 24}, Case{337.5, 22.5, 337, 23, 47}}) {
        Scene scene(8, 4, c.az0, c.az1, 5);
        scene.add(1, {});
        scene.add(2, {});
        scene.request.ray_count = 0;
        Bytes out;
        ASSERT_EQ(scene.run(out), 1u);
        EXPECT_EQ(scene.request.first_column, c.first);
        EXPECT_EQ(scene.request.last_column, c.last);
        EXPECT_EQ(scene.request.column_count, c.count);
        EXPECT_EQ(scene.request.linear_values, 1);
    }
}

TEST(BeamProduct, RowFractionsAndPhaseGapFill) {
    // Columns 90..112 of two sweeps at 1 and 2 degrees, values 20 and 220.
    Scene scene(24, 5, 90, 112.5, 5);
    scene.request.elevation_low = 1;
    scene.request.elevation_high = 2;
    scene.request.ray_count = 360;
    std::vector<Bytes> low(360), high(360);
    // The filled rays reach past the sector on both sides, so no column in it lacks data.
    for (int a = 85; a < 120; ++a) {
        low[a] = Bytes(400, 20);
        high[a] = Bytes(400, 220);
    }
    scene.add(1, low);
    scene.add(2, high);
    put<std::int32_t>(&scene.header, 176, 1000000);
    put<std::int32_t>(&scene.header, 180, 2000000);
    Bytes out;
    ASSERT_EQ(scene.run(out), 1u);
    // 20 + (200 * f >> 14) for the fractions 0, 4055, 8111, 12166, 16222.
    const int want[] = {20, 69, 119, 168, 218};
    // The second row adds 200 * 4055 >> 14 = 49 to 20 and gives 69. The last fraction stays below
    // 16384, so the top row ends at 218 rather than 220.
    for (int r = 0; r < 5; ++r) EXPECT_EQ(out[static_cast<std::size_t>(r) * 24 + 3], want[r]) << r;

    // A phase row 250, (missing), 6 fills its gap with 0, stored as 1.
    Scene phase(3, 2, 90, 92, 3);
    phase.request.ray_count = 360;
    phase.request.elevation_low = 1;
    phase.request.elevation_high = 2;
    std::vector<Bytes> rays(360);
    // On a circle of 256 steps 250 is the same as -6, so halfway to 6 lies 0; a plain average
    // would give 128.
    rays[90] = Bytes(400, 250);
    rays[92] = Bytes(400, 6);
    phase.add(1, rays);
    phase.add(2, rays);
    put<std::int32_t>(&phase.header, 176, 1000000);
    put<std::int32_t>(&phase.header, 180, 2000000);
    ASSERT_EQ(phase.run(out), 1u);
    EXPECT_EQ(phase.request.linear_values, 0);
    EXPECT_EQ(out[1], 1);
}

class BeamImages : public zarn::test::SandboxTest {};

TEST_F(BeamImages, WholeImagesMatchTheNumpySteps) {
    std::mt19937 rng(111);
    struct Case {
        int kind, x, y;
        double az0, az1;
        int turn_offset;
    };
    // The first case runs through north with no turn offset, so its columns 350 to 359 lie beyond
    // the at most 249 ray slots of a file and have no data.
    for (const Case& c : {Case{1, 40, 30, 350, 15, 0}, Case{3, 33, 21, 100, 130, 80},
                          Case{5, 25, 17, 200, 201, 190}, Case{2, 31, 12, 10, 14, 0}}) {
        Scene scene(c.x, c.y, c.az0, c.az1, c.kind);
        scene.request.turn_offset = static_cast<std::int16_t>(c.turn_offset);
        scene.request.ray_count = 200;
        // The limits 0.2 and 4.1 reach past the lowest and highest sweeps, 0.5 and 4.0, so the
        // rows at the edges are tested as well.
        scene.request.elevation_low = 0.2f;
        scene.request.elevation_high = 4.1f;
        put<std::int32_t>(&scene.header, 176, 3000000);
        put<std::int32_t>(&scene.header, 180, 4500000);
        for (double e : {0.5, 1.0, 1.7, 2.5, 3.2, 4.0}) {
            // Files get 150 to 249 slots against a ray_count of 200, so some have fewer slots than
            // the request states and some have more.
            std::vector<Bytes> rays(static_cast<std::size_t>(150 + rng() % 100));
            for (auto& ray : rays) {
                // About one slot in six stays empty, and ingest_file then writes no ray for it.
                if (rng() % 6 == 0) continue;
                ray.resize(100 + rng() % 250);
                // Bytes 0 and 255 are made more frequent than chance would give, so that the
                // extremes of the range meet ordinary values often.
                for (auto& b : ray)
                    b = rng() % 9 == 0 ? static_cast<unsigned char>(rng() % 2 ? 0 : 255)
                                       : static_cast<unsigned char>(rng());
            }
            scene.add(e, rays, 0.1 * (rng() % 5), 0.125 * (1 + rng() % 2), rng() % 7 == 0 ? 20 : 150);
        }
        Bytes out;
        ASSERT_EQ(scene.run(out), 1u);
        // The text must have the form the script prints: three column numbers, then the image in
        // hex.
        const std::string got =
            std::to_string(scene.request.first_column) + " " + std::to_string(scene.request.last_column) +
            " " + std::to_string(scene.request.column_count) + " " + hex(out.data(), out.size());
        EXPECT_EQ(got, scene.reference(box_.path("beam"))) << "kind " << c.kind;
    }
}

TEST(BeamProduct, SunPositionAgainstEphem) {
    Scene scene(4, 4, 90, 100, 5);
    scene.add(1, {});
    scene.add(2, {});
    // 14:25:10 local, 60 minutes west: 15:25:10 UTC on 17 June 2026.
    ymds_time t{};
    // Time of day is given in seconds since midnight, here 51910.
    t.isec = 14 * 3600 + 25 * 60 + 10;
    t.iyear = 2026;
    t.imon = 6;
    t.iday = 17;
    put(&scene.header, 44, t);
    // Minutes west of UTC are positive, so 60 is added to the local time to get UTC.
    put<std::int16_t>(&scene.header, 438, 60);
    put<std::uint32_t>(&scene.header, 440, iBin4FromFDeg(60.3913));
    put<std::uint32_t>(&scene.header, 444, iBin4FromFDeg(5.3221));
    Bytes out;
    ASSERT_EQ(scene.run(out), 1u);
    // Latitude and longitude are passed as strings because ephem reads those as degrees and plain
    // numbers as radians. A pressure of 0 turns refraction off, which leaves the geometric
    // altitude for the comparison.
    const auto lines = zarn::test::python_lines(
        "import ephem, math\no = ephem.Observer()\no.lat, o.lon = str(60.3913), str(5.3221)\n"
        "o.pressure = 0\no.elevation = 0\no.date = '2026/6/17 15:25:10'\ns = ephem.Sun(o)\n"
        "print(math.degrees(s.az)); print(math.degrees(s.alt))\n");
    ASSERT_EQ(lines.size(), 2u);
    std::uint32_t az, el;
    std::memcpy(&az, reinterpret_cast<const char*>(&scene.header) + 208, 4);
    std::memcpy(&el, reinterpret_cast<const char*>(&scene.header) + 212, 4);
    EXPECT_NEAR(fPDegFromBin4(az), std::stod(lines[0]), 0.01);
    EXPECT_NEAR(fDegFromBin4(el), std::stod(lines[1]), 0.01);
}

TEST(BeamProduct, NoOverlapRefusalsAndIndexErrors) {
    // Both windows lie past the last bin: no data, reported, image all 255.
    Scene scene(6, 4, 90, 95, 5);
    scene.request.ray_count = 360;
    // Ten bins from 0.5 in steps of 0.25 end at 2.75.
    scene.add(1, std::vector<Bytes>(360, Bytes(10, 50)), 0.5, 0.25, 3);
    scene.add(2, std::vector<Bytes>(360, Bytes(10, 50)), 0.5, 0.25, 3);
    put<std::int32_t>(&scene.header, 176, 1000000);
    put<std::int32_t>(&scene.header, 180, 2000000);
    // The child process lets the test read the warning text. Its exit codes carry the checks back:
    // 3 for a wrong status, 4 for a pixel other than 255.
    const auto child = zarn::test::run_in_child([&] {
        misc_lib_nls_init();
        Bytes out;
        // Missing data is no error for the caller: the status is still 1, and just the message and
        // the image tell of it.
        if (scene.run(out) != 1) std::exit(3);
        for (auto v : out)
            if (v != 255) std::exit(4);
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_NE(child.err.find("Region does not overlap available data - No Product Made"), std::string::npos)
        << child.err;

    // A turn offset beyond a whole turn puts every column outside the files.
    Scene far_off(6, 4, 90, 95, 5);
    far_off.request.ray_count = 360;
    far_off.request.turn_offset = 1000;
    // With 400 bins per ray the range is covered, so the turn offset alone accounts for the
    // missing data.
    far_off.add(1, std::vector<Bytes>(360, Bytes(400, 50)));
    far_off.add(2, std::vector<Bytes>(360, Bytes(400, 50)));
    put<std::int32_t>(&far_off.header, 176, 1000000);
    put<std::int32_t>(&far_off.header, 180, 2000000);
    const auto outside = zarn::test::run_in_child([&] {
        Bytes out;
        far_off.run(out);
    });
    EXPECT_NE(outside.err.find("Region does not overlap"), std::string::npos) << outside.err;
    // Rays past the byte count the file states are missing: nothing averaged.
    far_off.request.turn_offset = 0;
    // The stated size becomes 1616 bytes, 100 past the table's end at 1516. A ray takes 412 bytes,
    // so not even the first one fits, although the buffers still hold them all.
    for (auto& f : far_off.files) put<std::int32_t>(f.data(), 4, 76 + 4 * 360 + 100);
    Bytes out;
    ASSERT_EQ(far_off.run(out), 1u);
    EXPECT_EQ(out, Bytes(24, 255));

    // The three cases are one sweep, an image one pixel wide and an image one pixel high; each has
    // to be refused.
    for (auto [rows, x, y] : {std::tuple{1, 6, 4}, {2, 1, 4}, {2, 6, 1}}) {
        Scene bad(x, y, 90, 95, 5);
        for (int s = 0; s < rows; ++s) bad.add(1 + s, {});
        Bytes out;
        bad.sweeps.clear();
        EXPECT_NE(bad.run(out), 1u) << rows << " " << x << " " << y;
        // A refusal has to come before the first write to the image, so the fill from run() is
        // still there.
        for (auto v : out) EXPECT_EQ(v, 7);
    }

    // A full turn of 3 columns is narrower than the image's span: the
    // columns past the array are reported on the standard output.
    Scene wide(5, 2, 90, 90, 5);
    // Equal start and end azimuths ask for the full turn, which at 3 rays per turn has fewer
    // columns than the 5 pixels of the width.
    wide.request.rays_per_turn = 3;
    wide.add(1, {});
    wide.add(2, {});
    const auto printed = zarn::test::run_in_child([&] {
        Bytes out;
        wide.run(out);
    });
    EXPECT_NE(printed.out.find("Index error, "), std::string::npos) << printed.out;
}

} // namespace
