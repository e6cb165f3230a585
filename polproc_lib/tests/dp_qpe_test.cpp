// Rain-rate sets and classifiers: reading sections, the rates against the
// published relations computed by numpy (Marshall-Palmer, the NEXRAD
// relation, the synthetic algorithm of Ryzhkov, Giangrande and Schuur 2005),
// the Z-R pairs a process remembers, and the refused inputs.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf_par.h"
#include "dp_qpe.h"
#include "polproc_test_helpers.hpp"
#include "zarn/test/support.hpp"

namespace {

using zarn::test::write_file;

using ParserPtr = std::unique_ptr<conf_par, decltype(&conf_par_delete)>;
using SetPtr = std::unique_ptr<dp_qpe, decltype(&dp_qpe_uninit)>;
using ClassPtr = std::unique_ptr<dp_qpe_class, decltype(&dp_qpe_class_uninit)>;

// Ordered comparisons with NaN are false, so passing it shows which branch a classifier or an
// equation falls through to.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The synthetic algorithm: R(Z,ZDR) below 6 mm/h, R(KDP,ZDR) up to 50,
// R(KDP) above, chosen by the rate of the NEXRAD relation.
const char* const kRgs2005 = R"([R(Z,ZDR)]
classifier = CLASS_NSSL2005
equation = R(Z,ZDR)
A = 0.017
B = 0.714
a = 0.4
b = 5.0
c = 1.3
equation = R(KDP,ZDR)
A = 44
B = 0.822
a = 0.4
b = 3.5
c = 1.7
equation = R(KDP)
A = 44
B = 0.822
)";

// Fixture that turns a piece of configuration text into a rain-rate set: the text goes to a file
// in the sandbox, conf_par parses it, and dp_qpe_init builds the set from one section. The smart
// pointers pair each object with its own release function, so a test that stops at a failed ASSERT
// still frees what it built.
class Qpe : public zarn::test::SandboxTest {
protected:
    // The built-in sections go in before the file is parsed, so the text adds to them. The counter
    // gives every call its own file name, which lets one test hold several parsers.
    ParserPtr parser(const std::string& text, bool defaults_first = false) {
        ParserPtr p(conf_par_new(), &conf_par_delete);
        if (defaults_first) dp_qpe_set_defaults(p.get());
        const std::string path = box_.path("qpe" + std::to_string(files_++) + ".conf");
        write_file(path, text);
        EXPECT_EQ(conf_par_parse(p.get(), path.c_str()), 0);
        return p;
    }
    // Texts without a section header are read with a null section. The parser is deleted when this
    // returns, so every test that uses the set afterwards also relies on the set keeping nothing
    // that belongs to the parser.
    SetPtr set(const std::string& text, const char* section = nullptr, bool defaults_first = false) {
        ParserPtr p = parser(text, defaults_first);
        return SetPtr(dp_qpe_init(p.get(), section), &dp_qpe_uninit);
    }
    static SetPtr defaults(const char* section) {
        ParserPtr p(conf_par_new(), &conf_par_delete);
        dp_qpe_set_defaults(p.get());
        return SetPtr(dp_qpe_init(p.get(), section), &dp_qpe_uninit);
    }
    // The three entries stand for Z, KDP and ZDR in that order; 1 means that some equation of the
    // set reads that input.
    static std::vector<std::int32_t> mask(const dp_qpe* s) {
        std::vector<std::int32_t> m(3, 0);
        EXPECT_EQ(dp_qpe_get_mask(s, m.data(), m.size()), 0);
        return m;
    }
    int files_ = 0;
};

