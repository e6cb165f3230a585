// The converter's logger singleton: the storage of its pointer and its
// members, all in the library that installs its header.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "simple_logger.hpp"

#include <cstdlib>

namespace ostrane::rs::wr::log {

SimpleLogger* SimpleLogger::self = nullptr;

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
