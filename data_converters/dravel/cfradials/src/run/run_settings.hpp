// What the run reads from its configuration folder: the site table, the
// settings file with its top-level settings and its task sections.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "volume_assembly.hpp"
#include "volume_state.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <string>
#include <vector>

class qorlog_stream;

namespace tzk {
class SiteMap;
}

namespace tzkcfr2pb {

// Where the run finds its configuration.
struct config_files {
    std::string program;   // names the settings file: PROGRAM.conf
    std::string config;    // the folder of both files
    std::string templates; // the folder of the shipped examples, named when a file is missing
    std::string settings_path() const { return config + "/" + program + ".conf"; }
};

// Reads the site table sites_map.conf; false, logged, when it cannot be
// opened. The INI reader's errors pass.
bool read_site_table(const config_files& where, tzk::SiteMap& sites, qorlog_stream& log);

// Reads the settings file; false, logged, when it cannot be opened. The INI
// reader's errors pass.
bool read_settings(const config_files& where, boost::property_tree::ptree& settings, qorlog_stream& log);

// The task definitions: every top-level section whose name begins with
// "task" and that has a key, in file order. A section that does not read as
// one is logged and left out.
std::vector<cfr2::volume_desc> read_tasks(const boost::property_tree::ptree& settings, qorlog_stream& log);

// The settings the assembly uses; a flag is its exact text, a number that
// is missing or does not read as one takes its default.
conversion_settings read_conversion_settings(const boost::property_tree::ptree& settings);

// The site name for a file whose site neither it nor the site table names:
// the setting "default_site_name", "UNKNOWN" when the setting is missing or
// blank.
std::string default_site_name(const boost::property_tree::ptree& settings);

} // namespace tzkcfr2pb
