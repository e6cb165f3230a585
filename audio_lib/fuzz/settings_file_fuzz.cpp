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
#include "zarn/test/fuzz_scratch.hpp"

namespace {

// A folder of its own as ZARN_CONFIG, removed at the end.
const std::string& settings_file() {
    static const std::string file = [] {
        const std::string& dir = zarn::test::fuzz_scratch_dir("settings-fuzz.");
        ::setenv("ZARN_CONFIG", (dir + "/").c_str(), 1);
        return dir + "/ZARNSPEECHSETUP.DAT";
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* out = std::fopen(settings_file().c_str(), "wb");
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
