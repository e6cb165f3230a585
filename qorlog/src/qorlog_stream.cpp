// qorlog_stream: the output stream over qorlog_outbuf.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "qorlog_stream.hpp"

#include <spdlog/logger.h>

// Puts a std::ostream in front of a qorlog_outbuf that it owns. Text streamed in is gathered there
// into lines, and info() and its siblings only store a level there for the line being built. That
// level is used at the newline and then reset to 0, so it has to be picked anew for each line.
qorlog_stream::qorlog_stream(const std::string& program_name)
    : std::ostream(nullptr), buf_(std::make_unique<qorlog_outbuf>(program_name)) {
    // The base is constructed before buf_, so it starts on a null buffer; attaching the real one
    // also clears the badbit this left.
    rdbuf(buf_.get());
}

qorlog_stream::~qorlog_stream() {
    // buf_ is destroyed before the std::ostream base, which must not keep pointing at it.
    rdbuf(nullptr);
}

qorlog_stream& qorlog_stream::info() {
    buf_->set_logger_level(QORLOG_INFO);
    return *this;
}
qorlog_stream& qorlog_stream::warn() {
    buf_->set_logger_level(QORLOG_WARN);
    return *this;
}
qorlog_stream& qorlog_stream::error() {
    buf_->set_logger_level(QORLOG_ERROR);
    return *this;
}
qorlog_stream& qorlog_stream::debug() {
    buf_->set_logger_level(QORLOG_DEBUG);
    return *this;
}
qorlog_stream& qorlog_stream::trace() {
    buf_->set_logger_level(QORLOG_TRACE);
    return *this;
}
qorlog_stream& qorlog_stream::crit() {
    buf_->set_logger_level(QORLOG_CRIT);
    return *this;
}

int qorlog_stream::set_log_file(const std::string& path, bool rotate) {
    return buf_->set_log_file(path, rotate);
}
int qorlog_stream::set_sink_on(outbuf_sink sink) {
    return buf_->set_sink_on(sink);
}
int qorlog_stream::set_sink_off(outbuf_sink sink) {
    return buf_->set_sink_off(sink);
}
int qorlog_stream::set_format(const std::string& pattern) {
    return buf_->set_format(pattern);
}
bool qorlog_stream::is_any_sink_enabled() const {
    return buf_->is_any_sink_enabled();
}
std::string qorlog_stream::get_hostname() const {
    return buf_->get_hostname();
}
std::shared_ptr<spdlog::logger> qorlog_stream::get_logger() const {
    return buf_->get_logger();
}
