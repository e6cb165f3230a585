// Task definitions, sweep-to-task matching and the volume state file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "volume_state.hpp"

#include "cfr2sweep.hpp"
#include "zarn/common/c_numbers.hpp"
#include "zarn/common/file_replacement.hpp"
#include "zarn/common/unique_fd.hpp"

#include <cerrno>
#include <cctype>
#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <boost/property_tree/info_parser.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pt = boost::property_tree;

namespace cfr2 {

namespace {

bool is_blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

using zarn::common::number_text;

double required_number(const pt::ptree& node, const char* key) {
    const pt::ptree& child = node.get_child(key);
    const auto v = zarn::common::read_number<double>(child.data());
    if (!v) throw pt::ptree_bad_data("conversion of data to type \"d\" failed", child.data());
    return *v;
}

// "0.5 1.5  2.5" => {0.5, 1.5, 2.5}; "1 2 x 3" => {1, 2}: reading stops at the
// first text that is not a number.
std::vector<double> read_number_list(const std::string& text) {
    std::vector<double> out;
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        while (p != end && is_blank(*p)) ++p;
        if (p == end) break;
        if (*p == '+') ++p; // accepted like a stream read does
        double v = 0.0;
        const auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc() || next == p) break;
        out.push_back(v);
        p = next;
    }
    return out;
}

std::uint32_t read_task_type(const std::string& text) {
    if (text == "RHI") return 1;
    if (text == "PPI") return 0;
    if (text == "POINTING") return 3;
    // A task of an unknown type could never match a sweep; refuse it instead.
    throw std::domain_error("unknown task type \"" + text + "\"");
}

[[noreturn]] void fail_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The state file, opened without following a symbolic link and held under an
// exclusive flock until destroyed. The new content replaces the file through
// rename, so a run that waited for the lock on the old file notices that the
// path now names another file and opens that one instead.
class locked_state_file {
public:
    explicit locked_state_file(std::string path) : path_(std::move(path)) {
        for (;;) {
            fd_.reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (!fd_.ok()) fail_errno("cannot open the state file " + path_);
            if (lock_current()) return;
            // Replaced while we waited: lock the new one.
        }
    }

    std::string read_all() const {
        std::string text;
        if (const int err = zarn::common::read_to_end(fd_.get(), text)) {
            errno = err;
            fail_errno("cannot read the state file " + path_);
        }
        return text;
    }

    // The new content keeps the file's permissions.
    void replace(std::string_view text) const { zarn::common::replace_file(path_, text); }

private:
    // Locks the open file; false when the path no longer names it.
    bool lock_current() {
        struct stat held {};
        if (::fstat(fd_.get(), &held) != 0) fail_errno("cannot inspect the state file " + path_);
        if (!S_ISREG(held.st_mode))
            throw std::runtime_error("the state file " + path_ + " is not a regular file");
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) fail_errno("cannot lock the state file " + path_);
        }
        struct stat now {};
        return ::lstat(path_.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino;
    }

    std::string path_;
    zarn::common::UniqueFd fd_;
};

} // namespace

volume_desc::volume_desc(const pt::ptree& section) {
    tolerance = 0.001;
    name = section.get<std::string>("name");
    type = read_task_type(section.get<std::string>("type"));
    scan_step = required_number(section, "scan_step");
    fixed_angles = read_number_list(section.get<std::string>("fixed_angle"));
    ranges = read_number_list(section.get<std::string>("range"));
    if (fixed_angles.size() != ranges.size() || fixed_angles.empty())
        throw std::domain_error("mismatched number of fixed angles and max ranges");
}

std::optional<task_match> match_task(const std::vector<volume_desc>& tasks, std::uint32_t mode, double step,
                                     double fixed_angle, double last_range) {
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        const volume_desc& task = tasks[t];
        if (task.type != mode) continue;
        if (!(std::fabs(step - task.scan_step) < task.tolerance)) continue;
        for (std::size_t i = 0; i < task.fixed_angles.size(); ++i) {
            if (std::fabs(fixed_angle - task.fixed_angles[i]) < task.tolerance &&
                std::fabs(last_range - task.ranges[i]) < task.tolerance)
                return task_match{t, i};
        }
    }
    return std::nullopt;
}

volume_state::volume_state(std::string site_name, std::uint32_t task_type, std::string task_name)
    : site(std::move(site_name)), type(task_type), task(std::move(task_name)) {}

bool volume_state::match(const pt::ptree& entry) const {
    const std::uint32_t entry_type = entry.get<std::string>("type") == "RHI" ? 1 : 0;
    return entry.get<std::string>("site") == site && entry.get<std::string>("task") == task &&
           entry_type == type;
}

bool volume_state::match_and_read(const pt::ptree& entry) {
    if (!match(entry)) return false;
    last_fixed_angle = required_number(entry, "last_fixed_angle");
    start_time = string2ptime(entry.get<std::string>("start_time"));
    last_time = string2ptime(entry.get<std::string>("last_time"));
    return true;
}

bool volume_state::match_and_update(pt::ptree& entry) const {
    if (!match(entry)) return false;
    entry.put("last_fixed_angle", number_text(last_fixed_angle));
    entry.put("start_time", ptime2string(start_time));
    entry.put("last_time", ptime2string(last_time));
    return true;
}

void volume_state::append(pt::ptree& root) const {
    pt::ptree entry;
    entry.put("site", site);
    entry.put("task", task);
    entry.put("type", type == 1 ? "RHI" : "PPI");
    entry.put("last_fixed_angle", number_text(last_fixed_angle));
    entry.put("start_time", ptime2string(start_time));
    entry.put("last_time", ptime2string(last_time));
    // push_back, not put: the name must not be read as a path, and a plain
    // key of the same name must not be replaced.
    root.push_back(pt::ptree::value_type("task_" + std::to_string(root.size()), entry));
}

struct state_step::locked {
    explicit locked(const std::string& path) : file(path) {}
    locked_state_file file;
};

state_step::state_step(const std::string& state_path, const std::string& site, const volume_desc& task,
                       std::size_t index, boost::posix_time::ptime file_start)
    : file_(std::make_unique<locked>(state_path)) {
    pt::ptree tree;
    {
        std::istringstream in(file_->file.read_all());
        pt::read_info(in, tree);
    }

    volume_state state(site, task.type, task.name);
    pt::ptree* found = nullptr;
    for (auto& child : tree) {
        if (child.second.empty()) continue;
        if (state.match_and_read(child.second)) {
            found = &child.second;
            break;
        }
    }

    volume_start_ = file_start;
    state.last_fixed_angle = task.fixed_angles.at(index);
    state.last_time = file_start;
    if (found != nullptr) {
        if (index > 0)
            volume_start_ = state.start_time; // continues the volume in progress
        else
            state.start_time = file_start; // opens a new volume
        state.match_and_update(*found);
    } else {
        state.start_time = file_start;
        state.append(tree);
    }

    std::ostringstream out;
    out.imbue(std::locale::classic());
    pt::write_info(out, tree, pt::info_writer_make_settings(' ', 4));
    text_ = out.str();
}

state_step::~state_step() = default;

void state_step::commit() {
    if (!file_) return;
    file_->file.replace(text_);
    file_.reset(); // the lock goes with the file
}

boost::posix_time::ptime record_sweep(const std::string& state_path, const std::string& site,
                                      const volume_desc& task, std::size_t index,
                                      boost::posix_time::ptime file_start) {
    state_step step(state_path, site, task, index, file_start);
    step.commit();
    return step.volume_start();
}

} // namespace cfr2
