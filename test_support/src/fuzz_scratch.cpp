// The scratch directory of a fuzz target, removed at the end of the process.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/test/fuzz_scratch.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

// Never destroyed: the removal runs among the destructors of the statics,
// so the name must not be one of them.
const std::string* g_dir = nullptr;
pid_t g_owner = 0;

void remove_scratch() {
    // A forked child that exits leaves its parent's directory alone.
    if (g_dir == nullptr || ::getpid() != g_owner) return;
    std::error_code ec;
    std::filesystem::remove_all(*g_dir, ec);
}

const std::string* make_scratch(const char* prefix) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string name =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    // mkdtemp may have filled in the X's of its copy when it fails.
    std::string templ = name;
    if (::mkdtemp(templ.data()) == nullptr) {
        std::fprintf(stderr, "fuzz_scratch_dir: cannot make %s: %s\n", name.c_str(), std::strerror(errno));
        std::fflush(stderr);
        std::_Exit(1);
    }
    g_owner = ::getpid();
    g_dir = new std::string(templ);
    std::atexit(remove_scratch);
    return g_dir;
}

} // namespace

const std::string& zarn::test::fuzz_scratch_dir(const char* prefix) {
    static const std::string* const dir = make_scratch(prefix);
    return *dir;
}
