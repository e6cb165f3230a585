// Fuzz target of the pipe command-line parsers: the first byte picks the
// input or the output parser, the rest is the argument vector split on NUL
// bytes (argv[0] "pipe" before it). The parsers end the process with status
// 1 on a bad line, which is their normal answer: exit() is caught here and
// turned back into a return. popt's own --help and --usage end the process
// from inside popt with its context still held, so lines that ask for them
// are not fed.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "pipeopts.h"
#include "qorlog_stream.hpp"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <dlfcn.h>

qorlog_stream* log_stream_g = nullptr;

namespace {

std::jmp_buf g_back;
bool g_armed = false;

bool asks_for_help(const std::string& arg) {
    if (arg.rfind("--h", 0) == 0 || arg.rfind("--u", 0) == 0) return true;
    return arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg.find('?') != std::string::npos;
}

} // namespace

// The parsers' exit: back into the target while a parser runs, the real one
// otherwise (the fuzzer's own end).
extern "C" __attribute__((noreturn)) void exit(int status) noexcept {
    if (g_armed) {
        g_armed = false;
        std::longjmp(g_back, 1);
    }
    using exit_fn = void (*)(int);
    static const auto real = reinterpret_cast<exit_fn>(::dlsym(RTLD_NEXT, "exit"));
    real(status);
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (log_stream_g == nullptr) {
        ::setenv("ZARN_LOG_LEVEL", "OFF", 1);
        log_stream_g = new qorlog_stream("pipe_parsers_fuzz");
        log_stream_g->set_sink_off(SINK_CONSOLE);
    }
    if (size == 0) return 0;
    const bool output = (data[0] & 1) != 0;
    std::vector<std::string> args{"pipe"};
    std::string arg;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg.push_back(static_cast<char>(data[i]));
        }
    }
    if (size > 1) args.push_back(arg);
    for (const auto& a : args)
        if (asks_for_help(a)) return 0;

    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    popt_command_line cmd{};
    // Volatile: read again after the jump back.
    volatile int argc = static_cast<int>(args.size());
    if (setjmp(g_back) == 0) {
        g_armed = true;
        if (output)
            output_pipe_parser(argc, argv.data(), &cmd);
        else
            input_pipe_parser(argc, argv.data(), &cmd);
        g_armed = false;
    }
    return 0;
}
