// Task definitions of the converter's settings file, the match of a single
// sweep against them, and the volume state file that gathers single-sweep
// files into volumes across runs.
//
// State file (INFO text, 4-space indent, state_text.hpp), one entry per
// site, task and type:
//   task_0
//   {
//       site Unknown
//       task vol_ppi
//       type PPI
//       last_fixed_angle 1.5
//       start_time 2020-05-01T00:00:00Z
//       last_time 2020-05-01T00:01:10.5Z
//       entries_in_file 1
//       state_crc32c 0f3e2a71
//   }
// Every entry this build writes names the number of entries in the file, so
// that a file cut after a whole entry does not pass for a smaller state, and
// ends with the CRC-32C (Castagnoli) of the state's text as written without
// the "state_crc32c" keys, so that a changed byte that still parses does
// not pass either: such a state must be exactly the text this build writes
// for its entries. States without those keys (written by earlier builds)
// still read.
//
// Runs take turns on the state through an exclusive flock of the file
// "<state>.lock" beside it, which is never replaced: the state itself is
// replaced whole, and a state file that is there but empty is damage.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sys/types.h>

namespace cfr2 {

// One task section ("task..." with keys "name", "type", "scan_step",
// "fixed_angle", "range"). The constructor throws the property tree's errors
// for a missing key or a bad "scan_step", and std::domain_error for an unknown
// type or for lists of unequal or zero length.
class volume_desc {
public:
    explicit volume_desc(const boost::property_tree::ptree& section);

    double tolerance = 0.001;
    std::uint32_t type = 0; // sweep type of the message: 0 PPI, 1 RHI, 3 POINTING
    std::string name;
    double scan_step = 0.0;           // degrees
    std::vector<double> fixed_angles; // degrees, in task order
    std::vector<double> ranges;       // range of the last gate of each sweep, metres
};

struct task_match {
    std::size_t task = 0;  // position in the task list
    std::size_t index = 0; // position of the matched fixed angle in that task
};

// The first task, in list order, whose type is `mode`, whose scan step is within
// the tolerance of `step`, and one of whose (fixed angle, range) pairs lies within
// the tolerance of (`fixed_angle`, `last_range`); the first such pair wins.
std::optional<task_match> match_task(const std::vector<volume_desc>& tasks, std::uint32_t mode, double step,
                                     double fixed_angle, double last_range);

// One volume in progress as one run sees it.
class volume_state {
public:
    volume_state(std::string site, std::uint32_t type, std::string task);

    // True when the entry's "site", "task" and "type" name this volume ("RHI" is
    // type 1, any other text type 0). Throws when one of the keys is missing.
    bool match(const boost::property_tree::ptree& entry) const;
    // match(), then on a match reads "last_fixed_angle", "start_time", "last_time".
    bool match_and_read(const boost::property_tree::ptree& entry);
    // match(), then on a match writes the three values into the entry.
    bool match_and_update(boost::property_tree::ptree& entry) const;
    // Adds a new entry "task_<number of top-level children>" with all six keys.
    void append(boost::property_tree::ptree& root) const;

    std::string site;
    std::uint32_t type = 0;
    std::string task;
    double last_fixed_angle = 0.0;
    boost::posix_time::ptime start_time;
    boost::posix_time::ptime last_time;
};

// Files of a run written under temporary names, still to be renamed into
// place in order, and the state lock that must be held until they are.
// Destroyed, it removes the temporary files it still lists and releases the
// lock.
class commit_plan {
public:
    struct file {
        std::string temporary;
        std::string target;
        bool keep = false;   // refuse to replace an existing target
        std::string note;    // a warning for the log once it is in place
        bool output = false; // the run's output file
    };

    commit_plan() = default;
    commit_plan(const commit_plan&) = delete;
    commit_plan& operator=(const commit_plan&) = delete;
    ~commit_plan();

    // Renames the files in order, flushing their directories, and calls
    // `noted` with the note of each one installed. Throws std::system_error
    // at the first that fails; `installed` counts those renamed by then,
    // and the temporary files of the others are removed.
    void install(const std::function<void(const std::string&)>& noted = {});
    // Forgets the files without touching them and closes this descriptor
    // of the lock: another process has taken them over.
    void release() noexcept;
    // Removes the temporary files still listed.
    void discard() noexcept;

    std::vector<file> files;
    int lock = -1; // owned descriptor of the locked state lock file, or -1
    // The files renamed into place, also one whose folder did not flush
    // after its rename.
    std::size_t installed = 0;
};

// Why a state text does not read as a whole state, or empty when it does;
// on success `tree` holds it.
std::string read_state_text(const std::string& text, boost::property_tree::ptree& tree);
// The text of a state: puts the count and the digest into every entry of
// `tree` (after the other keys when new), then writes it.
std::string write_state_text(boost::property_tree::ptree& tree);

// The file whose flock guards the state at `state_path`.
std::string state_lock_path(const std::string& state_path);

// The state step for a sweep matched at position `index` of `task`: records the
// sweep in the state file at `state_path` and returns the start time of the
// volume it belongs to (the entry's start for index > 0, else `file_start`).
// The file is read, changed and replaced whole under the exclusive lock; it
// is never opened through a symbolic link. A missing state folder is made
// (its missing parents too, mode 0755 less the umask). A state file that
// does not read is kept beside it as "<path>.damaged-<UTC time>-<pid>" and
// a new state begun. Throws std::runtime_error (a system error, a state
// path that is no regular file).
boost::posix_time::ptime record_sweep(const std::string& state_path, const std::string& site,
                                      const volume_desc& task, std::size_t index,
                                      boost::posix_time::ptime file_start);

// The same in steps: the constructor makes the folder, locks and reads the
// state file and works out the new content and the volume start; prepare()
// writes it (and a copy of a damaged file) under temporary names into a
// plan, with the lock; installing the plan records the sweep. Destroyed
// before, the state is left as it was: a run that fails after the match
// does not record its sweep.
class state_step {
public:
    using clock = std::chrono::steady_clock;

    // Waits for the lock until lock_deadline, then throws a runtime_error
    // that says who holds it, as far as the system tells.
    state_step(const std::string& state_path, const std::string& site, const volume_desc& task,
               std::size_t index, boost::posix_time::ptime file_start,
               clock::time_point lock_deadline = clock::time_point::max());
    state_step(const state_step&) = delete;
    state_step& operator=(const state_step&) = delete;
    ~state_step();

    boost::posix_time::ptime volume_start() const { return volume_start_; }
    // Why the state file did not read (a new state is begun), or empty.
    const std::string& damage() const { return damage_; }

    // Appends the damaged copy (if any, never replacing a file, with a note)
    // and the new state to `plan` as temporary files of `owner` (0: this
    // process) and hands the lock over to it. Throws std::system_error.
    void prepare(commit_plan& plan, pid_t owner = 0);
    // prepare() and install in this process.
    void commit();

private:
    struct locked;
    std::unique_ptr<locked> file_;
    std::string path_;
    std::string text_;
    std::string original_; // the damaged text, kept aside
    std::string damage_;
    boost::posix_time::ptime volume_start_;
};

} // namespace cfr2
