// The cfr2volume run: start-up, then on the opened file the site, the task
// match and the volume name, the hand-over to the message assembly and the
// output, all in the reading process.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "run.hpp"

#include "cfradial_sweep.hpp"
#include "input_checks.hpp"
#include "pipe_environment.hpp"
#include "reading_process.hpp"
#include "run_log.hpp"
#include "run_settings.hpp"
#include "sanitizer_build.hpp"
#include "volume_output.hpp"
#include "volume_state.hpp"
#include "zarn/common/file_replacement.hpp"

#include <simple_logger.hpp>
#include <site_map.hpp>

#include <netcdf>

#include <spdlog/logger.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include <unistd.h>

namespace tzkcfr2pb {

namespace {

namespace pb = tzk::pb::input;
namespace pt = boost::property_tree;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string program_name(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr) return "cfr2volume";
    const std::string path = argv[0];
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The volume name, from the mode of the first sweep.
std::string volume_name(const cfr2::file& file, std::uint32_t mode, std::int32_t match_index,
                        const pt::ptree& settings) {
    switch (mode) {
    case cfr2::mode_ppi:
        return std::string("PPI_") + static_cast<char>(match_index >= 0 ? 65 + match_index : 'A');
    case cfr2::mode_fixed:
        return file.scan_file_name;
    case cfr2::mode_rhi:
        return settings.get<std::string>("default_rhi_task_name", "UNKNOWN_RHI");
    case cfr2::mode_dbs:
        return settings.get<std::string>("default_vvp_task_name", "UNKNOWN_VVP");
    default:
        return file.scan_name;
    }
}

void debug_dump(const cfr2::file& file, qorlog_stream& log) {
    const auto logger = log.get_logger();
    if (logger && !logger->should_log(spdlog::level::debug)) return; // nothing would show
    log.debug() << "Scan name(task name): " << file.scan_name << std::endl;
    log.debug() << "Site name: " << file.site_name << std::endl;
    log.debug() << "Lat:" << file.latitude << std::endl;
    log.debug() << "Lon:" << file.longitude << std::endl;
    log.debug() << "Alt:" << file.altitude << std::endl;
    log.debug() << "Hgt:" << file.altitude_agl << std::endl;
    log.debug() << "start: " << cfr2::ptime2string(file.time_coverage_start) << std::endl;
    log.debug() << "end:   " << cfr2::ptime2string(file.time_coverage_end) << std::endl;
    for (const auto& sw : file.sweeps) {
        log.debug() << sw.name << std::endl;
        log.debug() << "mode: " << sw.mode << std::endl;
        log.debug() << "fixed angle: " << sw.fixed_angle << std::endl;
        log.debug() << "scan step:  " << sw.angular_step << std::endl;
        log.debug() << "start: " << cfr2::ptime2string(sw.start_time) << std::endl;
        log.debug() << "end:   " << cfr2::ptime2string(sw.end_time) << std::endl;
        log.debug() << "(time, az, el): ";
        const std::size_t rays = std::min({sw.ray_times.size(), sw.azimuths.size(), sw.elevations.size()});
        for (std::size_t r = 0; r < rays; ++r)
            log << "(" << cfr2::ptime2string(sw.ray_times[r]) << ", " << sw.azimuths[r] << ", "
                << sw.elevations[r] << "); ";
        log << std::endl;
        for (const auto& [name, layout] : sw.fields) {
            (void)layout;
            const cfr2::field f = file.read_field(static_cast<std::size_t>(&sw - file.sweeps.data()), name);
            log.debug() << "Field " << name << std::endl;
            log.debug() << "{" << std::endl;
            for (const auto row : f.data_buf) {
                log.debug() << "{";
                for (const double v : row) log << v << ", ";
                log << "}" << std::endl;
            }
            log.debug() << "}" << std::endl;
        }
    }
}

// What the run has read and named before it opens the CfRadial file.
struct run_context {
    std::string input;
    std::string output; // "-": convert without writing
    const pt::ptree* settings = nullptr;
    std::string settings_path;
    const tzk::SiteMap* sites = nullptr;
    const std::vector<cfr2::volume_desc>* tasks = nullptr;
    std::string state_path;
    pid_t owner = 0; // the run's process, which renames what the reading process writes
    std::chrono::steady_clock::time_point lock_deadline = std::chrono::steady_clock::time_point::max();
};

// One conversion under way: the opened file and what its steps share.
struct conversion {
    const run_context& rc;
    // Closed once the volume is read, while the output goes to the disk.
    std::optional<cfr2::file>& input_file;
    cfr2::file& file;
    pb::Volume& volume;
    cfr2::commit_plan& plan;
    qorlog_stream& log;
};

// A file without a site name takes the site table's, else the setting
// "default_site_name". Returns whether the site table was asked.
bool settle_site(cfr2::file& file, const run_context& rc, qorlog_stream& log) {
    if (file.site_name != "Unknown") return false;
    file.correct_site(*rc.sites);
    if (file.site_name != "Unknown") {
        log.info() << "Using \"site_name\" \"" << file.site_name << "\" extracted from the site_map.conf"
                   << std::endl;
    } else {
        file.site_name = default_site_name(*rc.settings);
        log.info() << "Using \"site_name\" \"" << file.site_name << "\" extracted from the pipe config file "
                   << rc.settings_path << std::endl;
    }
    return true;
}

// The task that a single-sweep file matches, if any (task null otherwise),
// with the sweep's place in it.
struct matched_sweep {
    const cfr2::volume_desc* task = nullptr;
    std::size_t index = 0;
    task_position position;
};

matched_sweep match_sweep(const cfr2::file& file, const std::vector<cfr2::volume_desc>& tasks) {
    matched_sweep match;
    if (file.sweeps.size() != 1) return match;
    const cfr2::sweep& sw = file.sweeps.front();
    const double last_range = sw.ranges.empty() ? kNaN : sw.ranges.back();
    if (const auto m = cfr2::match_task(tasks, sw.mode, sw.angular_step, sw.fixed_angle, last_range)) {
        match.task = &tasks[m->task];
        match.index = m->index;
        match.position.match_index = static_cast<std::int32_t>(m->index);
        match.position.task_angle_count = static_cast<std::int32_t>(match.task->fixed_angles.size());
        match.position.first_sweep_index = match.position.match_index;
    }
    return match;
}

// A matched sweep, recorded in the state file. The sweep is read, coded and
// compressed before the state is locked: parallel runs on one state wait
// for each other only while one reads the state, writes the message and
// itself, and renames the two (in the parent). The volume's start time is
// the only part of the message that depends on the state.
int convert_matched(conversion& c, const matched_sweep& match, const conversion_settings& cs) {
    const std::string& output = c.rc.output;
    cfr2::file& file = c.file;
    std::size_t dropped_bytes = 0; // without output, the sweep is only counted
    convert_sweeps(file, cs, match.position, c.log, c.volume, [&](const pb::Sweep& sweep) {
        if (output != "-") return false;
        dropped_bytes += sweep_field_bytes(sweep.ByteSizeLong());
        return true;
    });
    // An output that cannot be had is refused before the state is touched.
    std::optional<zarn::common::FileReplacement> out;
    if (output != "-") open_output(output, c.rc.owner, c.log, out);
    cfr2::state_step state(c.rc.state_path, file.site_name, *match.task, match.index,
                           file.time_coverage_start, c.rc.lock_deadline);
    file.time_coverage_start = state.volume_start();
    pb::Volume header;
    fill_volume_header(file, header);
    *c.volume.mutable_start_time() = header.start_time();
    debug_dump(file, c.log);
    c.input_file.reset();
    if (c.volume.ByteSizeLong() + dropped_bytes > static_cast<std::size_t>(INT_MAX))
        throw run_error("Failed to serialize the volume");
    state.prepare(c.plan, c.rc.owner);
    // The output goes first into the plan.
    if (output != "-") write_output(output, c.volume, c.rc.owner, c.plan, c.log, out);
    return 0;
}

// Any other file: streamed, or without output only counted, so that each
// sweep leaves memory once whole.
int convert_volume(conversion& c, const task_position& position, const conversion_settings& cs) {
    const std::string& output = c.rc.output;
    std::optional<volume_stream> stream;
    if (output != "-") stream.emplace(output, c.rc.owner, c.volume);
    std::size_t dropped_bytes = 0; // of the sweeps of a volume not written
    convert_sweeps(c.file, cs, position, c.log, c.volume, [&](const pb::Sweep& sweep) {
        if (stream && stream->streaming()) {
            stream->write(sweep);
            return true;
        }
        if (output != "-") return false;
        dropped_bytes += sweep_field_bytes(sweep.ByteSizeLong());
        return true;
    });

    // Also caches the sizes that write_output relies on.
    const std::size_t bytes =
        stream && stream->streaming() ? stream->bytes() : c.volume.ByteSizeLong() + dropped_bytes;
    if (bytes > static_cast<std::size_t>(INT_MAX)) throw run_error("Failed to serialize the volume");
    if (!(stream && stream->streaming())) {
        if (output != "-") write_output(output, c.volume, c.rc.owner, c.plan, c.log, stream->output());
        return 0;
    }
    stream->write_rest();
    c.input_file.reset();
    plan_output(stream->prepare(), c.plan);
    return 0;
}

// Steps from opening the CfRadial file to the output, which goes into `plan`
// with the new state, both still under temporary names; netCDF errors pass.
int convert(const run_context& rc, pb::Volume& volume, cfr2::commit_plan& plan, qorlog_stream& log) {
    std::optional<cfr2::file> input_file;
    cfr2::file& file = open_input(input_file, rc.input, log);

    const bool site_table_asked = settle_site(file, rc, log);
    check_convertible(file, site_table_asked, log);

    // A matched single sweep is recorded in the state file, whose lock is
    // taken once the sweep is converted (convert_matched).
    const matched_sweep match = match_sweep(file, *rc.tasks);

    const std::uint32_t first_mode = file.sweeps.front().mode;
    file.scan_name = volume_name(file, first_mode, match.position.match_index, *rc.settings);
    log.info() << "Task name is set to: " << file.scan_name << std::endl;

    if (!std::isnormal(file.altitude)) file.altitude = 0.0;
    if (!std::isnormal(file.altitude_agl)) file.altitude_agl = 0.0;

    fill_volume_header(file, volume);
    // A matched sweep's dump waits for the volume's start, which the state gives.
    if (match.task == nullptr) debug_dump(file, log);

    if (!cfr2::converted_mode(first_mode))
        throw run_error("Unsupported scan type - only PPI is supported: " + rc.input +
                        " holds a beam-swinging scan");

    const conversion_settings cs = read_conversion_settings(*rc.settings);
    conversion c{rc, input_file, file, volume, plan, log};
    return match.task != nullptr ? convert_matched(c, match, cs) : convert_volume(c, match.position, cs);
}

} // namespace

int end_process(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#ifndef CFR_ADDRESS_SANITIZER
    ::_exit(status);
#endif
    return status;
}

int run(int argc, char** argv) {
    using ostrane::rs::wr::log::SimpleLogger;

    const std::string prog = program_name(argc, argv);
    std::setlocale(LC_ALL, "");
    qorlog_stream& log = *SimpleLogger::getInstance(prog.c_str());
    const tzk::PipeEnvironment env;
    log.set_sink_on(SINK_FILE);
    log.set_sink_off(SINK_CONSOLE);
    std::atexit(exit_handler);
    const tzk::PipeSettings cmd(argc, argv, "0.1");

    const config_files where{prog, env["config"].as<std::string>(), env["config_template"].as<std::string>()};
    tzk::SiteMap sites;
    if (!read_site_table(where, sites, log)) return 1;
    pt::ptree settings;
    if (!read_settings(where, settings, log)) return 1;
    log.set_log_file(env["log"].as<std::string>() + "/" + prog + ".log",
                     settings.get<std::string>("append_log") == "true");
    watch_log(log, prog);
    // Unset, the level is info: at trace the value dump of every run
    // would fill the log and push out the lines of earlier runs.
    if (std::getenv("ZARN_LOG_LEVEL") == nullptr) {
        if (const auto logger = log.get_logger()) logger->set_level(spdlog::level::info);
    }
    const std::string state_path = env["temp"].as<std::string>() + "/" + prog + ".state";

    pb::Volume volume;
    const std::vector<cfr2::volume_desc> tasks = read_tasks(settings, log);

    const std::string input = cmd["ip"].as<std::string>();
    const std::string output = cmd["op"].as<std::string>();
    if (const auto refusal = same_file_refusal(input, output)) {
        log_error(log, *refusal);
        return 1;
    }
    // What killed runs left in the directories this run writes to.
    std::vector<std::string> dirs{zarn::common::directory_of(state_path)};
    if (output != "-") dirs.push_back(zarn::common::directory_of(output));
    for (const std::string& dir : dirs) zarn::common::remove_stale_temporaries(dir);

    const int seconds = reading_seconds(input);
    // Giving up on the state lock a little before the run's time is up
    // lets the run say so, instead of being stopped without a word.
    const auto lock_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds - 1);
    const run_context rc{input,  output,     &settings,  where.settings_path(), &sites,
                         &tasks, state_path, ::getpid(), lock_deadline};
    return in_reader_process(input, seconds, dirs, log, [&](cfr2::commit_plan& plan) -> int {
        try {
            return convert(rc, volume, plan, log);
        } catch (const netCDF::exceptions::NcException& e) {
            log_error(log, "NetCDF ERROR: " + input + ": " + e.what());
        } catch (const run_error& e) {
            log_error(log, e.what());
        } catch (const std::bad_alloc&) {
            // A file whose values do not fit in memory (or that claims so).
            log_error(log, "Failed to read " + input + ": out of memory");
        }
        return 1;
    });
}

} // namespace tzkcfr2pb
