// The exit handler of a pipe program: flushes the logger singleton, which
// lives in libqorlog (compiled into the programs with the logger).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <simple_logger.hpp>

#include "pipe_environment.hpp"

#include <cstdlib>

void exit_handler() {
    using ostrane::rs::wr::log::SimpleLogger;
    if (SimpleLogger::self == nullptr) SimpleLogger::self = new SimpleLogger("UnknownProgram");
    std::atexit(&SimpleLogger::destroyInstance);
    // Lines are logged as their newline arrives, so this writes nothing more.
    SimpleLogger::self->flush();
}