TEST_F(Qpe, DefaultSections) {
    const SetPtr rz = defaults("R(Z)");
    ASSERT_NE(rz, nullptr);
    EXPECT_EQ(rz->count, 1u);
    EXPECT_STREQ(dp_qpe_get_classifier(rz.get()), "CLASS_NONE");
    // Z = 200 is the point where Marshall-Palmer gives 1 mm/h: 0.036463 * 200^0.625 is 0.99999,
    // the small gap coming from the rounded coefficient.
    EXPECT_NEAR(dp_qpe_get_r(rz.get(), 0, 200.0f, 0, 0), 0.99999f, 5e-6);
    EXPECT_NEAR(dp_qpe_get_r(rz.get(), 0, 1e5f, 0, 0), 48.6f, 0.05f);
    double A = 0, B = 0;
    EXPECT_EQ(dp_qpe_get_zr(rz.get(), &A, &B), 0);
    // The outputs are doubles but the coefficients are kept as floats, so the exact comparison
    // needs the float literal; 0.036463 as a double would differ.
    EXPECT_EQ(A, 0.036463f);
    EXPECT_EQ(B, 0.625f);
    EXPECT_EQ(mask(rz.get()), (std::vector<std::int32_t>{1, 0, 0}));

    const SetPtr rkdp = defaults("R(KDP)");
    ASSERT_NE(rkdp, nullptr);
    // At KDP = 1 the power is 1 and the rate is A itself; the next check at KDP = 2 then pins the
    // exponent, 60.9 / 33.33 being 2 to about 0.87.
    EXPECT_FLOAT_EQ(dp_qpe_get_r(rkdp.get(), 0, 0, 1.0f, 0), 33.33f);
    EXPECT_NEAR(dp_qpe_get_r(rkdp.get(), 0, 0, 2.0f, 0), 60.9f, 0.05f);
    EXPECT_EQ(mask(rkdp.get()), (std::vector<std::int32_t>{0, 1, 0}));
    // A set without a Z form has no pair to give: the call returns 1 and leaves A and B as the
    // R(Z) set filled them, which the last line of this test checks. Permitting the change does
    // not help either, as there is nothing to adjust.
    EXPECT_EQ(dp_qpe_get_zr(rkdp.get(), &A, &B), 1);
    rkdp->allow_zr_change = 1;
    EXPECT_EQ(dp_qpe_adj_zr(rkdp.get(), 1.0, 1.0), 1);
    EXPECT_EQ(A, 0.036463f);
}

// Marshall and Palmer, Z = 200 R^1.6, inverted by numpy.
TEST_F(Qpe, DefaultRzInvertsMarshallPalmer) {
    const SetPtr rz = defaults("R(Z)");
    ASSERT_NE(rz, nullptr);
    const auto lines = zarn::test::python_lines(R"(
import numpy as np
for z in np.float32(10.0) ** np.arange(0, 7, 0.25, dtype=np.float32):
    print(repr(float(z)), repr((float(z) / 200.0) ** (1 / 1.6))))");
    // Seven decades in steps of 0.25 make 28 values; the count keeps a script that printed nothing
    // from passing.
    ASSERT_EQ(lines.size(), 28u);
    for (const std::string& line : lines) {
        float z = 0;
        double r = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%f %lf", &z, &r), 2);
        // The bound is relative because the rates span several decades. It has to cover the
        // built-in 0.036463 standing for 0.0364633..., about 1e-5 off, on top of float rounding.
        EXPECT_NEAR(dp_qpe_get_r(rz.get(), 0, z, 0, 0), r, r * 3e-5) << "Z = " << z;
    }
}

TEST_F(Qpe, Nssl2005ClassesByTheNexradRelation) {
    // The empty file leaves the classifier on its built-in coefficients and limits.
    ParserPtr p = parser("");
    const ClassPtr c(dp_qpe_class_init(p.get(), "CLASS_NSSL2005"), &dp_qpe_class_uninit);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(dp_qpe_class_get_type(c.get(), 0.0f), 0);
    // The NEXRAD rates behind these types are about 2.4 mm/h at Z = 1000, 12.2 at 1e4 and 63 at
    // 1e5, which fall on either side of the limits 6 and 50.
    EXPECT_EQ(dp_qpe_class_get_type(c.get(), 1000.0f), 0);
    EXPECT_EQ(dp_qpe_class_get_type(c.get(), 1e4f), 1);
    EXPECT_EQ(dp_qpe_class_get_type(c.get(), 1e5f), 2);
    // A negative Z raised to 0.714 is NaN. It satisfies neither limit, like a NaN input, and the
    // expected result is the middle type.
    EXPECT_EQ(dp_qpe_class_get_type(c.get(), -5.0f), 1);
    EXPECT_EQ(dp_qpe_class_get_type(c.get(), kNaN), 1);
    std::int32_t m[4] = {0, 0, 0, 0};
    // The call takes no length, so the caller must supply a buffer large enough; here just the Z
    // entry is set.
    dp_qpe_class_get_input_mask(c.get(), m);
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(m[1] + m[2] + m[3], 0);
    // numpy: R = 0.017 Z^0.714 (from Z = 300 R^1.4), types split at 6 and 50.
    const auto lines = zarn::test::python_lines(R"(
import numpy as np
for z in np.float32(10.0) ** np.arange(0, 7, 0.05, dtype=np.float32):
    r = 0.017 * float(z) ** 0.714
    if min(abs(r - 6), abs(r - 50)) > 1e-3 * r:
        print(repr(float(z)), 0 if r <= 6 else 2 if r > 50 else 1))");
    // The script starts from 140 values and drops those within 0.1 % of a limit, where float and
    // double rounding could choose different types.
    ASSERT_GT(lines.size(), 130u);
    for (const std::string& line : lines) {
        float z = 0;
        int type = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "%f %d", &z, &type), 2);
        EXPECT_EQ(dp_qpe_class_get_type(c.get(), z), type) << "Z = " << z;
    }
}

