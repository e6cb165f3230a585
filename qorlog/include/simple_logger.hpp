// The converter's process-wide logger singleton: a qorlog_stream with
// nothing added, defined whole in libqorlog.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>

#include "qorlog_stream.hpp"

namespace ostrane::rs::wr::log {

class QORLOG_API SimpleLogger : public qorlog_stream {
public:
    explicit SimpleLogger(const std::string& program_name);
    ~SimpleLogger() override;

    // The instance, created on the first call (name "UnknownProgram" when
    // program_name is null); registers destroyInstance() with atexit().
    static SimpleLogger* getInstance(const char* program_name = nullptr);
    // Deletes the instance and clears self; a second call does nothing.
    static void destroyInstance();

    // The single instance, or null.
    static SimpleLogger* self;
};

} // namespace ostrane::rs::wr::log
