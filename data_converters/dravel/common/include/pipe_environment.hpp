// Start-up pieces shared by the pipe programs: the installation's directories
// from the environment and the pipe command line with its input and output paths.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>

#include <boost/program_options.hpp>

namespace tzk {

// Maps an environment variable to its option name:
// "ZARN_BIN" => "bin", "ZARN_CONFIG" => "config", "ZARN_LOG" => "log",
// "ZARN_PIPES" => "pipes", "ZARN_TEMP" => "temp", anything else => "" (ignored).
std::string name_mapper_func(const std::string& env_name);

// The directories "bin", "config", "log", "pipes", "temp" and "config_template",
// each from its ZARN_* variable when set (even to the empty text), else a default.
class PipeEnvironment : public boost::program_options::variables_map {
public:
    explicit PipeEnvironment(const boost::program_options::options_description* extra = nullptr);
    virtual ~PipeEnvironment() = default;
};

// The pipe command line. Prints the version text, or the help text when asked
// for it or when "ip" or "op" is missing, and then ends the process with
// status 0. A command line the options library rejects throws its error.
class PipeSettings : public boost::program_options::variables_map {
public:
    PipeSettings(int argc, const char* const argv[], const std::string& version,
                 const boost::program_options::options_description* extra = nullptr);
    virtual ~PipeSettings() = default;
};

} // namespace tzk

// Registered with atexit() by the program: makes sure the logger singleton
// exists and flushes its stream; the singleton is destroyed afterwards.
void exit_handler();