// Ryzhkov, Giangrande and Schuur (2005): through the classifier and the
// rate the section gives what numpy computes from the paper's formulas,
// for ZDR from 1 on.
TEST_F(Qpe, SyntheticAlgorithmOfRyzhkovGiangrandeSchuur) {
    // One parser serves both the set and the classifier, because the section just names the
    // classifier and dp_qpe_class_init looks up its settings separately.
    ParserPtr p = parser(kRgs2005);
    const SetPtr s(dp_qpe_init(p.get(), "R(Z,ZDR)"), &dp_qpe_uninit);
    ASSERT_NE(s, nullptr);
    // The text has no class lines, so the three equations take types 0, 1 and 2 in order. These
    // must match the numbers the classifier returns for light, middle and heavy rain.
    ASSERT_EQ(s->count, 3u);
    const ClassPtr c(dp_qpe_class_init(p.get(), dp_qpe_get_classifier(s.get())), &dp_qpe_class_uninit);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(mask(s.get()), (std::vector<std::int32_t>{1, 1, 1}));
    const auto lines = zarn::test::python_lines(R"(
import numpy as np
f = lambda v: float(np.float32(v))
for z in np.float32(10.0) ** np.arange(0, 6.5, 0.1, dtype=np.float32):
    for k in (0.05, 0.3, 1.0, 2.5, 6.0):
        for d in (1.0, 1.05, 1.3, 2.0, 3.5):
            z, k, d = f(z), f(k), f(d)
            rz = 1.7e-2 * z ** 0.714
            if min(abs(rz - 6), abs(rz - 50)) < 1e-3 * rz:
                continue
            if rz < 6:
                r = rz / (0.4 + 5.0 * abs(d - 1) ** 1.3)
            elif rz < 50:
                r = 44 * k ** 0.822 / (0.4 + 3.5 * abs(d - 1) ** 1.7)
            else:
                r = 44 * k ** 0.822
            print(repr(z), repr(k), repr(d), repr(r)))");
    // 65 values of Z times 5 of KDP times 5 of ZDR give 1625 lines before the ones near 6 and 50
    // mm/h are left out.
    ASSERT_GT(lines.size(), 1500u);
    for (const std::string& line : lines) {
        float z = 0, k = 0, d = 0;
        double r = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%f %f %f %lf", &z, &k, &d, &r), 4);
        // The type comes from Z alone, and the chosen equation then picks its inputs. At Z = 1e5
        // the type is 2, so the rate follows KDP and ignores ZDR.
        const float got = dp_qpe_get_r(s.get(), dp_qpe_class_get_type(c.get(), z), z, k, d);
        EXPECT_NEAR(got, r, r * 4e-6) << "Z " << z << " KDP " << k << " ZDR " << d;
    }
    // Below ZDR 1 the paper takes |ZDR - 1|; these equations take a alone.
    const float z = 100.0f;
    ASSERT_EQ(dp_qpe_class_get_type(c.get(), z), 0);
    // With ZDR at 0.8 or NaN the denominator is a = 0.4 alone: 0.017 * 100^0.714 is about 0.455,
    // and the rate about 1.14 mm/h.
    EXPECT_FLOAT_EQ(dp_qpe_get_r(s.get(), 0, z, 0, 0.8f), 0.017f * std::pow(z, 0.714f) / 0.4f);
    EXPECT_FLOAT_EQ(dp_qpe_get_r(s.get(), 0, z, 0, kNaN), 0.017f * std::pow(z, 0.714f) / 0.4f);
    EXPECT_EQ(dp_qpe_get_r(s.get(), 0, 0.0f, 1.0f, 2.0f), 0.0f);
    EXPECT_EQ(dp_qpe_get_r(s.get(), 1, 1e4f, 0.0f, 2.0f), 0.0f);
}

