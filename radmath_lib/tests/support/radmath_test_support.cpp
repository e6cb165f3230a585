// Test support of the numerics library; see radmath_test_support.hpp.
#include "radmath_test_support.hpp"

#include <cstdio>
#include <sstream>

namespace rmtest {

namespace {

// Runs the two library initialisers before the first test and exchanges numbers with Python:
// py_list writes a vector into a script, and python_numbers runs the script and reads its output
// back.
class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        user_lib_nls_init();
        radmath_lib_nls_init();
    }
};

// Registration happens during static initialisation, ahead of the test run. Google Test takes
// ownership of the object, so it is not deleted here.
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

} // namespace

std::vector<double> python_numbers(const std::string& script) {
    const bool scipy = script.find("scipy") != std::string::npos; // its import is slow
    const auto lines = zarn::test::python_lines(std::string("import numpy as np\n") +
                                                (scipy ? "import scipy.signal\n" : "") + script);
    std::vector<double> v;
    for (const auto& l : lines) {
        // Expects one number per line; std::stod throws on an empty one.
        if (!l.empty()) v.push_back(std::stod(l));
    }
    return v;
}

std::string py_list(const std::vector<double>& v) {
    std::ostringstream s;
    // 17 significant digits bring a double back exactly.
    s.precision(17);
    s << "[";
    for (std::size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
    s << "]";
    return s.str();
}

} // namespace rmtest
