// The kernels' text is the same whatever the process locale: under a
// locale with a decimal comma (de_DE.UTF-8, made in the sandbox when the
// system has none) op 7 writes what it writes in the "C" locale.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <clocale>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "polclass_test_support.hpp"
#include "zarn/test/support.hpp"

namespace {

using namespace polclasstest;

class CommaLocale : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
            std::setlocale(LC_ALL, "C");
            return;
        }
        box_ = new zarn::test::TempDir("polclass-locale");
        if (std::string(POLCLASS_LOCALEDEF).empty()) return;
        // Status 1: made, with warnings.
        const int rc = zarn::test::run_program({POLCLASS_LOCALEDEF, "-c", "-i", "de_DE", "-f", "UTF-8",
                                                box_->path("de_DE.UTF-8")})
                           .status;
        if (rc != 0 && rc != 1) return;
        ::setenv("LOCPATH", box_->dir().c_str(), 1);
    }
    static void TearDownTestSuite() {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
        delete box_;
        box_ = nullptr;
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    static zarn::test::TempDir* box_;
};

zarn::test::TempDir* CommaLocale::box_ = nullptr;

TEST_F(CommaLocale, ItemLinesAreThoseOfTheCLocale) {
    for (const Band& band : kBands) {
        SCOPED_TRACE(band.name);
        auto rec = cleared();
        run(band.kernel, "pelvane", rec.get(), LIM_SET_MAX);
        run(band.kernel, "pelvane", rec.get(), LIM_SET_DEFAULT);
        rec->Preclassifier.MBFinputs[1].dP[2][0][2] = 6.993e-06;
        std::string c_text;
        ASSERT_EQ(run(band.kernel, "pelvane", rec.get(), LIM_TYPEOUT_ALL, &c_text), MESSAGE_SUCCESS);
        ASSERT_NE(c_text.find("pelvane.Preclassifier.dMinRS[2] = "), std::string::npos);
        ASSERT_NE(c_text.find(".dP[2][0][2] = 6.993E-06\n"), std::string::npos);

        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
            GTEST_SKIP() << "de_DE.UTF-8 cannot be made (localedef)";
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 1.5);
        ASSERT_STREQ(buf, "1,5");
        std::string de_text;
        ASSERT_EQ(run(band.kernel, "pelvane", rec.get(), LIM_TYPEOUT_ALL, &de_text), MESSAGE_SUCCESS);
        EXPECT_EQ(de_text, c_text);
        // And it reads back to the same record.
        auto back = cleared();
        ASSERT_EQ(read(band.kernel, "pelvane", back.get(), LIM_READ_MEMORY, de_text), MESSAGE_SUCCESS);
        std::string again;
        run(band.kernel, "pelvane", back.get(), LIM_TYPEOUT_ALL, &again);
        EXPECT_EQ(again, c_text);
        std::setlocale(LC_ALL, "C");
    }
}

} // namespace