// The number of types is the highest type plus one, gaps included, and a gap gives rate 0. A
// section is refused when its last type ends without a known form or when a class number is
// negative or does not fit.
TEST_F(Qpe, SectionsDefineRainTypes) {
    struct Case {
        const char* what;
        std::string text;
        // When set, the text extends the built-in R(Z) section, whose type 0 already has a form.
        bool defaults_first;
        std::uint64_t count;      // 0: refused
        std::vector<float> rates; // of every rain type at Z 100, KDP 2, ZDR 2
    };
    // Worked rates at Z 100, KDP 2, ZDR 2: R(KDP) with A = 2 and B = 1 gives 2 * 2 = 4. R(Z,ZDR)
    // with A = 2, B = 1, a = 1 and no b gives 200 / 1 = 200; with a missing and b = c = 1 it gives
    // 100 / (0 + 1) = 100. A dropped A counts as 0, hence the rate 0. After the unreadable class =
    // x, the line B = 2 still lands in type 1, giving 2^2 = 4. Cases with a count but no rates
    // check the size and the two ends.
    const std::vector<Case> cases = {
        {"two equations, no class",
         "equation = R(Z)\nA = 1\nB = 1\nequation = R(KDP)\nA = 2\nB = 1\n",
         false,
         2,
         {100.0f, 4.0f}},
        {"a type with a form takes the next",
         "[R(Z)]\nclass = 0\nequation = R(Z,ZDR)\nA = 2\nB = 1\na = 1\n",
         true,
         2,
         {0.036463f * std::pow(100.0f, 0.625f), 200.0f}},
        {"class 3 leaves 0 to 2 empty",
         "class = 3\nequation = R(KDP)\nA = 1\nB = 1\n",
         false,
         4,
         {0.0f, 0.0f, 0.0f, 2.0f}},
        {"coefficients before an equation are dropped",
         "A = 5\nequation = R(KDP)\nB = 2\n",
         false,
         1,
         {0.0f}},
        {"a in R(Z,ZDR) never given",
         "equation = R(Z,ZDR)\nA = 1\nB = 1\nb = 1\nc = 1\n",
         false,
         1,
         {100.0f}},
        {"an unknown form leaves its type to the next equation",
         "equation = R(z)\nequation = R(KDP)\nA = 1\nB = 1\n",
         false,
         1,
         {2.0f}},
        {"an unknown form stays empty when a class follows",
         "equation = R(z)\nclass = 1\nequation = R(KDP)\nA = 1\nB = 1\n",
         false,
         2,
         {0.0f, 2.0f}},
        {"last form unknown (blank)", "equation = R(Z, ZDR)\n", false, 0, {}},
        {"last form unknown (case)", "equation = R(Z)\nequation = r(z)\n", false, 0, {}},
        {"no equation", "class = 0\n", false, 0, {}},
        {"empty", "", false, 0, {}},
        {"class after the last equation", "equation = R(Z)\nclass = 1\n", false, 0, {}},
        // A rain type is 0 or more and must not be guessed; only memory
        // bounds it from above.
        {"negative class", "class = -1\nequation = R(Z)\n", false, 0, {}},
        {"negative class later", "class = 1\nequation = R(KDP)\nclass = -3\nequation = R(Z)\n", false, 0, {}},
        {"class above 32 bits", "class = 99999999999\nequation = R(Z)\n", false, 0, {}},
        {"unreadable class first", "class = two\nequation = R(Z)\n", false, 0, {}},
        {"unreadable class later keeps the type",
         "class = 1\nequation = R(KDP)\nA = 1\nB = 1\nclass = x\nB = 2\n",
         false,
         2,
         {0.0f, 4.0f}},
        {"class 255", "class = 255\nequation = R(KDP)\nA = 1\nB = 0\n", false, 256, {}},
        {"class above 255", "class = 256\nequation = R(KDP)\nA = 1\nB = 0\n", false, 257, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const SetPtr s = set(k.text, k.defaults_first ? "R(Z)" : nullptr, k.defaults_first);
        if (k.count == 0) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->count, k.count);
        for (std::size_t t = 0; t < k.rates.size(); ++t) {
            const float r = dp_qpe_get_r(s.get(), static_cast<std::int32_t>(t), 100.0f, 2.0f, 2.0f);
            EXPECT_FLOAT_EQ(r, k.rates[t]) << "rain type " << t;
        }
        // Types just outside both ends must give 0 instead of reading a neighbouring slot.
        EXPECT_EQ(dp_qpe_get_r(s.get(), -1, 100.0f, 2.0f, 2.0f), 0.0f);
        EXPECT_EQ(dp_qpe_get_r(s.get(), static_cast<std::int32_t>(k.count), 100.0f, 2.0f, 2.0f), 0.0f);
    }
}

