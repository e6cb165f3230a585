// The run's error lines, and the notes of file replacements, into the log.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "run_log.hpp"

#include "zarn/common/file_replacement.hpp"

#include <qorlog_stream.hpp>

#include <spdlog/logger.h>

#include <iostream>

namespace tzkcfr2pb {

namespace {

// Set once the log file refused a line (a full disk): errors then go to
// standard error as well.
bool g_log_lost = false;
std::string g_program = "cfr2volume";
// Where the notes of a file replacement go (an owner it could not keep).
qorlog_stream* g_note_log = nullptr;

} // namespace

void watch_log(qorlog_stream& log, const std::string& program) {
    g_program = program;
    if (const auto logger = log.get_logger()) {
        logger->set_error_handler([](const std::string& why) {
            if (!g_log_lost) std::cerr << g_program << ": cannot write the log: " << why << std::endl;
            g_log_lost = true;
        });
    }
    g_note_log = &log;
    zarn::common::set_note_handler([](const std::string& note) {
        if (g_note_log != nullptr) g_note_log->warn() << note << std::endl;
    });
}

void log_error(qorlog_stream& log, const std::string& text) {
    log.error() << text << std::endl;
    if (g_log_lost) std::cerr << g_program << ": " << text << std::endl;
}

} // namespace tzkcfr2pb
