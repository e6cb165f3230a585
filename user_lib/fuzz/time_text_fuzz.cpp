// Fuzz target: time texts as they come from setup files, file names and
// operator input, read by the time parsers; what they give must print.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <string>

#include "ymds_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    char buf[32];
    const int hms = ihhmmss(text.c_str());
    shhmmss_r(static_cast<std::uint32_t>(hms), buf);
    const int dhms = iddhhmmss(text.c_str());
    sddhhmm_r(static_cast<std::uint32_t>(dhms), buf);
    ymds_time t{};
    shmsdmy_to_ymds(text.c_str(), &t);
    // A stamp that was read is a time of day.
    if (t.isec > 86399) __builtin_trap();
    shhmmssddmonyyyy_r(&t, buf);
    sMonth3(imonth_from_txt(text.c_str()));
    TZNameBuild(buf, text.c_str(), hms, 0);
    return 0;
}
