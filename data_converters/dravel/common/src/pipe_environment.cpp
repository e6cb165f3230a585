// Pipe environment and pipe command line of the dravel pipe programs.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "pipe_environment.hpp"

#include <cstdlib>
#include <iostream>

namespace po = boost::program_options;

namespace tzk {

// Fills two Boost variables_map objects, one from the environment and one from the command line.
// PipeEnvironment hands name_mapper_func to the environment parser, which stores just the
// variables that map to a known option. PipeSettings parses first and then decides whether the
// process goes on.
std::string name_mapper_func(const std::string& env_name) {
    if (env_name == "ZARN_BIN") return "bin";
    if (env_name == "ZARN_PIPES") return "pipes";
    if (env_name == "ZARN_LOG") return "log";
    if (env_name == "ZARN_CONFIG") return "config";
    if (env_name == "ZARN_TEMP") return "temp";
    return "";
}

// Five option names come out of the mapper, so config_template keeps its default here, as does an
// option in extra under another name.
PipeEnvironment::PipeEnvironment(const po::options_description* extra) {
    po::options_description env("Environment");
    env.add_options()("bin", po::value<std::string>()->default_value("/usr/bin"), "")(
        "config", po::value<std::string>()->default_value("/etc/ostrane/zarnsnb"), "configuration directory")(
        "log", po::value<std::string>()->default_value("/var/log/zarnsnb"),
        "log directory")("pipes", po::value<std::string>()->default_value("/usr/libexec/ostrane/pipes"), "")(
        "temp", po::value<std::string>()->default_value("/var/spool/ostrane-io/temp"), "temp directory")(
        "config_template", po::value<std::string>()->default_value("/etc/ostrane/zarnsnb_templates"),
        "template configuration directory");
    if (extra != nullptr) env.add(*extra);
    // Without a call to notify(), variables bound to options in extra are not filled; values are
    // read from the map.
    po::store(po::parse_environment(env, name_mapper_func), *this);
}

PipeSettings::PipeSettings(int argc, const char* const argv[], const std::string& version,
                           const po::options_description* extra) {
    po::options_description generic("Generic");
    generic.add_options()("version,v", "print pipe version")("help,h", "produce help message")(
        "ip,i", po::value<std::string>(), "full path to input file")("op,o", po::value<std::string>(),
                                                                     "full path to output file");
    // Still accepted from older chains, never shown in the help text.
    po::options_description deprecated("Depricated");
    deprecated.add_options()("if", po::value<std::string>(), "input file name")(
        "device,d", po::value<std::string>(), "output device number of this pipe");

    po::options_description help("Allowed options");
    help.add(generic);
    if (extra != nullptr) help.add(*extra);

    // Separate from the help set, so deprecated options parse without being listed.
    po::options_description parsing;
    parsing.add(generic);
    if (extra != nullptr) parsing.add(*extra);
    parsing.add(deprecated);

    // Unknown options are skipped, but a known option without its value still throws.
    po::store(po::command_line_parser(argc, argv).options(parsing).allow_unregistered().run(), *this);

    // Comes before the path check, so the version can be asked for without paths.
    if (count("version") != 0) {
        std::cout << version << std::endl;
        std::exit(0);
    }
    // Past this test both "ip" and "op" are present.
    if (count("ip") == 0 || count("op") == 0 || count("help") != 0) {
        std::cout << help << std::endl;
        std::exit(0);
    }
}

} // namespace tzk
