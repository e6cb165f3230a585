// The kernels' text is the same whatever the process locale: under a
// locale with a decimal comma op 7 writes what it writes in the "C" locale.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "../support/polclass_test_support.hpp"
#include "zarn/test/support.hpp"

namespace {

using namespace polclasstest;

using CommaLocale = zarn::test::CommaLocaleTest;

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

        if (!select_comma_locale()) GTEST_SKIP() << "the comma locale cannot be made (localedef)";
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
