// What the tests of libpolproc add to the suite's test support: python3
// scripts given arguments, and the de_DE.UTF-8 locale built when the
// system lacks it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace polproctest {

// zarn::test::python_lines with sys.argv[1:] = args.
std::vector<std::string> python_lines(const std::string& script, const std::vector<std::string>& args);

// Where setlocale finds the locale name: "" when the system has it, else
// a directory under dir where localedef built it, for LOCPATH (to be set
// in a child only); nullopt when neither works.
std::optional<std::string> locale_path(const std::string& name, const std::string& dir);

} // namespace polproctest
