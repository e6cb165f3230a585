// Every real CfRadial file of the shared data folder is read, or refused
// with the reader's error, and what is read is compared with what ncdump
// reports for the same file: sweep count, ray and gate counts, modes and
// fixed angles.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "cfradial_file.hpp"

#include "reader_fixture.hpp"

#include <netcdf>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

namespace {

using cfr_test::ReaderTest;
using cfr_test::run_program;

// What ncdump reports for one file, used as the expected values. parse_header() fills the first
// two members and parse_data() fills the last.
struct Dump {
    std::map<std::string, std::size_t> dims;
    // Both attribute texts joined, each followed by a space, so one search covers the two.
    std::string conventions;
    std::map<std::string, std::vector<std::string>> values; // texts unquoted
};

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\n");
    if (a == std::string::npos) return "";
    // The last search cannot fail here, since a character that is not blank was found above.
    return s.substr(a, s.find_last_not_of(" \t\n") - a + 1);
}

// Dimensions and the Conventions and Sub_conventions attributes from
// "ncdump -h".
void parse_header(const std::string& text, Dump& dump) {
    std::istringstream in(text);
    bool in_dims = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "dimensions:") {
            in_dims = true;
            continue;
        }
        if (line == "variables:") in_dims = false;
        if (in_dims) {
            const auto eq = line.find(" = ");
            const std::string name = trim(line.substr(0, eq));
            // An unlimited dimension prints as "time = UNLIMITED ; // (483 currently)", so its
            // size is taken after "// (". A fixed one prints as "range = 996 ;" and is read right
            // after " = ". In both cases stoul stops at the first character that is not a digit.
            const auto open = line.find("// (");
            const std::string size = open != std::string::npos ? line.substr(open + 4) : line.substr(eq + 3);
            dump.dims[name] = std::stoul(size);
        }
        for (const std::string key : {":Conventions = \"", ":Sub_conventions = \""}) {
            const auto at = line.find(key);
            if (at == std::string::npos) continue;
            const auto start = at + key.size();
            // The last quote on the line closes the attribute, so quotes inside the text do not
            // cut it short.
            dump.conventions += line.substr(start, line.rfind('"') - start) + " ";
        }
    }
}

// "name = v, v, ... ;" entries of the data section of "ncdump -v".
void parse_data(const std::string& text, Dump& dump) {
    const auto data = text.find("\ndata:\n");
    // A failed ASSERT leaves only this function; the caller then goes on with empty value lists.
    ASSERT_NE(data, std::string::npos);
    std::istringstream in(text.substr(data + 7));
    std::string entry;
    for (std::string line; std::getline(in, line);) {
        entry += line + "\n";
        // Long lists wrap over several lines, so text is gathered until a line ends in a
        // semicolon. Blank lines gathered before a name are trimmed off with it.
        if (trim(line).empty() || trim(line).back() != ';') continue;
        const auto eq = entry.find('=');
        const std::string name = trim(entry.substr(0, eq));
        std::vector<std::string> items;
        std::string item;
        bool quoted = false;
        for (const char c : entry.substr(eq + 1)) {
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            // A separator closes an item only outside quotes: `0, 360 ;` gives "0" and "360",
            // while a comma within a quoted text stays part of it.
            if (!quoted && (c == ',' || c == ';')) {
                items.push_back(item);
                item.clear();
                continue;
            }
            // Blanks inside quotes are kept, so a padded sweep mode still has its padding when it
            // reaches mode_of().
            if (!quoted && (c == '\n' || c == ' ')) continue;
            item += c;
        }
        dump.values[name] = items;
        entry.clear();
    }
}

std::uint32_t mode_of(std::string text) {
    // Strips the padding of fixed-length texts. For a text of blanks only, npos + 1 wraps to 0 and
    // everything is erased, which ends in the 99 below.
    text.erase(text.find_last_not_of(' ') + 1);
    if (text == "ppi" || text == "azimuth_surveillance" || text == "sector" || text == "manual_ppi")
        return cfr2::mode_ppi;
    if (text == "rhi" || text == "elevation_surveillance" || text == "manual_rhi") return cfr2::mode_rhi;
    return 99;
}

using RealFileTest = ReaderTest;

