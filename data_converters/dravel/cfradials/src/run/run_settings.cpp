// The site table, the settings and the task sections of a run.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "run_settings.hpp"

#include "zarn/common/c_numbers.hpp"

#include <inix_parser.hpp>
#include <qorlog_stream.hpp>
#include <site_map.hpp>

#include <exception>
#include <fstream>
#include <optional>

namespace tzkcfr2pb {

namespace {

namespace pt = boost::property_tree;

// The fallback is a word compared like the file's own text, so a missing key is on only when
// fallback equals yes. Case and spelling count: "Yes" reads as off.
bool flag_setting(const pt::ptree& settings, const char* key, const char* fallback, const char* yes) {
    return settings.get<std::string>(key, fallback) == yes;
}

// The value is fetched as text first, so a missing key and text that read_number rejects both end
// at the fallback, and neither is logged.
double number_setting(const pt::ptree& settings, const char* key, double fallback) {
    const auto text = settings.get_optional<std::string>(key);
    const auto value = text ? zarn::common::read_number<double>(*text) : std::nullopt;
    return value ? *value : fallback;
}

} // namespace

bool read_site_table(const config_files& where, tzk::SiteMap& sites, qorlog_stream& log) {
    std::ifstream in(where.config + "/sites_map.conf");
    if (!in.is_open()) {
        log.error() << "Could not find the configuration file sites_map.conf at " << where.config
                    << std::endl;
        return false;
    }
    boost::property_tree::ini_parser::read_ini(in, sites);
    return true;
}

bool read_settings(const config_files& where, pt::ptree& settings, qorlog_stream& log) {
    std::ifstream in(where.settings_path());
    if (!in.is_open()) {
        log.error() << "Could not find the configuration file " << where.program << ".conf at "
                    << where.config << " try importing " << where.program << ".conf file from "
                    << where.templates << std::endl;
        return false;
    }
    boost::property_tree::ini_parser::read_ini(in, settings);
    return true;
}

// One bad section costs only itself: the loop goes on, and the result may be empty without this
// function reporting it.
std::vector<cfr2::volume_desc> read_tasks(const pt::ptree& settings, qorlog_stream& log) {
    std::vector<cfr2::volume_desc> tasks;
    for (const auto& [name, section] : settings) {
        // The name test alone is not enough: a plain top-level setting such as "task_count = 3"
        // also begins with "task" but has no children, so section.empty() drops it. Names shorter
        // than four characters simply compare unequal.
        if (name.compare(0, 4, "task") != 0 || section.empty()) continue;
        try {
            // When the constructor throws, emplace_back leaves the vector as it was, so the tasks
            // read before stay.
            tasks.emplace_back(section);
        } catch (const std::exception& e) {
            log.error() << "Error reading task definition \"" << name << "\": " << e.what() << "!"
                        << std::endl;
        }
    }
    return tasks;
}

conversion_settings read_conversion_settings(const pt::ptree& settings) {
    conversion_settings cs;
    cs.realign_rays = flag_setting(settings, "realign_rays", "not", "yes");
    // On unless the file says otherwise; any text but "yes", even "true", turns it off.
    cs.threshold_v_w = flag_setting(settings, "threshold_v_w", "yes", "yes");
    cs.nyquist_velocity = number_setting(settings, "nyquist_velocity", 30.0);
    cs.convert_cnr2snr = flag_setting(settings, "convert_cnr2snr", "no", "yes");
    cs.cnr2snr_offset = number_setting(settings, "cnr2snr_offset", 0.0);
    cs.cnr2snr_scale = number_setting(settings, "cnr2snr_scale", 1.0);
    // The word here is "true", unlike the flags above: "yes" turns this one off.
    cs.fill_nan_value = flag_setting(settings, "fill_nan_value", "true", "true");
    return cs;
}

std::string default_site_name(const boost::property_tree::ptree& settings) {
    const std::string name = settings.get<std::string>("default_site_name", "UNKNOWN");
    // The fallback of get covers only a missing key; a key present with a blank value comes back
    // as that blank text and is caught here.
    return zarn::common::all_blank(name) ? "UNKNOWN" : name;
}

} // namespace tzkcfr2pb
