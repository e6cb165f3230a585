// Lines per second of qorlog_stream to a plain log file, next to a plain
// spdlog logger that writes the same lines (same sink kind, pattern, level
// and flush after every line).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "qorlog_stream.hpp"

namespace {

// Times the same info line written to a file in two ways, through qorlog_stream and through a bare
// spdlog logger, so that the difference shows the cost of the stream. This pattern equals the
// default of qorlog_stream, which keeps the formatting work alike. Each benchmark closes its
// logger before it removes the file.
constexpr const char* kPattern = "[%B %d %Y %H:%M:%S:%e] [%n] %^[%l]%$ %v";

// The process id keeps the files of simultaneous runs apart.
std::string bench_file(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string(name) + "-" + std::to_string(::getpid()) + ".log"))
        .string();
}

void BM_QorlogStream(benchmark::State& state) {
    const std::string path = bench_file("qorlog-stream-bench");
    {
        qorlog_stream log("bench");
        // Leaves the file as the only sink, like the plain logger.
        log.set_sink_off(SINK_CONSOLE);
        log.set_log_file(path, false);
        int i = 0;
        for (auto _ : state) {
            // The newline is what logs the line; without it the text would only pile up in the
            // buffer.
            log.info() << "sweep " << ++i << " of volume written" << '\n';
        }
        state.SetItemsProcessed(state.iterations());
    }
    std::filesystem::remove(path);
}

void BM_PlainSpdlog(benchmark::State& state) {
    const std::string path = bench_file("plain-spdlog-bench");
    {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
        spdlog::logger log("bench", sink);
        log.set_level(spdlog::level::trace);
        // Flushes after every line, as the comparison requires.
        log.flush_on(spdlog::level::trace);
        log.set_pattern(kPattern, spdlog::pattern_time_type::local);
        // Zeroed and filled to at most one byte less than its size, so the name stays terminated
        // even when cut.
        char host[40] = {};
        (void)::gethostname(host, sizeof host - 1);
        const std::string host_name(host);
        int i = 0;
        for (auto _ : state) {
            log.info("{} : sweep {} of volume written", host_name, ++i);
        }
        state.SetItemsProcessed(state.iterations());
    }
    std::filesystem::remove(path);
}

} // namespace

BENCHMARK(BM_QorlogStream);
BENCHMARK(BM_PlainSpdlog);
