// What the drawing benchmarks share: the screen library loads its fonts at
// the first screen, so one small font (glyph '0' only) is put in place, in a
// directory of its own under TMPDIR that is removed right after.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "vscreen.h"

namespace drawbench {

inline void load_a_font() {
    const std::string dir =
        std::filesystem::temp_directory_path() / ("drawsubs-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/font0.bdf")
        << "STARTFONT 2.1\nFONT -bench-\nSIZE 8 75 75\nFONTBOUNDINGBOX 4 4 0 0\n"
           "STARTPROPERTIES 1\nPOINT_SIZE 80\nENDPROPERTIES\nCHARS 1\n"
           "STARTCHAR zero\nENCODING 48\nSWIDTH 500 0\nDWIDTH 5 0\nBBX 4 4 0 0\n"
           "BITMAP\nF0\n90\n90\nF0\nENDCHAR\nENDFONT\n";
    ::setenv("ZARN_INIT", (dir + "/").c_str(), 1);
    int unit = 0;
    const message_code made = vscreen_create_image(0, nullptr, 1, 1, &unit);
    // The fonts are read by the first creation: the directory goes at once.
    std::filesystem::remove_all(dir);
    if (made != MESSAGE_SUCCESS) std::abort();
    vscreen_destroy_image(unit);
}

} // namespace drawbench
