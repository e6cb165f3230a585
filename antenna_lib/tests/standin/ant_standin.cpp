// The tests' stand-in of the programs outside the library: the starter
// "sant" (run by that name without arguments), the antenna and simulator
// daemons (one argument, "ANT_RCVD" ... "ANTSIM_XMTD"), and a plain client
// ("powerup <type>", which prints the power-up's code and closes).
//
// Each run appends "<what> <pid> <code>" to $ZARN_TEMP/standin.log. A
// daemon writes its start status as ANT_STANDIN_<argument> says: "ok" (or
// unset) writes 1, "silent" nothing, any other text is a code in hex; it
// then idles until SIGTERM (the log daemon drains the log FIFO meanwhile),
// or ends at once after writing a failure.
// The starter runs AntPowerUpFirst(ANT_STANDIN_OPTION) and ends with 0 on
// success and 4 otherwise; ANT_STANDIN_SANT "exit3" ends at once with 3.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "ant_global.h"
#include "ant_sim.h"
#include "string_bytes.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void record(const std::string& what, message_code code) {
    const char* dir = std::getenv("ZARN_TEMP");
    if (dir == nullptr) return;
    const std::string path = std::string(dir) + "standin.log";
    if (FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%s %d 0x%x\n", what.c_str(), static_cast<int>(::getpid()), code);
        std::fclose(f);
    }
}

std::string setting(const std::string& name) {
    const char* v = std::getenv(("ANT_STANDIN_" + name).c_str());
    return v != nullptr ? v : "";
}

int starter() {
    if (setting("SANT") == "exit3") {
        record("SANT", 3);
        return 3;
    }
    message_code code = AntPowerUpMain(ANT_STRT);
    if (code == MESSAGE_SUCCESS) {
        const std::string option = setting("OPTION");
        code = AntPowerUpFirst(option.empty() ? 0 : static_cast<uint32_t>(std::stoul(option)));
        ant_close();
    }
    record("SANT", code);
    return code == MESSAGE_SUCCESS ? 0 : 4;
}

struct Daemon {
    const char* argument;
    uint32_t type;
};
constexpr Daemon kDaemons[] = {
    {"ANT_RCVD", ANT_RCV0}, {"ANT_RCVD2", ANT_RCV1},   {"ANT_XMTD", ANT_XMT0},    {"ANT_XMTD2", ANT_XMT1},
    {"ANT_LOGD", ANT_LOG},  {"ANTSIM_RCVD", ANT_SIMR}, {"ANTSIM_XMTD", ANT_SIMX},
};

volatile int32_t* status_field(const std::string& arg) {
    ant_global* g = antGlobal_c;
    if (arg == "ANT_RCVD") return &g->chan[0].ircv_status;
    if (arg == "ANT_RCVD2") return &g->chan[1].ircv_status;
    if (arg == "ANT_XMTD") return &g->chan[0].ixmt_status;
    if (arg == "ANT_XMTD2") return &g->chan[1].ixmt_status;
    if (arg == "ANT_LOGD") return &g->ilogd_status;
    if (antsim_global_init(nullptr) != MESSAGE_SUCCESS) return nullptr;
    if (arg == "ANTSIM_RCVD") {
        pantsim_c->ircv_pid = static_cast<int32_t>(::getpid());
        return &pantsim_c->ircv_status;
    }
    pantsim_c->ixmt_pid = static_cast<int32_t>(::getpid());
    return &pantsim_c->ixmt_status;
}

int daemon_run(const Daemon& d) {
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    const message_code code = AntPowerUpMain(d.type);
    record(d.argument, code);
    if (code != MESSAGE_SUCCESS) return 1;
    volatile int32_t* status = status_field(d.argument);
    const std::string how = setting(d.argument);
    if (status != nullptr && how != "silent") {
        *status = how.empty() || how == "ok" ? 1 : static_cast<int32_t>(std::stoul(how, nullptr, 16));
        // A daemon that failed to start ends.
        if (*status != 1) g_stop = 1;
    }
    while (g_stop == 0) {
        if (d.type == ANT_LOG) {
            while (bfifo_read(antGlobal_c->log_fifo) >= 0) {}
        }
        ::usleep(20000);
    }
    antsim_close();
    ant_close();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string name = argc > 0 ? argv[0] : "";
    if (argc == 1 && name.size() >= 4 && name.compare(name.size() - 4, 4, "sant") == 0) return starter();
    if (argc == 3 && std::strcmp(argv[1], "powerup") == 0) {
        const message_code code = AntPowerUpMain(static_cast<uint32_t>(std::stoul(argv[2])));
        record(std::string("powerup") + argv[2], code);
        std::printf("0x%x\n", code);
        ant_close();
        return 0;
    }
    if (argc == 2) {
        for (const Daemon& d : kDaemons) {
            if (std::strcmp(argv[1], d.argument) == 0) return daemon_run(d);
        }
    }
    std::fprintf(stderr, "usage: sant | powerup <type> | <daemon argument>\n");
    return 2;
}
