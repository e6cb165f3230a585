// Task definitions, sweep-to-task matching and the volume state file.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "volume_state.hpp"

#include "cfradial_sweep.hpp"
#include "state_text.hpp"
#include "zarn/common/c_numbers.hpp"
#include "zarn/common/file_replacement.hpp"
#include "zarn/common/unique_fd.hpp"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <boost/crc.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

std::string regular_file_error(const std::string& path, const char* what) {
    return "The state file " + path + " must be a regular file, not " + what;
}

const char* kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "a device";
}

// What the path names when that is no regular file, or null.
const char* not_regular(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return nullptr;
    return kind_of(st.st_mode);
}

// The process that holds a lock of the file (dev, ino), as /proc/locks
// tells, with its command name while it runs; empty when not known.
std::string lock_holder(dev_t dev, ino_t ino) {
    std::ifstream locks("/proc/locks");
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(dev), minor(dev),
                  static_cast<unsigned long long>(ino));
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string number, kind, advisory, mode, pid, file;
        in >> number >> kind;
        if (kind == "->") continue; // a waiter, not the holder
        in >> advisory >> mode >> pid >> file;
        if (kind != "FLOCK" || file != id || !zarn::common::all_digits(pid) || pid.empty()) continue;
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        if (std::getline(comm, name) && !name.empty()) return "process " + pid + " (" + name + ")";
        return "process " + pid;
    }
    return {};
}

