// A user of the installed suite: one call into each library whose headers
// are on the include path, through its installed headers only.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#if __has_include("message_codes.h")
#include "message_codes.h"
#endif
#if __has_include("qorlog_c.h")
#include "qorlog_c.h"
#endif
#if __has_include("pipeopts.h")
#include "pipeopts.h"
#include "qorlog_stream.hpp"
qorlog_stream* log_stream_g = nullptr; // the host program's logger
#endif
#if __has_include(<ostrane/volmsg/volume.pb.h>)
#include <ostrane/volmsg/volume.pb.h>
#endif
#if __has_include("obz/conversion.hpp")
#include "obz/conversion.hpp"
#endif
#if __has_include("inix_parser.hpp")
#include "inix_parser.hpp"
#endif

int main() {
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "consumer: %s failed\n", what);
            ++failures;
        }
    };
#if __has_include("message_codes.h")
    char text[160];
    message_to_text_r(0xC80005u, text, sizeof text, 0, nullptr);
    check(std::strcmp(text, "Signal string missing for message #5, Facility #200.") == 0, "vuveded-zarn");
#endif
#if __has_include("qorlog_c.h")
    qorlog_print(QORLOG_INFO, "%s", "no logger installed: nothing is written");
#endif
#if __has_include("pipeopts.h")
    check(&input_pipe_parser != nullptr, "pipeopts");
#endif
#if __has_include(<ostrane/volmsg/volume.pb.h>)
    tzk::pb::input::Volume volume;
    check(!volume.IsInitialized() && volume.ByteSizeLong() == 0, "volmsg"); // the radar is required
#endif
#if __has_include("obz/conversion.hpp")
    check(tzk::zarn::str2val<double>(" 2.5") == 2.5, "obz");
#endif
#if __has_include("inix_parser.hpp")
    std::istringstream in("[site]\nname = x\n");
    boost::property_tree::ptree tree;
    boost::property_tree::ini_parser::read_ini(in, tree);
    check(tree.get<std::string>("site.name") == "x", "proddata");
#endif
    return failures;
}
