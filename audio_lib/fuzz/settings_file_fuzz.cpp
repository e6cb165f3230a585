// The settings file "ZARNSPEECHSETUP.DAT": any bytes loaded, after which
// every text of the record ends inside its field and the sound names are
// usable.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "audio_params.hpp"

namespace {

char g_dir[] = "/tmp/settings-fuzz.XXXXXX";
char g_file[sizeof g_dir + 32];

void remove_folder() {
    ::unlink(g_file);
    ::rmdir(g_dir);
}

// A folder of its own as ZARN_CONFIG, removed at the end.
const char* settings_file() {
    if (g_file[0] == '\0' && ::mkdtemp(g_dir) != nullptr) {
        std::snprintf(g_file, sizeof g_file, "%s/ZARNSPEECHSETUP.DAT", g_dir);
        const std::string config = std::string(g_dir) + "/";
        ::setenv("ZARN_CONFIG", config.c_str(), 1);
        std::atexit(remove_folder);
    }
    return g_file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* path = settings_file();
    if (path[0] == '\0') return 0;
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    AudioParams p;
    p.load();
    if (::strnlen(p.getSayRemoteHostname(), 32) > 31 || ::strnlen(p.getPlayAlarmName(), 50) > 49 ||
        ::strnlen(p.getPlayMsgName(), 50) > 49 || p.getPlayAlarmName()[0] < 0x20 ||
        p.getPlayMsgName()[0] < 0x20)
        __builtin_trap();
    return 0;
}
