// cfr2volume: converts one CfRadial netCDF file into one serialized Volume
// message (cfr2volume -i INPUT -o OUTPUT; OUTPUT "-" converts without writing).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "run.hpp"
#include "run_log.hpp"

#include <simple_logger.hpp>

#include <boost/program_options/errors.hpp>

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    using ostrane::rs::wr::log::SimpleLogger;
    try {
        return tzkcfr2pb::end_process(tzkcfr2pb::run(argc, argv));
    } catch (const boost::program_options::error& e) {
        std::cerr << (argc > 0 && argv[0] != nullptr ? argv[0] : "cfr2volume") << ": " << e.what()
                  << std::endl;
    } catch (const std::exception& e) {
        // Errors the run leaves to its caller: damaged settings or state files,
        // bad time texts, short ray lists. Nothing has been written.
        if (SimpleLogger::self != nullptr)
            tzkcfr2pb::log_error(*SimpleLogger::self, std::string("Conversion failed: ") + e.what());
        else
            std::cerr << "Conversion failed: " << e.what() << std::endl;
    }
    return 1;
}
