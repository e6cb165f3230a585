// Real CfRadial files (and the shipped sample) converted, the output decoded
// by protoc and liblz4, and every code compared with the value netCDF-C
// reads from the same bin: code c on (offset, step) is the bin
// [c x step + offset, (c + 1) x step + offset), so the value lies within half
// a step of its centre.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "run_fixture.hpp"

#include "volume_writer.hpp"

#include <netcdf.h>

#include <algorithm>
#include <cmath>

namespace cfrtest {
namespace {

// Labels of the CfRadial 1 moment names that the data files hold.
const std::map<std::string, std::string> kLabels = {
    {"DBZH", "Z"},
    {"VELH", "V"},
    {"WIDTHH", "W"},
    {"ZDR", "ZDR"},
    {"RHOHV", "RHOHV"},
    {"PHIDP", "PHIDP"},
    {"KDP", "KDP"},
    {"SNR", "SNR"},
    {"VEL", "V"},
    {"WIDTH", "W"},
    {"NCP", "SQI"},
    {"reflectivity", "Z"},
    {"velocity", "V"},
    {"spectrum_width", "W"},
    {"differential_reflectivity", "ZDR"},
    {"cross_correlation_ratio", "RHOHV"},
    {"differential_phase", "PHIDP"},
};

// What the converter makes of each real file: accepted (""), or the start of
// the error line it logs, IN standing for the file's path.
const std::map<std::string, std::string> kOutcome = {
    {"MLL2217907250U.003.nc", ""},
    // Its one field has no moment type.
    {"example_plot_ppi_single_sweep.nc",
     "No moment to convert in IN: none of its (time, range) fields is a moment the converter knows: "
     "reflectivity_at_cor\n"},
    // "CF-1.7" with CfRadial named in Sub_conventions, velocity as "VEL".
    {"cfrad.20211011_223602.712_to_20211011_223612.091_DOW8_RHI.nc", ""},
    // Cut-down examples: their sweeps name 400 and 713 rays, the files hold 40.
    {"wradlib-data_example_cfradial_ppi.nc", "NetCDF ERROR: IN: Sweep 0: "},
    {"wradlib-data_example_cfradial_rhi.nc", "NetCDF ERROR: IN: Sweep 0: "},
};

std::string with_path(std::string text, const fs::path& in) {
    if (const auto at = text.find("IN"); at != std::string::npos) text.replace(at, 2, in.string());
    return text;
}

void nc_check(int status) {
    if (status != NC_NOERR) throw std::runtime_error(nc_strerror(status));
}

// One netCDF variable of shape (time, range) as doubles, NaN for the fill
// value, unpacked by scale_factor and add_offset where it is packed.
struct nc_field {
    std::vector<double> values;
    std::size_t gates = 0;
};

nc_field read_field(int nc, const std::string& name) {
    int var = 0;
    nc_check(nc_inq_varid(nc, name.c_str(), &var));
    int dims[2];
    nc_check(nc_inq_vardimid(nc, var, dims));
    std::size_t rays = 0, gates = 0;
    nc_check(nc_inq_dimlen(nc, dims[0], &rays));
    nc_check(nc_inq_dimlen(nc, dims[1], &gates));
    nc_type type = 0;
    nc_check(nc_inq_vartype(nc, var, &type));
    nc_field f;
    f.gates = gates;
    f.values.resize(rays * gates);
    if (type == NC_SHORT) {
        std::vector<short> raw(rays * gates);
        nc_check(nc_get_var_short(nc, var, raw.data()));
        short fill = 0;
        float scale = 1, offset = 0;
        nc_check(nc_get_att_short(nc, var, "_FillValue", &fill));
        nc_check(nc_get_att_float(nc, var, "scale_factor", &scale));
        nc_check(nc_get_att_float(nc, var, "add_offset", &offset));
        for (std::size_t i = 0; i < raw.size(); ++i)
            f.values[i] = raw[i] == fill ? NAN : raw[i] * double(scale) + double(offset);
    } else {
        std::vector<float> raw(rays * gates);
        nc_check(nc_get_var_float(nc, var, raw.data()));
        float fill = 0;
        nc_check(nc_get_att_float(nc, var, "_FillValue", &fill));
        for (std::size_t i = 0; i < raw.size(); ++i) f.values[i] = raw[i] == fill ? NAN : double(raw[i]);
    }
    return f;
}

std::vector<int> read_ints(int nc, const char* name) {
    int var = 0;
    nc_check(nc_inq_varid(nc, name, &var));
    int dim = 0;
    nc_check(nc_inq_vardimid(nc, var, &dim));
    std::size_t n = 0;
    nc_check(nc_inq_dimlen(nc, dim, &n));
    std::vector<int> v(n);
    nc_check(nc_get_var_int(nc, var, v.data()));
    return v;
}

// Checks every code of every moment of the decoded volume against the file;
// returns the number of bins compared.
std::size_t compare_with_netcdf(const fs::path& nc_path, const pb_node& volume) {
    int nc = 0;
    nc_check(nc_open(nc_path.c_str(), NC_NOWRITE, &nc));
    std::vector<std::string> names;
    int nvars = 0;
    nc_check(nc_inq_nvars(nc, &nvars));
    for (int v = 0; v < nvars; ++v) {
        char name[NC_MAX_NAME + 1];
        nc_check(nc_inq_varname(nc, v, name));
        if (kLabels.count(name) != 0) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<nc_field> fields;
    for (const auto& n : names) fields.push_back(read_field(nc, n));
    const auto starts = read_ints(nc, "sweep_start_ray_index");
    const auto ends = read_ints(nc, "sweep_end_ray_index");
    nc_close(nc);

    const auto sweeps = volume.all("sweep");
    EXPECT_EQ(sweeps.size(), starts.size());
    if (sweeps.size() != starts.size()) return 0;
    std::size_t compared = 0;
    for (std::size_t s = 0; s < sweeps.size(); ++s) {
        const auto moments = sweeps[s]->all("sweep_moment");
        EXPECT_EQ(moments.size(), names.size());
        if (moments.size() != names.size()) return 0;
        const auto rays = static_cast<std::size_t>(ends[s] - starts[s] + 1);
        for (std::size_t m = 0; m < names.size(); ++m) {
            SCOPED_TRACE("sweep " + std::to_string(s) + " " + names[m]);
            const pb_node& desc = moments[m]->at("moment_descriptor").at("data_descriptor");
            EXPECT_EQ(desc.str("label"), kLabels.at(names[m]));
            const pb_node& lin = desc.at("scale").at("linear_scale");
            const double offset = lin.num("offset"), step = lin.num("step");
            EXPECT_EQ(lin.num("under_threshold"), 0);
            EXPECT_EQ(lin.num("not_scanned"), 65535);
            const auto codes = moment_codes(*moments[m]);
            const nc_field& f = fields[m];
            EXPECT_EQ(codes.size(), rays * f.gates);
            if (codes.size() != rays * f.gates) return 0;
            const std::size_t first = static_cast<std::size_t>(starts[s]) * f.gates;
            int bad = 0;
            for (std::size_t i = 0; i < codes.size() && bad < 5; ++i) {
                const double x = f.values[first + i];
                const std::uint16_t c = codes[i];
                bool ok = false;
                if (std::isnan(x)) {
                    ok = c == 65535;
                } else if (c == 0) {
                    ok = (x - offset) / step < 1.0; // under threshold
                } else if (c == 65535) {
                    ok = false;
                } else {
                    const double centre = offset + (c + 0.5) * step;
                    ok = std::fabs(x - centre) <= 0.5 * step * (1 + 1e-9) || (c == 65534 && x > centre);
                }
                if (!ok) {
                    ++bad;
                    ADD_FAILURE() << "bin " << i << ": value " << x << " coded " << c << " on (" << offset
                                  << ", " << step << ")";
                }
                ++compared;
            }
        }
    }
    return compared;
}

class DecodeTest : public RunTest {};

TEST_F(DecodeTest, RealFilesDecodeToTheirNetcdfValues) {
    const fs::path dir = build_env("CFR_REAL_DATA");
    if (dir.empty() || !fs::is_directory(dir))
        GTEST_SKIP() << "real CfRadial files not found at '" << dir.string() << "'";
    int accepted = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".nc") continue;
        const std::string file = entry.path().filename().string();
        SCOPED_TRACE(file);
        const fs::path out = work() / (file + ".pb");
        const run_result r = cfr2volume({"-i", entry.path().string(), "-o", out.string()});
        const auto expected = kOutcome.find(file);
        if (expected != kOutcome.end() && !expected->second.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(log_text().find(" : " + with_path(expected->second, entry.path())), std::string::npos)
                << log_text();
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        if (expected != kOutcome.end()) {
            EXPECT_EQ(r.status, 0) << log_text();
        }
        if (r.status != 0) continue;
        ++accepted;
        const std::size_t bins = compare_with_netcdf(entry.path(), decode(out));
        // Four of its moments are ones the converter reads.
        if (file == "MLL2217907250U.003.nc") {
            EXPECT_EQ(bins, 4u * 360 * 492);
        }
        // NCP, VEL and WIDTH; the other fields have no moment type.
        if (file == "cfrad.20211011_223602.712_to_20211011_223612.091_DOW8_RHI.nc") {
            EXPECT_EQ(bins, 3u * 148 * 950);
        }
    }
    EXPECT_GE(accepted, 2);
}

// The packed 16-bit moment of the ARM file, in a copy whose field is renamed
// to a moment the converter knows.
TEST_F(DecodeTest, PackedRealFieldUnderAKnownNameDecodesToItsNetcdfValues) {
    const fs::path dir = build_env("CFR_REAL_DATA");
    const fs::path file = dir / "example_plot_ppi_single_sweep.nc";
    if (dir.empty() || !fs::exists(file))
        GTEST_SKIP() << "real CfRadial file not found at '" << file.string() << "'";
    const fs::path copy = work() / "renamed.nc";
    write_file(copy, read_file(file));
    int nc = 0;
    nc_check(nc_open(copy.c_str(), NC_WRITE, &nc));
    int var = 0;
    nc_check(nc_inq_varid(nc, "reflectivity_at_cor", &var));
    nc_check(nc_rename_var(nc, var, "DBZH"));
    nc_check(nc_close(nc));
    const pb_node v = decode(convert(copy, "renamed.pb"));
    ASSERT_EQ(v.all("sweep").size(), 4u);
    EXPECT_EQ(compare_with_netcdf(copy, v), (362u + 362 + 360 + 354) * 755);
}

// The fields of shape (time, range) that ncdump shows and no moment table
// names, each warned of once; a file with none of its fields converted is
// refused.
TEST_F(DecodeTest, RealFilesNameTheFieldsTheyLeaveOut) {
    const fs::path dir = build_env("CFR_REAL_DATA");
    if (dir.empty() || !fs::is_directory(dir))
        GTEST_SKIP() << "real CfRadial files not found at '" << dir.string() << "'";
    struct Case {
        const char* file;
        std::vector<std::string> left_out;
        bool no_moment;
    };
    const Case cases[] = {
        {"MLL2217907250U.003.nc",
         {"reflectivity_hh_clut", "reflectivity_vv", "signal_to_noise_ratio",
          "uncorrected_cross_correlation_ratio", "uncorrected_differential_phase"},
         false},
        // SNRHC is known and left out without a word.
        {"cfrad.20211011_223602.712_to_20211011_223612.091_DOW8_RHI.nc",
         {"DBMHC", "DBZHC", "VL1", "VS1"},
         false},
        {"example_plot_ppi_single_sweep.nc", {"reflectivity_at_cor"}, true},
    };
    const std::string kTail = " is not converted: no moment type is known for its name\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path out = work() / (std::string(c.file) + ".pb");
        const run_result r = cfr2volume({"-i", (dir / c.file).string(), "-o", out.string()});
        ASSERT_EQ(r.status, c.no_moment ? 1 : 0) << log_text();
        EXPECT_EQ(fs::exists(out), !c.no_moment);
        const std::string log = log_text();
        std::vector<std::string> warned;
        for (std::size_t at = log.find(kTail); at != std::string::npos; at = log.find(kTail, at + 1)) {
            const std::size_t start = log.rfind(" : NetCDF field ", at);
            ASSERT_NE(start, std::string::npos);
            const std::size_t line = log.rfind('\n', start) + 1;
            EXPECT_NE(log.substr(line, start - line).find("warn"), std::string::npos);
            warned.push_back(log.substr(start + 16, at - start - 16));
        }
        EXPECT_EQ(warned, c.left_out);
        EXPECT_EQ(log.find(" : No moment to convert in ") != std::string::npos, c.no_moment) << log;
    }
}

// The DOW8 file's altitude_agl holds only its _FillValue: absent, so the
// location's altitude is 0, not -9999.
TEST_F(DecodeTest, SiteValueEqualToItsFillValueIsAbsent) {
    const fs::path dir = build_env("CFR_REAL_DATA");
    const fs::path file = dir / "cfrad.20211011_223602.712_to_20211011_223612.091_DOW8_RHI.nc";
    if (dir.empty() || !fs::exists(file))
        GTEST_SKIP() << "real CfRadial file not found at '" << file.string() << "'";
    const pb_node v = decode(convert(file, "dow8.pb"));
    const pb_node& radar = v.at("radar");
    EXPECT_EQ(radar.at("location").num("altitude"), 0.0);
    EXPECT_NEAR(radar.num("tower_height"), 214.0, 1e-5);
    EXPECT_NEAR(radar.at("location").num("latitude"), 40.0148, 1e-4);
}

// The same volume in each classic form converts to the very message of its
// netCDF-4 copy: moments read as a classic file stores them (across several
// slabs in the larger one), or through the library along a record
// dimension; a small file codes its values one by one, larger ones through
// the code table, and one of over a million values a field along the lines
// its tables follow.
// A suite of its own: it converts a dozen files.
class ClassicFormsTest : public RunTest {};

TEST_F(ClassicFormsTest, ConvertToTheMessageOfTheirNetcdf4Copy) {
    using cfr_sample::volume_format;
    struct Case {
        const char* name;
        volume_format format;
        bool record_time;
        int sweeps, rays, gates;
    };
    const Case cases[] = {
        {"cdf1", volume_format::cdf1, false, 2, 180, 200},
        {"cdf2", volume_format::cdf2, false, 2, 180, 200},
        {"cdf5", volume_format::cdf5, false, 2, 180, 200},
        {"cdf2_records", volume_format::cdf2, true, 2, 180, 200},
        {"cdf2_small", volume_format::cdf2, false, 1, 10, 10},
        {"cdf2_slabs", volume_format::cdf2, false, 1, 400, 400},
        {"cdf2_lines", volume_format::cdf2, false, 3, 360, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cfr_sample::volume_options opt;
        opt.sweeps = c.sweeps;
        opt.rays = c.rays;
        opt.gates = c.gates;
        opt.noise = true;
        opt.path = (work() / (std::string(c.name) + "_netcdf4.nc")).string();
        cfr_sample::write_volume(opt);
        const fs::path netcdf4 = opt.path;
        opt.format = c.format;
        opt.record_time = c.record_time;
        opt.path = (work() / (std::string(c.name) + ".nc")).string();
        cfr_sample::write_volume(opt);
        const fs::path form = opt.path;

        const fs::path from_form = convert(form, std::string(c.name) + ".pb");
        const fs::path from_netcdf4 = convert(netcdf4, std::string(c.name) + "_netcdf4.pb");
        EXPECT_EQ(read_file(from_form), read_file(from_netcdf4));
        EXPECT_EQ(compare_with_netcdf(form, decode(from_form)),
                  static_cast<std::size_t>(c.sweeps) * c.rays * c.gates * 6);
    }
}

TEST_F(DecodeTest, SampleVolumeDecodesToItsNetcdfValues) {
    const fs::path sample = build_env("CFR_SAMPLE");
    ASSERT_TRUE(fs::exists(sample)) << sample;
    const pb_node v = decode(convert(sample, "sample.pb"));
    EXPECT_EQ(v.all("sweep").size(), 3u);
    EXPECT_EQ(compare_with_netcdf(sample, v), 3u * 360 * 200 * 6);
}

} // namespace
} // namespace cfrtest
