// What the tests of libpolproc add to the suite's test support.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "polproc_test_helpers.hpp"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "zarn/test/support.hpp"

namespace polproctest {

namespace {

// A Python text literal of s.
std::string python_text(const std::string& s) {
    // Backslash and quote are the two characters escaped, so an argument must not contain a line
    // break.
    std::string out = "'";
    for (const char c : s) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

} // namespace

std::vector<std::string> python_lines(const std::string& script, const std::vector<std::string>& args) {
    // The arguments a and b become sys.argv = ['-c', 'a', 'b'], set ahead of the script's own
    // lines.
    std::string argv = "import sys\nsys.argv = ['-c'";
    for (const std::string& a : args) argv += ", " + python_text(a);
    return zarn::test::python_lines(argv + "]\n" + script);
}

std::optional<std::string> locale_path(const std::string& name, const std::string& dir) {
    // Runs in a child because setlocale and LOCPATH affect the whole process; the parent's locale
    // stays as it was.
    const auto usable = [&name](const std::string& path) {
        return zarn::test::run_in_child([&] {
                   if (!path.empty()) ::setenv("LOCPATH", path.c_str(), 1);
                   if (std::setlocale(LC_ALL, name.c_str()) == nullptr) ::_exit(1);
               }).status == 0;
    };
    if (usable("")) return std::string();
    const std::string localedef = POLPROC_LOCALEDEF;
    if (localedef.empty()) return std::nullopt;
    // "de_DE.UTF-8": source "de_DE", character map "UTF-8".
    const std::size_t dot = name.find('.');
    // Without a dot, substr up to npos keeps the whole name, and the character map defaults to
    // UTF-8.
    const std::string source = name.substr(0, dot);
    const std::string charmap = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
    const std::string built = dir + "/locales";
    std::filesystem::create_directories(built);
    // The exit status is not examined; whether the locale can then be loaded decides the result.
    zarn::test::run_program({localedef, "-c", "-i", source, "-f", charmap, built + "/" + name});
    if (usable(built)) return built;
    return std::nullopt;
}

} // namespace polproctest
