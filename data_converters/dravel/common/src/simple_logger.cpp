// The logger singleton of a pipe program and the exit handler that flushes it.
// The storage of SimpleLogger::self lives in libqorlog.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <simple_logger.hpp>

#include "pipe_environment.hpp"

#include <cstdlib>

namespace ostrane::rs::wr::log {

SimpleLogger::SimpleLogger(const std::string& program_name) : qorlog_stream(program_name) {}

SimpleLogger::~SimpleLogger() = default;

SimpleLogger* SimpleLogger::getInstance(const char* program_name) {
    if (self == nullptr) self = new SimpleLogger(program_name != nullptr ? program_name : "UnknownProgram");
    // Registered on every call; destroyInstance() deletes only once.
    std::atexit(&SimpleLogger::destroyInstance);
    return self;
}

void SimpleLogger::destroyInstance() {
    delete self;
    self = nullptr;
}

} // namespace ostrane::rs::wr::log

void exit_handler() {
    using ostrane::rs::wr::log::SimpleLogger;
    if (SimpleLogger::self == nullptr) SimpleLogger::self = new SimpleLogger("UnknownProgram");
    std::atexit(&SimpleLogger::destroyInstance);
    // Lines are logged as their newline arrives, so this writes nothing more.
    SimpleLogger::self->flush();
}
