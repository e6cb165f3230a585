// Writes the synthetic CfRadial 1.4 PPI volume of volume_writer.hpp.
//
//   make_volume --sample OUT.nc   the shipped sample (netCDF-4, deflated)
//   make_volume [--sweeps N] [--rays N] [--gates N] [--classic] [--noise] OUT.nc
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "volume_writer.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Turns the command line into a volume_options, read left to right, and passes it to write_volume.
// Numbers go through to_int, which ends the program with status 2 unless the whole text is a
// number from 1 to 100000; unknown arguments and a missing output path also give status 2.
int to_int(const char* text, const char* what) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v <= 0 || v > 100000) {
        std::fprintf(stderr, "make_volume: bad %s: %s\n", what, text);
        std::exit(2);
    }
    return static_cast<int>(v);
}

} // namespace

int main(int argc, char** argv) {
    cfr_sample::volume_options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but comes last matches no branch and ends in the usage
        // text.
        const bool has_value = i + 1 < argc;
        if (a == "--sample" && has_value) {
            // Starts again from the defaults, so options given before --sample are dropped while
            // later ones still apply.
            opt = cfr_sample::volume_options{};
            opt.path = argv[++i];
        } else if (a == "--sweeps" && has_value) {
            opt.sweeps = to_int(argv[++i], "sweep count");
        } else if (a == "--rays" && has_value) {
            opt.rays = to_int(argv[++i], "ray count");
        } else if (a == "--gates" && has_value) {
            opt.gates = to_int(argv[++i], "gate count");
        } else if (a == "--classic") {
            opt.format = cfr_sample::volume_format::cdf2;
        } else if (a == "--noise") {
            opt.noise = true;
        } else if (!a.empty() && a[0] != '-' && opt.path.empty()) {
            // A second plain argument finds the path already set and is refused with the usage
            // text.
            opt.path = a;
        } else {
            std::fprintf(stderr, "usage: make_volume [--sample] [--sweeps N] [--rays N] [--gates N] "
                                 "[--classic] [--noise] OUT.nc\n");
            return 2;
        }
    }
    if (opt.path.empty()) {
        std::fprintf(stderr, "make_volume: no output file given\n");
        return 2;
    }
    cfr_sample::write_volume(opt);
    return 0;
}