// Class numbers in the tens of thousands size the set directly: 70000 gives 70001 slots. The rates
// probe the filled slots and some empty neighbours, so a number cut to 16 bits would show up.
TEST_F(Qpe, LargeClassNumbersAreRead) {
    struct Case {
        const char* text;
        std::uint64_t count;
        std::vector<std::pair<std::int32_t, float>> rates; // at Z 100, KDP 2, ZDR 2
    } cases[] = {
        {"class = 1\nequation = R(KDP)\nA = 1\nB = 1\nclass = 70000\nequation = R(Z)\nA = 1\nB = 1\n",
         70001,
         {{1, 2.0f}, {70000, 100.0f}, {69999, 0.0f}, {2, 0.0f}}},
        // An equation after a type with a form takes the next one.
        {"class = 100000\nequation = R(KDP)\nA = 1\nB = 1\nequation = R(Z)\nA = 1\nB = 1\n",
         100002,
         {{100000, 2.0f}, {100001, 100.0f}, {99999, 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SetPtr s = set(c.text);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->count, c.count);
        for (const auto& [type, rate] : c.rates)
            EXPECT_FLOAT_EQ(dp_qpe_get_r(s.get(), type, 100.0f, 2.0f, 2.0f), rate) << "rain type " << type;
        EXPECT_EQ(dp_qpe_get_r(s.get(), static_cast<std::int32_t>(c.count), 100.0f, 2.0f, 2.0f), 0.0f);
    }
    // The masks of the empty slots between stay unset.
    const SetPtr kdp = set("class = 70000\nequation = R(KDP)\n");
    ASSERT_NE(kdp, nullptr);
    // The mask joins the inputs of all slots, so one filled slot among 70001 is enough to ask for
    // KDP.
    EXPECT_EQ(mask(kdp.get()), (std::vector<std::int32_t>{0, 1, 0}));
}

TEST_F(Qpe, RateEdges) {
    // Three equations without class lines become types 0, 1 and 2: one lacking a, b and c, one
    // with all of them, and one with a square root of KDP.
    const SetPtr s = set("equation = R(Z,ZDR)\nA = 1\nB = 1\n"
                         "equation = R(Z,ZDR)\nA = 1\nB = 1\na = 2\nb = 1\nc = 2\n"
                         "equation = R(KDP)\nA = 1\nB = 0.5\n");
    ASSERT_NE(s, nullptr);
    // ZDR of 1 exactly with a never given: an infinite rate.
    EXPECT_EQ(dp_qpe_get_r(s.get(), 0, 10.0f, 0, 1.0f), std::numeric_limits<float>::infinity());
    // Plain arithmetic would give 0 / 0, which is NaN, so a Z of 0 has to be answered before the
    // division.
    EXPECT_EQ(dp_qpe_get_r(s.get(), 0, 0.0f, 0, 1.0f), 0.0f);
    // The denominator is 2 + 1 * (3 - 1)^2 = 6; at ZDR = 1 the second term vanishes and leaves 10
    // / 2 = 5.
    EXPECT_FLOAT_EQ(dp_qpe_get_r(s.get(), 1, 10.0f, 0, 3.0f), 10.0f / 6.0f);
    EXPECT_FLOAT_EQ(dp_qpe_get_r(s.get(), 1, 10.0f, 0, 1.0f), 5.0f);
    // The square root of a negative KDP is NaN and is passed on to the caller, not turned into 0.
    EXPECT_TRUE(std::isnan(dp_qpe_get_r(s.get(), 2, 0, -4.0f, 0)));
    EXPECT_EQ(dp_qpe_get_r(s.get(), 2, 0, 0.0f, 0), 0.0f);
    std::int32_t two[2] = {5, 5};
    // A buffer shorter than three entries is refused, and both fives stay as they were.
    EXPECT_EQ(dp_qpe_get_mask(s.get(), two, 2), 1);
    EXPECT_EQ(two[0] + two[1], 10);
    // A rate operation a host put in a slot is called with the inputs in order.
    s->eqs[2].rate = [](const float* in, const dp_qpe_eq* eq) {
        return in[0] + 10 * in[1] + 100 * in[2] + eq->B;
    };
    // 1 + 20 + 300 + 0.5: the distinct weights expose swapped inputs, and the 0.5 is the B already
    // stored in the slot.
    EXPECT_EQ(dp_qpe_get_r(s.get(), 2, 1.0f, 2.0f, 3.0f), 321.5f);
}

// A value of 1 or Y turns a flag on, while yes and true leave it off. When a key is repeated the
// later line counts, as use_zc = Y after use_zc = true shows.
TEST_F(Qpe, FlagsAndFirstCharacterBooleans) {
    const SetPtr a = set("equation = R(Z)\nuse_zc = yes\nuse_t = 1\nuse_zdrc = Y\nallow_zr_change = true\n");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(dp_qpe_need_zc(a.get()), 0);
    EXPECT_EQ(dp_qpe_need_zt(a.get()), 1);
    EXPECT_EQ(dp_qpe_need_zdrc(a.get()), 1);
    EXPECT_EQ(dp_qpe_is_zr_adj(a.get()), 0);
    const SetPtr b =
        set("equation = R(Z)\nuse_t = y\nuse_zc = true\nuse_zc = Y\nuse_t = no\nclassifier = X\n");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(dp_qpe_need_zc(b.get()), 1);
    EXPECT_EQ(dp_qpe_need_zt(b.get()), 0);
    EXPECT_STREQ(dp_qpe_get_classifier(b.get()), "X");
}

TEST_F(Qpe, ZrAdjustmentTouchesOnlyTheZForms) {
    const SetPtr s =
        set("allow_zr_change = 1\nequation = R(Z)\nA = 1\nB = 1\nequation = R(KDP)\nA = 3\nB = 1\n");
    ASSERT_NE(s, nullptr);
    // The pair arrives as doubles and is stored as floats, hence the comparison with 0.1f. The KDP
    // equation keeps its A of 3.
    EXPECT_EQ(dp_qpe_adj_zr(s.get(), 0.1, 0.7), 0);
    EXPECT_EQ(s->eqs[0].A, 0.1f);
    EXPECT_EQ(s->eqs[0].B, 0.7f);
    EXPECT_EQ(s->eqs[1].A, 3.0f);
    double A = -1, B = -1;
    // For this set of two types the call returns 1 and leaves both outputs at -1.
    EXPECT_EQ(dp_qpe_get_zr(s.get(), &A, &B), 1);
    EXPECT_EQ(A, -1);
    // The permission is looked up at the time of the call, so clearing the field after loading
    // blocks the next change and A stays 0.1.
    s->allow_zr_change = 0;
    EXPECT_EQ(dp_qpe_adj_zr(s.get(), 5, 5), 1);
    EXPECT_EQ(s->eqs[0].A, 0.1f);
}

TEST_F(Qpe, ClassifierNames) {
    // A = B = 1 makes the classifier's rate equal to Z, so its limits can be tested directly. The
    // unreadable R1 must fall back to 50, and the 20 in the other section must not be picked up.
    ParserPtr p = parser("[CLASS_NSSL2005]\nA = 1\nB = 1\nR0 = 10\nR1 = x\n[other]\nR1 = 20\n");
    // Names must match in full and in case; a prefix or an empty name gives no classifier.
    for (const char* bad : {"class_none", "CLASS_NSSL", ""}) {
        EXPECT_EQ(dp_qpe_class_init(p.get(), bad), nullptr) << bad;
    }
    EXPECT_EQ(dp_qpe_class_init(p.get(), nullptr), nullptr);
    const ClassPtr none(dp_qpe_class_init(p.get(), "CLASS_NONE"), &dp_qpe_class_uninit);
    ASSERT_NE(none, nullptr);
    for (float z : {0.0f, 1e6f, -1.0f, kNaN}) EXPECT_EQ(dp_qpe_class_get_type(none.get(), z), 0);
    std::int32_t m[4] = {7, 7, 7, 7};
    dp_qpe_class_get_input_mask(none.get(), m);
    // CLASS_NONE reads no input and leaves the buffer alone, so the four sevens still add up to
    // 28.
    EXPECT_EQ(m[0] + m[1] + m[2] + m[3], 28);
    const ClassPtr own(dp_qpe_class_init(p.get(), "CLASS_NSSL2005"), &dp_qpe_class_uninit);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->R0, 10.0f);
    EXPECT_EQ(own->R1, 50.0f);
    // A rate equal to a limit belongs to the lower type: 10 is type 0, 50 is type 1, and 51 is
    // type 2.
    EXPECT_EQ(dp_qpe_class_get_type(own.get(), 10.0f), 0);
    EXPECT_EQ(dp_qpe_class_get_type(own.get(), 50.0f), 1);
    EXPECT_EQ(dp_qpe_class_get_type(own.get(), 51.0f), 2);
    dp_qpe_class_uninit(nullptr);
    dp_qpe_uninit(nullptr);
}

// Each run of the probe is a fresh process: the remembered pairs start as
// NaN there and carry from one file to the next.
class ZrPairs : public Qpe {
protected:
    // All texts go to a single run of the probe, in order, so a pair read from one file can affect
    // the next. Separate calls share nothing.
    std::vector<std::string> probe(const std::vector<std::string>& texts) {
        std::vector<std::string> argv{POLPROC_ZR_PROBE};
        for (const std::string& t : texts) {
            argv.push_back(box_.path("zr" + std::to_string(argv.size()) + ".conf"));
            write_file(argv.back(), t);
        }
        const auto r = zarn::test::run_program(argv);
        EXPECT_TRUE(r.status == 0) << r.err;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static std::string ab(float A, float B) {
        char buf[64];
        // Nine significant digits identify a float uniquely, so comparing the strings compares the
        // exact values.
        std::snprintf(buf, sizeof buf, "%.9g %.9g", A, B);
        return buf;
    }
};

TEST_F(ZrPairs, PairGivesTheInverseInEitherOrder) {
    // Z = Azr * R^Bzr inverts to A = (1 / Azr)^(1 / Bzr) and B = 1 / Bzr. The expected value is
    // computed in float, since the printed digits must agree to the last one.
    const std::string expected = ab(std::pow(1.0f / 200.0f, 1.0f / 1.6f), 0.625f);
    EXPECT_EQ(probe({"equation = R(Z)\nAzr = 200\nBzr = 1.6\n"}), std::vector<std::string>{expected});
    EXPECT_EQ(probe({"equation = R(Z)\nBzr = 1.6\nAzr = 200\n"}), std::vector<std::string>{expected});
    EXPECT_NEAR(std::pow(1.0f / 200.0f, 1.0f / 1.6f), 0.0364633, 1e-7);
}

TEST_F(ZrPairs, LoneHalvesPairWithWhatTheFormReadBefore) {
    // Fresh: a lone Azr has no Bzr to pair with.
    EXPECT_EQ(probe({"equation = R(Z)\nA = 1\nB = 0.5\nAzr = 300\n"}), std::vector<std::string>{ab(1, 0.5f)});
    // The first file leaves Bzr = 1.6 behind and has no A, hence 0 and 0.625. In the second, Azr =
    // 300 pairs with that 1.6 and replaces A by (1 / 300)^0.625, about 0.0283, while B stays 0.5.
    // The third uses another form, which has not read a Bzr, so its A stays 1. In the last, a Bzr
    // of 0 has no inverse and changes nothing.
    EXPECT_EQ(probe({"equation = R(Z)\nBzr = 1.6\n", "equation = R(Z)\nA = 1\nB = 0.5\nAzr = 300\n",
                     "equation = R(Z,ZDR)\nA = 1\nB = 0.5\nAzr = 300\n",
                     "equation = R(Z)\nA = 1\nB = 0.5\nBzr = 0\n"}),
              (std::vector<std::string>{ab(0, 0.625f), ab(std::pow(1.0f / 300.0f, 0.625f), 0.5f), ab(1, 0.5f),
                                        ab(1, 0.5f)}));
}

} // namespace
