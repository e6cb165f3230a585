// The plain-function logger: one registered spdlog logger, made the default.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "qorlog_c.h"

#include <libintl.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/spdlog.h>

#include "log_settings.hpp"
#include "shared_rotating_file_sink.hpp"

namespace {

constexpr const char* kTextDomain = "ostrane-wr-common-";
constexpr const char* kCatalogueDir = "/usr/share/nls";
constexpr std::size_t kRotatedFiles = 3;
constexpr std::size_t kMessageSize = 2048;

std::string& logger_name() {
    static std::string name = "talvik";
    return name;
}

} // namespace

namespace {

void install_logger(const char* name, const char* log_file, const char* pattern) {
    std::string new_name = logger_name();
    if (name != nullptr) {
        const std::string given(name);
        const auto slash = given.rfind('/');
        new_name = slash == std::string::npos ? given : given.substr(slash + 1);
    }

    std::vector<spdlog::sink_ptr> sinks;
    if (log_file != nullptr) {
        sinks.push_back(std::make_shared<qorlog::detail::shared_rotating_file_sink>(
            log_file, qorlog::detail::kMaxFileSize, kRotatedFiles));
    }
    sinks.push_back(std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(spdlog::color_mode::automatic));

    auto logger = std::make_shared<spdlog::logger>(new_name, sinks.begin(), sinks.end());
    logger->set_level(qorlog::detail::level_from_environment());
    logger->set_pattern(pattern != nullptr ? pattern : qorlog::detail::kDefaultPattern,
                        spdlog::pattern_time_type::local);
    logger->flush_on(spdlog::level::trace);

    // spdlog refuses a second logger of one name; a repeated init replaces it.
    spdlog::drop(new_name);
    spdlog::register_logger(logger);
    spdlog::set_default_logger(logger);
    logger_name() = std::move(new_name);
}

} // namespace

// Nothing may leave a C entry: a log file that cannot be opened is told on
// the standard error stream, and the logger (and its name) stay as they were.
extern "C" void qorlog_init(const char* name, const char* log_file, const char* pattern) noexcept {
    std::setlocale(LC_ALL, "");
    ::textdomain(kTextDomain);
    ::bindtextdomain(kTextDomain, kCatalogueDir);
    try {
        install_logger(name, log_file, pattern);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qorlog_init: no logger installed for \"%s\": %s\n",
                     log_file ? log_file : "console", e.what());
    } catch (...) {
        std::fprintf(stderr, "qorlog_init: no logger installed for \"%s\"\n",
                     log_file ? log_file : "console");
    }
}

extern "C" void qorlog_print(uint32_t level, const char* format, ...) noexcept {
    spdlog::level::level_enum lvl{};
    if (format == nullptr || !qorlog::detail::spdlog_level_of(level, lvl)) return;
    // After qorlog_uninit spdlog has no default logger left.
    spdlog::logger* logger = spdlog::default_logger_raw();
    if (logger == nullptr || !logger->should_log(lvl)) return;

    char text[kMessageSize];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    try {
        logger->log(lvl, spdlog::string_view_t(text));
    } catch (...) {
        // spdlog reports sink failures itself; nothing leaves a C entry.
    }
}

extern "C" void qorlog_uninit(void) noexcept {
    try {
        spdlog::drop(logger_name());
    } catch (...) {}
}
