// An output stream that logs one line per newline through a named spdlog
// logger, each line prefixed by the host name.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <streambuf>
#include <string>

#include "qorlog_levels.h"

namespace spdlog {
class logger;
namespace sinks {
class sink;
}
} // namespace spdlog

// Sinks of the stream: 0 console (colour, standard output), 1 log file.
// Other values are accepted by the setters and name no sink.
enum outbuf_sink : std::int32_t { SINK_CONSOLE = 0, SINK_FILE = 1 };

// The stream buffer behind qorlog_stream. It keeps no put area, so every
// character reaches overflow() or xsputn(); synchronising does nothing.
// Setters rebuild the logger and return 0, or 1 when nothing was rebuilt;
// a sink that cannot be opened throws spdlog::spdlog_ex.
class QORLOG_API qorlog_outbuf : public std::streambuf {
public:
    explicit qorlog_outbuf(const std::string& program_name);
    ~qorlog_outbuf() override;
    qorlog_outbuf(const qorlog_outbuf&) = delete;
    qorlog_outbuf& operator=(const qorlog_outbuf&) = delete;

    int set_log_file(const std::string& path, bool rotate);
    int set_sink_on(outbuf_sink sink);
    int set_sink_off(outbuf_sink sink);
    int set_format(const std::string& pattern);
    bool is_any_sink_enabled() const;
    bool is_this_sink_enabled(outbuf_sink sink) const;
    std::string get_hostname() const;
    std::shared_ptr<spdlog::logger> get_logger() const;

    // Rebuilds the logger from the current settings; returns 0.
    int init_logger();
    // Ends the current line: logs it at the pending level (if that is one of
    // the six), then clears it. An empty line keeps the pending level.
    void print_buffer();
    void set_logger_level(log_level level);

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;

private:
    std::shared_ptr<spdlog::sinks::sink> make_file_sink();

    bool file_sink_ = false;
    bool console_sink_ = true;
    bool rotate_ = false;
    std::string line_;
    std::string logger_name_;
    std::string host_name_;
    std::string log_path_;
    std::string pattern_;
    std::shared_ptr<spdlog::logger> logger_;
    log_level pending_level_ = static_cast<log_level>(0);
    // Plain log files this stream has opened already: a rebuild appends to
    // them instead of truncating away the lines written so far.
    std::set<std::string> opened_paths_;
};

// The stream itself. info() ... crit() select the level of the next line and
// return the stream, so that `log.info() << "text" << std::endl;` logs one
// line. Text without a closing newline is never logged.
class QORLOG_API qorlog_stream : public std::ostream {
public:
    // The logger is named after the part of program_name behind its last '/'.
    explicit qorlog_stream(const std::string& program_name);
    ~qorlog_stream() override;
    qorlog_stream(const qorlog_stream&) = delete;
    qorlog_stream& operator=(const qorlog_stream&) = delete;

    qorlog_stream& info();
    qorlog_stream& warn();
    qorlog_stream& error();
    qorlog_stream& debug();
    qorlog_stream& trace();
    qorlog_stream& crit();

    // Log file at path; rotate: 5 MiB a file, 5 older files kept, and any
    // number of processes may write it at once (a lock beside it,
    // "<path>.lock", serves the rotation).
    int set_log_file(const std::string& path, bool rotate);
    int set_sink_on(outbuf_sink sink);
    int set_sink_off(outbuf_sink sink);
    // spdlog pattern; empty restores "[%B %d %Y %H:%M:%S:%e] [%n] %^[%l]%$ %v".
    int set_format(const std::string& pattern);
    bool is_any_sink_enabled() const;
    std::string get_hostname() const;
    std::shared_ptr<spdlog::logger> get_logger() const;

private:
    std::unique_ptr<qorlog_outbuf> buf_;
};