TEST_F(RealFileTest, EveryFileIsReadAsNcdumpShowsOrRefused) {
    const std::string folder = cfr_test::real_data_dir();
    // An unset or absent folder skips the test, but a folder that exists without any .nc file
    // fails it at the end.
    if (folder.empty() || !std::filesystem::is_directory(folder))
        GTEST_SKIP() << "real CfRadial files not present at \"" << folder << "\"";
    int files = 0;
    int read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".nc") continue;
        ++files;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        Dump dump;
        const auto header = run_program({cfr_test::ncdump_path(), "-h", path});
        // An ASSERT in the test body ends the whole test, so the files after this one are not
        // looked at.
        ASSERT_EQ(header.status, 0);
        parse_header(header.out, dump);

        std::string lower = dump.conventions;
        // The cast to unsigned char is needed because tolower() is undefined for negative char
        // values.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("cf/radial") == std::string::npos && lower.find("cf-radial") == std::string::npos) {
            try {
                cfr2::file f(path, *log_);
                ADD_FAILURE() << "a file without the convention was accepted";
            } catch (const netCDF::exceptions::NcException& e) {
                // Only the first line of the message is compared, as NcException appends the
                // source file and line after it. Without a newline, substr() keeps the whole text.
                EXPECT_EQ(std::string(e.what()).substr(0, std::string(e.what()).find('\n')),
                          "Missing \"CF/Radial\" convention");
            }
            continue;
        }

        // Runs only for files that passed the convention check, because ncdump fails when a
        // variable named after -v does not exist.
        const auto data =
            run_program({cfr_test::ncdump_path(), "-v",
                         "sweep_start_ray_index,sweep_end_ray_index,fixed_angle,sweep_mode", path});
        ASSERT_EQ(data.status, 0);
        parse_data(data.out, dump);
        // A variable that was not parsed yields an empty list here, which the size checks below
        // compare with the sweep count before anything is indexed.
        const auto& starts = dump.values["sweep_start_ray_index"];
        const auto& ends = dump.values["sweep_end_ray_index"];
        const auto& angles = dump.values["fixed_angle"];
        const auto& modes = dump.values["sweep_mode"];
        const std::size_t sweeps = dump.dims.at("sweep");
        const long rays = static_cast<long>(dump.dims.at("time"));
        ASSERT_EQ(starts.size(), sweeps);
        ASSERT_EQ(ends.size(), sweeps);
        ASSERT_EQ(angles.size(), sweeps);
        ASSERT_EQ(modes.size(), sweeps);

        bool consistent = true;
        for (std::size_t i = 0; i < sweeps; ++i) {
            const long s = std::stol(starts[i]);
            const long e = std::stol(ends[i]);
            // End indexes are inclusive, so with 360 rays an end of 359 is fine and 360 is not. A
            // single bad sweep means the whole file has to be refused. Signed values let a
            // negative index show up as such.
            consistent = consistent && 0 <= s && s <= e && e < rays;
        }
        if (!consistent) {
            // Ray indexes beyond the file's rays are refused, never read.
            try {
                cfr2::file f(path, *log_);
                ADD_FAILURE() << "sweep ray indexes outside the rays were accepted";
            } catch (const netCDF::exceptions::NcException& e) {
                EXPECT_NE(std::string(e.what()).find("are outside the " + std::to_string(rays) + " rays"),
                          std::string::npos)
                    << e.what();
            }
            continue;
        }

        const cfr2::file f(path, *log_);
        // Counts only files that the reader accepted, so that the last check fails if every file
        // was refused.
        ++read;
        std::cout << entry.path().filename().string() << ": " << f.sweeps.size() << " sweeps read\n";
        ASSERT_EQ(f.sweep_count, static_cast<std::int32_t>(sweeps));
        ASSERT_EQ(f.sweeps.size(), sweeps);
        for (std::size_t i = 0; i < sweeps; ++i) {
            SCOPED_TRACE("sweep " + std::to_string(i));
            const auto& sw = f.sweeps[i];
            // Both ends belong to the sweep: indexes 0 and 359 make 360 rays.
            EXPECT_EQ(sw.ray_count, std::stol(ends[i]) - std::stol(starts[i]) + 1);
            EXPECT_EQ(sw.gate_count, static_cast<std::int32_t>(dump.dims.at("range")));
            EXPECT_EQ(sw.mode, mode_of(modes[i]));
            // Floats as ncdump prints them: seven significant digits.
            const double angle = std::stod(angles[i]);
            // The tolerance is relative above 1 degree and fixed below it: 19.5 allows 1.95e-5,
            // while 0.5 allows 1e-6. The floor keeps an angle of 0 from demanding an exact match.
            EXPECT_NEAR(sw.fixed_angle, angle, 1e-6 * std::max(1.0, std::fabs(angle)));
            EXPECT_EQ(sw.azimuths.size(), static_cast<std::size_t>(sw.ray_count));
            EXPECT_EQ(sw.ray_order.size(), static_cast<std::size_t>(sw.ray_count));
            for (const auto& [name, field] : sw.fields) {
                // Each field holds one row per ray of its sweep.
                EXPECT_EQ(field.data_buf.size(), static_cast<std::size_t>(sw.ray_count)) << name;
            }
        }
    }
    EXPECT_GT(files, 0) << "no .nc file in " << folder;
    EXPECT_GT(read, 0) << "no file of " << folder << " was read";
}

} // namespace
