// Line assembly and logger (re)building behind qorlog_stream.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <unistd.h>

#include <cstring>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "log_settings.hpp"
#include "qorlog_stream.hpp"
#include "shared_rotating_file_sink.hpp"

namespace {

constexpr std::size_t kRotatedFiles = 5;
constexpr std::size_t kHostBufferSize = 40; // so at most 39 characters

// "/usr/bin/prog" => "prog", "prog" => "prog", "dir/" => "".
std::string base_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string read_host_name() {
    char buf[kHostBufferSize] = {};
    // A name longer than the buffer comes back cut (and as an error on
    // glibc); the cut name is what we want, so the result is not checked.
    (void)::gethostname(buf, sizeof buf);
    buf[sizeof buf - 1] = '\0';
    return buf;
}

} // namespace

qorlog_outbuf::qorlog_outbuf(const std::string& program_name)
    : logger_name_(base_name(program_name)), host_name_(read_host_name()) {
    init_logger();
}

qorlog_outbuf::~qorlog_outbuf() = default;

std::shared_ptr<spdlog::sinks::sink> qorlog_outbuf::make_file_sink() {
    using namespace spdlog::sinks;
    std::shared_ptr<sink> s;
    if (rotate_) {
        // Several processes may write the log at once (runs of a chain).
        s = std::make_shared<qorlog::detail::shared_rotating_file_sink>(
            log_path_, qorlog::detail::kMaxFileSize, kRotatedFiles);
    } else {
        // Truncate only on the first open of a path: a later rebuild must
        // not throw away the lines this stream has already written there.
        const bool first_open = opened_paths_.count(log_path_) == 0;
        s = std::make_shared<basic_file_sink_mt>(log_path_, first_open);
    }
    opened_paths_.insert(log_path_);
    return s;
}

int qorlog_outbuf::init_logger() {
    if (logger_) spdlog::drop(logger_name_);

    std::vector<spdlog::sink_ptr> sinks;
    if (file_sink_ && !log_path_.empty()) sinks.push_back(make_file_sink());
    if (console_sink_) {
        sinks.push_back(
            std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(spdlog::color_mode::automatic));
    }
    // With no buildable sink the logger held so far stays, old sinks and all.
    if (!sinks.empty()) {
        logger_ = std::make_shared<spdlog::logger>(logger_name_, sinks.begin(), sinks.end());
    }
    if (!logger_) return 0;

    logger_->set_level(spdlog::level::trace);
    logger_->set_level(qorlog::detail::level_from_environment());
    logger_->flush_on(spdlog::level::trace);
    logger_->set_pattern(pattern_.empty() ? qorlog::detail::kDefaultPattern : pattern_,
                         spdlog::pattern_time_type::local);
    return 0;
}

int qorlog_outbuf::set_log_file(const std::string& path, bool rotate) {
    log_path_ = path;
    rotate_ = rotate;
    file_sink_ = true;
    return init_logger();
}

int qorlog_outbuf::set_sink_on(outbuf_sink sink) {
    switch (sink) {
    case SINK_CONSOLE:
        console_sink_ = true;
        return init_logger();
    case SINK_FILE:
        file_sink_ = true;
        return log_path_.empty() ? 1 : init_logger();
    default:
        return 1;
    }
}

int qorlog_outbuf::set_sink_off(outbuf_sink sink) {
    switch (sink) {
    case SINK_CONSOLE:
        console_sink_ = false;
        return init_logger();
    case SINK_FILE:
        file_sink_ = false;
        return init_logger();
    default:
        return 1;
    }
}

int qorlog_outbuf::set_format(const std::string& pattern) {
    pattern_ = pattern;
    return init_logger();
}

bool qorlog_outbuf::is_any_sink_enabled() const {
    return console_sink_ || file_sink_;
}

bool qorlog_outbuf::is_this_sink_enabled(outbuf_sink sink) const {
    switch (sink) {
    case SINK_CONSOLE:
        return console_sink_;
    case SINK_FILE:
        return file_sink_;
    default:
        return false;
    }
}

std::string qorlog_outbuf::get_hostname() const {
    return host_name_;
}

std::shared_ptr<spdlog::logger> qorlog_outbuf::get_logger() const {
    return logger_;
}

void qorlog_outbuf::set_logger_level(log_level level) {
    pending_level_ = level;
}

void qorlog_outbuf::print_buffer() {
    if (line_.empty()) return;
    spdlog::level::level_enum lvl{};
    if (logger_ && qorlog::detail::spdlog_level_of(pending_level_, lvl)) {
        logger_->log(lvl, "{} : {}", host_name_, line_);
    }
    line_.clear();
    pending_level_ = static_cast<log_level>(0);
}

std::streamsize qorlog_outbuf::xsputn(const char* s, std::streamsize n) {
    if (n <= 0) return n;
    const char* p = s;
    const char* const end = s + n;
    while (p < end) {
        const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (nl == nullptr) {
            line_.append(p, end);
            break;
        }
        line_.append(p, nl);
        print_buffer();
        p = nl + 1;
    }
    return n;
}

qorlog_outbuf::int_type qorlog_outbuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()) || c == '\n') {
        print_buffer();
    } else {
        line_.push_back(traits_type::to_char_type(c));
    }
    return c;
}