// The lock file beside the state, opened without following a symbolic link
// and held under an exclusive flock until destroyed (or handed over). It
// is made when missing and never replaced; should it be removed while a
// run waits for it, the run that got the lock of the removed file notices
// that the path names another file now and locks that one instead. Read
// only: a lock file that another user made serves this one as well.
class state_lock {
public:
    state_lock(std::string path, std::chrono::steady_clock::time_point deadline, std::string state)
        : path_(std::move(path)), state_(std::move(state)) {
        for (;;) {
            fd_.reset(::open(path_.c_str(),
                             O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
            if (!fd_.ok()) {
                const int err = errno;
                if (const char* what = not_regular(path_)) throw std::runtime_error(lock_file_error(what));
                errno = err;
                fail_errno("cannot open the state lock file " + path_);
            }
            if (lock_current(deadline)) return;
        }
    }

    // Hands the descriptor, and with it the lock, to the caller.
    int release() { return fd_.release(); }

private:
    std::string lock_file_error(const char* what) const {
        return "The state lock file " + path_ + " must be a regular file, not " + what;
    }

    // Locks the open file; false when the path no longer names it.
    bool lock_current(std::chrono::steady_clock::time_point deadline) {
        struct stat held {};
        if (::fstat(fd_.get(), &held) != 0) fail_errno("cannot inspect the state lock file " + path_);
        if (!S_ISREG(held.st_mode)) throw std::runtime_error(lock_file_error(kind_of(held.st_mode)));
        wait_for_lock(held, deadline);
        struct stat now {};
        return ::lstat(path_.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino;
    }

    // Without a deadline a blocking lock; with one, tries until then, so that
    // the run can say that the lock was held, and by whom, before the run's
    // own time is up.
    void wait_for_lock(const struct stat& held, std::chrono::steady_clock::time_point deadline) {
        using std::chrono::steady_clock;
        const auto started = steady_clock::now();
        const bool blocking = deadline == steady_clock::time_point::max();
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            if (::flock(fd_.get(), blocking ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) return;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) fail_errno("cannot lock the state lock file " + path_);
            if (steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - started);
        const std::string holder = lock_holder(held.st_dev, held.st_ino);
        throw std::runtime_error("The state file " + state_ + " stayed locked by " +
                                 (holder.empty() ? std::string("another process") : holder) + " for " +
                                 std::to_string(waited.count() / 1000) + "." +
                                 std::to_string(waited.count() % 1000 / 100) +
                                 " s: the sweep is not recorded");
    }

    std::string path_;
    std::string state_;
    zarn::common::UniqueFd fd_;
};

struct state_file_text {
    std::string text;
    mode_t mode = 0;
};

// The state file's text and mode, or nullopt when there is no state file
// yet; never through a symbolic link, and never blocking on a FIFO.
std::optional<state_file_text> read_state_file(const std::string& path) {
    zarn::common::UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.ok()) {
        const int err = errno;
        if (err == ENOENT) return std::nullopt;
        if (const char* what = not_regular(path)) throw std::runtime_error(regular_file_error(path, what));
        errno = err;
        fail_errno("cannot open the state file " + path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail_errno("cannot inspect the state file " + path);
    if (!S_ISREG(st.st_mode)) throw std::runtime_error(regular_file_error(path, kind_of(st.st_mode)));
    state_file_text out{{}, st.st_mode & 0777};
    if (const int err = zarn::common::read_to_end(fd.get(), out.text)) {
        errno = err;
        fail_errno("cannot read the state file " + path);
    }
    return out;
}

// mkdir -p: the folder and its missing parents, mode 0755 less the umask.
void make_folder(const std::string& dir) {
    std::size_t at = 0;
    while (at != std::string::npos) {
        at = dir.find('/', at + 1);
        const std::string part = dir.substr(0, at);
        if (part.empty() || part.back() == '/') continue;
        if (::mkdir(part.c_str(), 0755) == 0) continue;
        const int err = errno;
        // There already (a read-only file system may say so in its own way).
        struct stat st {};
        if (::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        throw std::system_error(err == EEXIST ? ENOTDIR : err, std::generic_category(),
                                "cannot make the state folder " + dir);
    }
}

constexpr const char* kEntryKeys[] = {"site", "task", "type", "last_fixed_angle", "start_time", "last_time"};
constexpr const char* kCountKey = "entries_in_file";
constexpr const char* kDigestKey = "state_crc32c";

// A time text as ptime2string writes it: digits, '-', ':', 'T', '.' and a
// final 'Z' (a cut text loses its 'Z'), that also parses.
bool is_time_text(const std::string& text) {
    if (text.empty() || text.back() != 'Z') return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || c == '-' || c == ':' || c == 'T' || c == '.' || c == 'Z'))
            return false;
    try {
        string2ptime(text);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool is_digest_text(const std::string& text) {
    return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// What the entries of one state share: the count and the digest that each
// names (the first entry's), and how many entries name them.
struct shared_keys {
    std::optional<std::size_t> count;
    std::optional<std::string> digest;
    std::size_t counted = 0;
    std::size_t digested = 0;
    std::size_t entries = 0;
};

// Why one entry is not whole, or empty.
std::string entry_damage(const std::string& name, const pt::ptree& entry, shared_keys& shared) {
    const std::string where = "entry " + name + ": ";
    if (!entry.data().empty()) return where + "a value beside its keys";
    std::set<std::string> seen;
    for (const auto& [key, value] : entry) {
        const bool known =
            key == kCountKey || key == kDigestKey ||
            std::find(std::begin(kEntryKeys), std::end(kEntryKeys), key) != std::end(kEntryKeys);
        if (!known) return where + "unknown key \"" + key + "\"";
        if (!seen.insert(key).second) return where + "key " + key + " twice";
        if (!value.empty()) return where + "key " + key + " has keys of its own";
    }
    for (const char* key : kEntryKeys)
        if (seen.count(key) == 0) return where + "no " + key;
    const std::string type = entry.get<std::string>("type");
    if (type != "PPI" && type != "RHI") return where + "type \"" + type + "\" is neither PPI nor RHI";
    if (!zarn::common::read_number<double>(entry.get<std::string>("last_fixed_angle")))
        return where + "last_fixed_angle is not a number";
    for (const char* key : {"start_time", "last_time"})
        if (!is_time_text(entry.get<std::string>(key))) return where + key + " is not a time";
    ++shared.entries;
    if (seen.count(kCountKey) != 0) {
        const std::string text = entry.get<std::string>(kCountKey);
        const auto n =
            zarn::common::all_digits(text) ? zarn::common::read_number<std::size_t>(text) : std::nullopt;
        if (!n) return where + kCountKey + " is not a count";
        if (shared.count && *shared.count != *n) return where + kCountKey + " differs from the other entries";
        shared.count = n;
        ++shared.counted;
    }
    if (seen.count(kDigestKey) != 0) {
        const std::string text = entry.get<std::string>(kDigestKey);
        if (!is_digest_text(text)) return where + kDigestKey + " is not a digest";
        if (entry.back().first != kDigestKey) return where + kDigestKey + " is not its last key";
        if (shared.digest && *shared.digest != text)
            return where + kDigestKey + " differs from the other entries";
        shared.digest = text;
        ++shared.digested;
    }
    return {};
}

std::string crc32c_text(const std::string& text) {
    boost::crc_optimal<32, 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, true, true> crc;
    crc.process_bytes(text.data(), text.size());
    char out[9];
    std::snprintf(out, sizeof out, "%08x", static_cast<unsigned>(crc.checksum()));
    return out;
}

// The entries of a state: the children that have children of their own (the
// search skips the others, which are plain keys).
template <class Tree, class Fn>
void for_each_entry(Tree& tree, Fn fn) {
    for (auto& child : tree)
        if (!child.second.empty()) fn(child.first, child.second);
}

// The digest of a state: of its text as written without the digest keys.
std::string state_digest(pt::ptree tree) {
    for_each_entry(tree, [](const std::string&, pt::ptree& entry) { entry.erase(kDigestKey); });
    return crc32c_text(write_info_text(tree));
}

// "<path>.damaged-20200501T000000Z-<pid>": beside the state, saying what it is.
std::string damaged_copy_name(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return path + ".damaged-" + stamp + "-" + std::to_string(::getpid());
}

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

std::string read_state_text(const std::string& text, pt::ptree& tree) {
    // The lock lives in a file of its own: an empty state is what a cut or
    // a lost write leaves, not a new state.
    if (text.empty()) return "it is empty";
    if (std::string why = read_info_text(text, tree); !why.empty()) return why;
    if (tree.empty()) return "it holds no keys"; // blank lines, comments: no state writes them
    const auto refused = [&](std::string why) {
        tree.clear();
        return why;
    };
    shared_keys shared;
    for (const auto& [name, child] : tree) {
        if (child.empty()) {
            // A plain key with a value is skipped as the search does; a bare
            // name is what a cut before its entry's "{" leaves.
            if (child.data().empty()) return refused("\"" + name + "\" has neither a value nor keys");
            continue;
        }
        if (std::string why = entry_damage(name, child, shared); !why.empty()) return refused(why);
    }
    if (text.back() != '\n') return refused("it does not end with a line end");
    if (shared.count && *shared.count != shared.counted)
        return refused("it holds " + std::to_string(shared.counted) + " of the " +
                       std::to_string(*shared.count) + " entries it names");
    if (shared.digested != 0) {
        if (shared.digested != shared.entries)
            return refused(std::to_string(shared.entries - shared.digested) + " of its " +
                           std::to_string(shared.entries) + " entries have no " + kDigestKey);
        if (state_digest(tree) != *shared.digest) return refused("its digest does not match its entries");
        // The digest holds for the entries; the text must be theirs too.
        if (write_info_text(tree) != text) return refused("its text is not as written for its entries");
    }
    return {};
}

std::string write_state_text(pt::ptree& tree) {
    std::size_t entries = 0;
    for_each_entry(tree, [&](const std::string&, pt::ptree& entry) {
        entry.erase(kDigestKey);
        ++entries;
    });
    for_each_entry(tree, [&](const std::string&, pt::ptree& entry) {
        // Not put(): a key is no path here.
        const auto count = entry.find(kCountKey);
        if (count == entry.not_found())
            entry.push_back(pt::ptree::value_type(kCountKey, pt::ptree(std::to_string(entries))));
        else
            count->second.data() = std::to_string(entries);
    });
    const std::string digest = crc32c_text(write_info_text(tree));
    for_each_entry(tree, [&](const std::string&, pt::ptree& entry) {
        entry.push_back(pt::ptree::value_type(kDigestKey, pt::ptree(digest)));
    });
    return write_info_text(tree);
}

std::string state_lock_path(const std::string& state_path) {
    return state_path + ".lock";
}

commit_plan::~commit_plan() {
    discard();
}

void commit_plan::install(const std::function<void(const std::string&)>& noted) {
    try {
        for (; installed < files.size(); ++installed) {
            const file& f = files[installed];
            try {
                zarn::common::install(zarn::common::PreparedFile{f.temporary, f.target,
                                                                 f.keep ? zarn::common::Existing::keep
                                                                        : zarn::common::Existing::replace});
            } catch (...) {
                // Renamed, and only its folder's flush failed: the file is in place.
                struct stat st {};
                if (!f.temporary.empty() && ::lstat(f.temporary.c_str(), &st) != 0 && errno == ENOENT) {
                    ++installed;
                }
                throw;
            }
            if (noted && !f.note.empty()) noted(f.note);
        }
    } catch (...) {
        discard();
        throw;
    }
    discard(); // the lock
}

void commit_plan::release() noexcept {
    files.clear();
    installed = 0;
    if (lock >= 0) ::close(lock); // the other process holds the lock through its own descriptor
    lock = -1;
}

void commit_plan::discard() noexcept {
    for (std::size_t i = installed; i < files.size(); ++i)
        if (!files[i].temporary.empty()) ::unlink(files[i].temporary.c_str());
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(std::min(installed, files.size())), files.end());
    if (lock >= 0) ::close(lock);
    lock = -1;
}

struct state_step::locked {
    locked(const std::string& path, std::chrono::steady_clock::time_point deadline)
        : lock(lock_path_in_folder(path), deadline, path) {}
    // The folder is made before its lock file can be.
    static std::string lock_path_in_folder(const std::string& path) {
        make_folder(zarn::common::directory_of(path));
        return state_lock_path(path);
    }
    state_lock lock;
    mode_t mode = zarn::common::default_file_mode(); // of the state file read
};

state_step::state_step(const std::string& state_path, const std::string& site, const volume_desc& task,
                       std::size_t index, boost::posix_time::ptime file_start,
                       clock::time_point lock_deadline)
    : file_(std::make_unique<locked>(state_path, lock_deadline)), path_(state_path) {
    pt::ptree tree;
    if (auto read = read_state_file(path_)) {
        file_->mode = read->mode;
        damage_ = read_state_text(read->text, tree);
        if (!damage_.empty()) original_ = std::move(read->text); // begun anew, the old text kept aside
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
    text_ = write_state_text(tree);
}

state_step::~state_step() = default;

void state_step::prepare(commit_plan& plan, pid_t owner) {
    if (!file_) throw std::logic_error("state step prepared twice");
    if (!damage_.empty()) {
        const std::string aside = damaged_copy_name(path_);
        zarn::common::FileReplacement copy(aside, owner);
        copy.set_mode(file_->mode);
        copy.write(original_);
        const zarn::common::PreparedFile f = copy.prepare(zarn::common::Existing::keep);
        plan.files.push_back({f.temporary, f.target, true,
                              "The state file " + path_ + " did not read (" + damage_ + "): kept as " +
                                  aside + ", a new state begun",
                              false});
    }
    zarn::common::FileReplacement out(path_, owner);
    out.write(text_);
    const zarn::common::PreparedFile f = out.prepare();
    plan.files.push_back({f.temporary, f.target, false, {}, false});
    if (plan.lock >= 0) ::close(plan.lock);
    plan.lock = file_->lock.release();
    file_.reset();
}

void state_step::commit() {
    commit_plan plan;
    prepare(plan);
    plan.install();
}

boost::posix_time::ptime record_sweep(const std::string& state_path, const std::string& site,
                                      const volume_desc& task, std::size_t index,
                                      boost::posix_time::ptime file_start) {
    state_step step(state_path, site, task, index, file_start);
    step.commit();
    return step.volume_start();
}

} // namespace cfr2
