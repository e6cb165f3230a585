// Whole-file replacement through a temporary file and rename.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/common/file_replacement.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::common {

namespace {

[[noreturn]] void fail(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

std::atomic<NoteHandler> g_note_handler{nullptr};

void note(const std::string& text) noexcept {
    if (const NoteHandler handler = g_note_handler.load()) {
        try {
            handler(text);
        } catch (...) {
            // A note is never worth a failed replacement.
        }
    }
}

std::string owner_text(uid_t uid, gid_t gid) {
    return std::to_string(uid) + ":" + std::to_string(gid);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::size_t kRandomPart = 6; // the XXXXXX of mkostemp
constexpr std::size_t kMaxName = NAME_MAX;

// The host part of temporary names: letters, digits and '-' only, so that
// the name splits at its dots again, and short enough to leave room for
// the target's name.
const std::string& host_tag() {
    static const std::string tag = [] {
        char buf[HOST_NAME_MAX + 1] = {};
        if (::gethostname(buf, sizeof buf - 1) != 0) buf[0] = '\0';
        std::string t;
        for (const char* p = buf; *p != '\0' && t.size() < 32; ++p) {
            const char c = *p;
            const bool plain =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            t.push_back(plain ? c : '_');
        }
        return t.empty() ? std::string("host") : t;
    }();
    return tag;
}

// ".<name>.<host>.<pid>.XXXXXX" in dir; a long name is shortened in the
// temporary name only, which must stay within NAME_MAX.
std::string temporary_name(const std::string& dir, const std::string& name, pid_t owner) {
    const std::string tail =
        "." + host_tag() + "." + std::to_string(owner) + "." + std::string(kRandomPart, 'X');
    const std::size_t room = kMaxName - 1 - tail.size();
    return dir + "/." + name.substr(0, room) + tail;
}

// The owner of a temporary file of this host named as above, or 0.
pid_t owner_of(std::string_view name) {
    const std::string& host = host_tag();
    if (name.size() < 2 + host.size() + 3 + kRandomPart + 1 || name.front() != '.') return 0;
    std::string_view rest = name.substr(0, name.size() - kRandomPart);
    for (const char c : name.substr(rest.size())) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return 0;
    }
    if (!rest.ends_with('.')) return 0;
    rest.remove_suffix(1);
    std::size_t digits = 0;
    long long pid = 0;
    while (digits < rest.size() && digits < 10) {
        const char c = rest[rest.size() - 1 - digits];
        if (c < '0' || c > '9') break;
        ++digits;
    }
    if (digits == 0) return 0;
    for (const char c : rest.substr(rest.size() - digits)) pid = pid * 10 + (c - '0');
    rest.remove_suffix(digits);
    const std::string host_part = "." + host + ".";
    if (!rest.ends_with(host_part) || rest.size() <= host_part.size() + 1) return 0;
    if (pid <= 0 || pid > INT_MAX) return 0;
    return static_cast<pid_t>(pid);
}

bool has_ended(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

template <class Pred>
std::size_t remove_temporaries(const std::string& dir, Pred remove) {
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return 0;
    DIR* d = ::fdopendir(dfd);
    if (d == nullptr) {
        ::close(dfd);
        return 0;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(d, ::closedir);
    std::size_t removed = 0;
    while (const dirent* e = ::readdir(d)) {
        const pid_t owner = owner_of(e->d_name);
        if (owner == 0 || !remove(owner)) continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(dfd, e->d_name, 0) == 0) ++removed;
    }
    return removed;
}

// The leftovers of ended owners are looked for once per directory and
// process: a program that saves often pays for one listing.
void clean_directory_once(const std::string& dir) {
    static std::mutex guard;
    static std::set<std::string> cleaned;
    {
        const std::lock_guard<std::mutex> lock(guard);
        if (!cleaned.insert(dir).second) return;
    }
    remove_stale_temporaries(dir);
}

// Renames without replacing: RENAME_NOREPLACE, or on file systems without
// it a hard link, which refuses to replace as well.
int rename_keeping(const std::string& from, const std::string& to) noexcept {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

int rename_as(const std::string& from, const std::string& to, Existing existing) noexcept {
    if (existing == Existing::keep) return rename_keeping(from, to);
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

FileReplacement::FileReplacement(const std::string& path, pid_t owner, Entry entry)
    : target_(path), mode_(default_file_mode()) {
    struct stat st {};
    const bool exists = entry == Entry::follow ? ::stat(path.c_str(), &st) == 0
                                               : ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (exists && !S_ISREG(st.st_mode)) {
        fd_.reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
        if (!fd_.ok()) fail(errno, "cannot open " + path);
        file_ = path;
        in_place_ = true;
        return;
    }
    if (exists) {
        mode_ = st.st_mode & 0777;
        replaces_ = true;
        owner_ = st.st_uid;
        group_ = st.st_gid;
    }
    struct stat lst {};
    if (exists && ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) fail(errno, "cannot follow the link " + path);
        target_ = real;
        std::free(real);
    }
    const std::string dir = directory_of(target_);
    clean_directory_once(dir);
    file_ = temporary_name(dir, name_of(target_), owner > 0 ? owner : ::getpid());
    fd_.reset(::mkostemp(file_.data(), O_CLOEXEC));
    if (!fd_.ok()) {
        const int err = errno;
        file_.clear();
        fail(err, "cannot create a temporary file beside " + path);
    }
}

FileReplacement::~FileReplacement() {
    fd_.reset();
    if (!done_ && !in_place_ && !file_.empty()) ::unlink(file_.c_str());
}

void FileReplacement::write(std::string_view bytes) {
    if (const int err = write_all(fd_.get(), bytes)) fail(err, "cannot write " + file_);
}

// A run as another user (root over a file of the chain's user) leaves the
// file to its owner. What may not be given is told, not failed: the file
// is written all the same, as it was before owners were kept.
void FileReplacement::keep_owner() {
    struct stat st {};
    if (!replaces_ || ::fstat(fd_.get(), &st) != 0) return;
    if (st.st_uid == owner_ && st.st_gid == group_) return;
    if (::fchown(fd_.get(), owner_, group_) == 0) return;
    const int err = errno;
    // The owner is not ours to give; the group may be (one of our own).
    if (st.st_gid != group_ && ::fchown(fd_.get(), static_cast<uid_t>(-1), group_) == 0) st.st_gid = group_;
    note("cannot keep the owner and group " + owner_text(owner_, group_) + " of " + target_ +
         " (they are now " + owner_text(st.st_uid, st.st_gid) + "): " + std::generic_category().message(err));
}

void FileReplacement::finish() {
    if (!in_place_) {
        keep_owner(); // before the mode: a change of owner may clear mode bits
        if (::fchmod(fd_.get(), mode_) != 0) fail(errno, "cannot set the mode of " + file_);
        if (::fsync(fd_.get()) != 0) fail(errno, "cannot flush " + file_);
    }
    if (const int err = fd_.close()) fail(err, "cannot close " + file_);
}

void FileReplacement::commit(Existing existing) {
    finish();
    if (in_place_) {
        done_ = true;
        return;
    }
    if (const int err = rename_as(file_, target_, existing))
        fail(err, "cannot rename " + file_ + " to " + target_);
    done_ = true;
    sync_directory_of(target_);
}

PreparedFile FileReplacement::prepare(Existing existing) {
    finish();
    done_ = true;
    if (in_place_) return PreparedFile{};
    return PreparedFile{file_, target_, existing};
}

void replace_file(const std::string& path, std::string_view bytes) {
    FileReplacement file(path);
    file.write(bytes);
    file.commit();
}

void set_note_handler(NoteHandler handler) noexcept {
    g_note_handler.store(handler);
}

void install(const PreparedFile& file) {
    if (file.temporary.empty()) return;
    if (const int err = rename_as(file.temporary, file.target, file.existing))
        fail(err, "cannot rename " + file.temporary + " to " + file.target);
    sync_directory_of(file.target);
}

void sync_directory_of(const std::string& path) {
    const std::string dir = directory_of(path);
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok()) {
        if (errno == EACCES || errno == EPERM) return; // not ours to open: nothing we can do
        fail(errno, "cannot open the directory " + dir);
    }
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
        fail(errno, "cannot flush the directory " + dir);
}

std::size_t remove_stale_temporaries(const std::string& dir) {
    const pid_t self = ::getpid();
    return remove_temporaries(dir, [self](pid_t owner) { return owner != self && has_ended(owner); });
}

std::size_t remove_temporaries_of(const std::string& dir, pid_t owner) {
    return remove_temporaries(dir, [owner](pid_t o) { return o == owner; });
}

mode_t default_file_mode() noexcept {
    // The suite creates no threads: reading the mask this way is safe.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace zarn::common
