// A time-stamped line logger: " 5 JAN 2024 13:04:05.007:" and the text.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstdio>

#include "message_codes.h"
#include "ymds_time.h"

// Builds one time prefix and writes it with the text to standard error, the target's file or both.
// A null target means standard error only. No newline is added, so the text must bring its own.
extern "C" void LoggingPrintf(const logging_target* target, const char* text) noexcept {
    ymds_time now{};
    GetTimeYmds(&now, 0);
    // Room for 11 characters, as in " 5 JAN 2024", and a terminator.
    char date[12];
    char hms[9];
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "%s %s.%03d:", sddmonyyyy_r(now.iyear, now.imon, now.iday, date),
                  shhmmss_r(now.isec, hms), now.imills & YMDS_MILLS_MASK);
    if (text == nullptr) text = "";
    if (target == nullptr || target->to_stderr != 0) std::fprintf(stderr, "%s%s", prefix, text);
    if (target != nullptr && target->to_file != 0 && target->file != nullptr) {
        std::fprintf(target->file, "%s%s", prefix, text);
        std::fflush(target->file);
    }
}
