// Numbers under de_DE.UTF-8, whose decimal separator is a comma: the
// parser's locale bracket does for the host what it says, and the library's
// own reads (mask items, rain-rate coefficients, the classifier's section)
// never depend on the process locale. The locale is built once for the
// suite when the system lacks it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "conf_par.h"
#include "dp_mask.h"
#include "dp_qpe.h"
#include "polproc_test_helpers.hpp"
#include "zarn/test/support.hpp"

namespace {

using ParserPtr = std::unique_ptr<conf_par, decltype(&conf_par_delete)>;
using SetPtr = std::unique_ptr<dp_qpe, decltype(&dp_qpe_uninit)>;
using ClassPtr = std::unique_ptr<dp_qpe_class, decltype(&dp_qpe_class_uninit)>;

constexpr const char* kLocale = "de_DE.UTF-8";

class CommaLocale : public zarn::test::SandboxTest {
protected:
    static void SetUpTestSuite() {
        built_ = new zarn::test::TempDir("polproc-locale");
        locpath_ = polproctest::locale_path(kLocale, built_->dir());
    }
    static void TearDownTestSuite() {
        delete built_;
        built_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(locpath_.has_value()) << "cannot build de_DE.UTF-8 (package locales)";
    }

    // A parser of the text, made before the child switches its locale.
    ParserPtr parser(const std::string& text) {
        const std::string path = box_.path("a.conf");
        zarn::test::write_file(path, text);
        ParserPtr p(conf_par_new(), &conf_par_delete);
        EXPECT_EQ(conf_par_parse(p.get(), path.c_str()), 0);
        return p;
    }

    // Runs body in a child under the locale.
    static zarn::test::ProcessResult in_locale(const std::function<void()>& body) {
        return zarn::test::run_in_child([&] {
            if (!locpath_->empty()) ::setenv("LOCPATH", locpath_->c_str(), 1);
            if (std::setlocale(LC_ALL, kLocale) == nullptr) ::_exit(3);
            body();
        });
    }

    static inline zarn::test::TempDir* built_ = nullptr;
    static inline std::optional<std::string> locpath_;
};

TEST_F(CommaLocale, ParserBracketSwitchesAndRestores) {
    ParserPtr p = parser("v = 0.5\nsnr_lim = 2.5\n");
    const auto r = in_locale([&] {
        std::printf("outside %g|", std::strtod("0.5", nullptr));
        conf_par_clear_locale(p.get());
        conf_par_clear_locale(p.get()); // nested: the outer pair alone acts
        std::printf("inside %g %s|", std::strtod(conf_par_next(p.get(), nullptr)->value, nullptr),
                    p->saved_locale);
        conf_par_restore_locale(p.get());
        std::printf("after %g %d|", std::strtod("0.5", nullptr), p->locale_cleared);
        conf_par_restore_locale(p.get());
        dp_mask_config c{};
        dp_mask_set_config(&c, conf_par_next(p.get(), nullptr));
        std::printf("library %g", c.snr_lim);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "outside 0|inside 0.5 de_DE.UTF-8|after 0 0|library 2,5");
}

// Inside dp_qpe_init's bracket and in the classifier's section, which no
// bracket covers.
TEST_F(CommaLocale, RainRateNumbersReadTheSame) {
    ParserPtr p = parser("classifier = CLASS_NSSL2005\nequation = R(Z)\nA = 0.5\nB = 1.5\n"
                         "[CLASS_NSSL2005]\nR0 = 7.5\nA = 0.017\n");
    const auto r = in_locale([&] {
        const SetPtr s(dp_qpe_init(p.get(), ""), &dp_qpe_uninit);
        const ClassPtr c(dp_qpe_class_init(p.get(), "CLASS_NSSL2005"), &dp_qpe_class_uninit);
        if (s == nullptr || c == nullptr) ::_exit(4);
        std::printf("%s|%.3f %.3f|%.3f %.4f", std::setlocale(LC_NUMERIC, nullptr), s->eqs[0].A, s->eqs[0].B,
                    c->R0, c->A);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "de_DE.UTF-8|0,500 1,500|7,500 0,0170");
}

} // namespace
