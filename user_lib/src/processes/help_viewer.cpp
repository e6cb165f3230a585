// The help manuals in an outside viewer: the manual's location from its
// override variable or below ZARN_ROOT, the viewer looked up in PATH as
// `which` does, and one viewer a process. The viewer is run from its
// absolute path with an argument vector, under the real user and group.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "qor_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Manual {
    const char* variable;
    const char* location;
    bool directory;
};

constexpr Manual kManuals[10] = {
    {"ZARN_MANUALS_ZARN_DOC", "share/doc/ostrane/zarnsnb/html/ZARN-Product-and-Display-User-Guide-Webhelp//",
     false},
    {"ZARN_MANUALS_UTIL_DOC", "share/doc/ostrane/zarnsnb/html/ZARN-and-SNB-Utilities-User-Guide-Webhelp/",
     false},
    {"ZARN_MANUALS_PROG_DOC", "share/doc/ostrane/zarnsnb/html/ZARN-Programming-Guide-Webhelp/", false},
    {"ZARN_MANUALS_INST_DOC",
     "share/doc/ostrane/zarnsnb/html/ZARN-and-SNB-Software-Installation-Guide-Webhelp/", false},
    {"ZARN_MANUALS_NOTE_DIR", "share/doc/ostrane/zarnsnb/release_notes/", true},
    {"ZARN_MANUALS_DQZ8_DOC", "share/doc/ostrane/zarnsnb/html/DQZ8-User-Guide-Webhelp/", false},
    {"ZARN_MANUALS_QSM10_DOC", "share/doc/ostrane/zarnsnb/html/QSM10-User-Guide-Webhelp/", false},
    {"ZARN_MANUALS_ZARNRAD_DOC", "share/doc/ostrane/zarnsnb/html/ZARN-Radar-User-Guide-Webhelp/", false},
    {"ZARN_MANUALS_EXTRA_DIR", "share/doc/ostrane/zarnsnb/extraspdf/", true},
    {"ZARN_MANUALS_POLPROC_DOC", "share/doc/ostrane/zarnsnb/html/QSM10-User-Guide-Webhelp/", false},
};

pid_t g_viewer = 0;
bool g_viewer_running = false;

// Joins a and b with exactly the one '/' that neither brings.
std::string join(const std::string& a, const std::string& b) {
    const bool slash = (!a.empty() && a.back() == '/') || (!b.empty() && b.front() == '/');
    return slash ? a + b : a + "/" + b;
}

// The first executable regular file of that name in PATH, as `which`
// finds it; only absolute PATH entries count, so the viewer always runs
// from an absolute path. Empty when none.
std::string find_in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string all(path);
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string dir = all.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/') {
            const std::string candidate = join(dir, name);
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

[[noreturn]] void run_viewer(const std::string& viewer, const std::string& name,
                             const std::string& location) {
    // The manual is the user's business: drop every privilege for good.
    const gid_t g = ::getgid();
    const uid_t u = ::getuid();
    // Root's supplementary groups go too, while there is the right to drop them.
    if (::geteuid() == 0 && u != 0 && ::setgroups(0, nullptr) != 0) {
        std::perror("setgroups");
        ::_exit(1);
    }
    if (::setresgid(g, g, g) != 0 || ::setresuid(u, u, u) != 0) {
        std::perror("setresuid");
        ::_exit(1);
    }
    char* const argv[] = {const_cast<char*>(name.c_str()), const_cast<char*>(location.c_str()), nullptr};
    ::execv(viewer.c_str(), argv);
    std::perror("execv");
    std::fprintf(stderr, "Unable to start <%s>\n", viewer.c_str());
    std::fflush(nullptr);
    ::_exit(0);
}

pid_t start(int type, const char* doc) {
    if (type < 0 || type > 9) {
        std::fprintf(stderr, "Error: Unknown manual type %d\n", type);
        return 0;
    }
    const Manual& m = kManuals[type];
    std::string location;
    if (const char* over = std::getenv(m.variable)) {
        location = over;
    } else {
        const char* root = std::getenv("ZARN_ROOT");
        if (root == nullptr) {
            std::fprintf(stderr, "Error: Missing ZARN_ROOT environment variable\n");
            return 0;
        }
        location = join(root, m.location);
    }
    if (doc != nullptr) location = join(location, doc);
    std::string name;
    std::string viewer;
    if (m.directory) {
        name = "xdg-open";
        viewer = find_in_path(name);
    } else {
        location += ".html";
        for (const auto& row : commands_list) {
            if (row[0] == nullptr || row[0][0] == '\0') break;
            viewer = find_in_path(row[0]);
            if (!viewer.empty()) {
                name = row[0];
                break;
            }
        }
    }
    if (viewer.empty()) {
        std::fprintf(stderr, "Error: No viewer found for manual type %d\n", type);
        return 0;
    }
    helpExit();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::fprintf(stderr, "fork_failed\n");
        return -1;
    }
    if (pid == 0) run_viewer(viewer, name, location);
    g_viewer = pid;
    g_viewer_running = true;
    return pid;
}

} // namespace

const char* commands_list[4][6] = {
    {"firefox", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"google-chrome", nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

extern "C" pid_t helpStart(int type, const char* doc) noexcept {
    try {
        return start(type, doc);
    } catch (...) {
        std::fprintf(stderr, "Error: Memory allocation failed\n");
        return 0;
    }
}

extern "C" int helpExit(void) noexcept {
    if (!g_viewer_running) return 0;
    const int rc = ::kill(g_viewer, SIGTERM);
    g_viewer_running = false;
    g_viewer = 0;
    return rc;
}
