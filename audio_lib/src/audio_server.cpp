// The audio server: creates the queue ZARN_AUDIO, carries out one request at
// a time in queue order, drops a repeated request while others wait, and
// ends with its last client, removing the queue on every exit.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <libintl.h>
#include <optional>
#include <string>
#include <sys/msg.h>

#include "detail/programs.hpp"
#include "detail/record.hpp"
#include "detail/requests.hpp"
#include "detail/server.hpp"
#include "qor_audio.h"
#include "qor_ipc.h"

namespace zarn::audio::detail {

namespace {

constexpr char kTextDomain[] = "ostrane-wr-common-";
constexpr char kWordTableFile[] = "sayas.dat";

struct Server {
    std::int32_t queue = -1;
    std::int32_t clients = 0;
    unsigned char last = 0;
    RemoteTarget target;
    int volume = 0;
    bool table_tried = false;
    std::optional<WordTable> table;
};

Server g_server;

void remove_queue() {
    msgQueRemove(g_server.queue);
}

struct Received {
    long type;
    char text[kMaxMessage];
};

// The next message of type 1 and its length. A message longer than any
// client sends is taken cut (and then refused for want of its NUL), so that
// it cannot stay at the head of the queue.
bool receive(std::int32_t queue, Received* m, std::size_t* got) {
    for (;;) {
        const ssize_t n = ::msgrcv(queue, m, sizeof m->text, 1, MSG_NOERROR);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) continue;
        *got = static_cast<std::size_t>(n);
        return true;
    }
}

void load_table(Server& s) {
    s.table_tried = true;
    char path[kMaxConfigDir + sizeof kWordTableFile];
    if (!config_path(kWordTableFile, path, sizeof path)) return;
    std::FILE* in = std::fopen(path, "re");
    if (in == nullptr) return;
    try {
        s.table = WordTable::read(in);
    } catch (const std::bad_alloc&) {
        s.table.reset();
    }
    std::fclose(in);
}

void say_locally(Server& s, std::string_view argument) {
    if (!s.table_tried) load_table(s);
    std::string text = s.table ? s.table->rewrite(argument) : std::string(argument);
    text.push_back('\n');
    const std::string path = program_path(Program::speech);
    if (path.empty()) return;
    RunOptions options;
    options.input = &text;
    run_and_wait(path, {path, "--tts"}, options);
}

// The player gets the path as the client gave it (the client's ZARN_SOUNDS
// and the sound's name), in an argument vector. Only an absolute path is
// taken: it cannot be read as an option, nor depend on the server's folder.
void play_sound(std::string_view argument) {
    if (argument.empty() || argument[0] != '/') {
        std::fprintf(stderr, "Sound file path not absolute, not played: %.*s\n",
                     static_cast<int>(argument.size()), argument.data());
        return;
    }
    const std::string path = program_path(Program::player);
    if (path.empty()) return;
    RunOptions options;
    options.quiet = true;
    run_and_wait(path, {path, std::string(argument)}, options);
}

void ring_bell(Server& s, std::string_view argument) {
    parse_volume(argument, &s.volume);
    const std::string path = program_path(Program::bell);
    if (path.empty()) return;
    run_and_wait(path, {path, std::to_string(s.volume)}, RunOptions{});
}

void carry_out(Server& s, const Request& r) {
    switch (r.code) {
    case kRegister:
        ++s.clients;
        return;
    case kUnregister:
        if (s.clients-- == 1) std::exit(0);
        return;
    case kSayLocal:
        say_locally(s, r.argument);
        break;
    case kRemoteTarget:
        parse_target(r.argument, &s.target.port, &s.target.host);
        return;
    case kSayRemote:
        say_remotely(s.target, r.argument);
        break;
    case kAlarmSound:
    case kMessageSound:
        play_sound(r.argument);
        break;
    case kBell:
        ring_bell(s, r.argument);
        break;
    default:
        return;
    }
    s.last = r.code;
}

} // namespace

int serve() {
    Server& s = g_server;
    // Another server runs, or the queue cannot be made: nothing to do.
    if (msgQueCreate(&s.queue, kQueueName) != MESSAGE_SUCCESS) return 0;
    s.clients = 0;
    qor_establish(audio_signal_handler, "audio");
    std::atexit(remove_queue);
    Received m{};
    for (;;) {
        std::int16_t waiting = 0;
        if (msgQueGetData(s.queue, &waiting) != MESSAGE_SUCCESS) waiting = 0;
        std::size_t got = 0;
        if (!receive(s.queue, &m, &got)) {
            // Removed from outside: no receive can succeed any more.
            if (errno == EIDRM || errno == EINVAL) std::exit(1);
            continue;
        }
        const std::optional<Request> r = decode_request(m.text, got);
        if (!r) continue;
        if (waiting > 1 && r->code == s.last) continue;
        if (r->code == 0 || r->code > kBell) continue;
        try {
            carry_out(s, *r);
        } catch (const std::bad_alloc&) {
            // This request is lost; the next may fit.
        }
    }
}

} // namespace zarn::audio::detail

extern "C" int audio_signal_handler(uint32_t, uint32_t, va_list*) noexcept {
    return 1;
}

// The server program's entry: "audio" has no main of its own.
AUDIO_API int main(int, char**) {
    std::setlocale(LC_ALL, "");
    ::textdomain(zarn::audio::detail::kTextDomain);
    ::bindtextdomain(zarn::audio::detail::kTextDomain, "/usr/share/nls");
    user_lib_nls_init();
    return zarn::audio::detail::serve();
}
