// The configuration file template (op 6) in both bands: line counts by
// kind, the structural lines, op 7 as op 6 without comments, the
// differences of the two bands, and the same counts seen from outside
// through Python's ctypes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/polclass_test_support.hpp"
#include "zarn/test/support.hpp"

namespace {

using namespace polclasstest;

// Every block defaulted, then the method code given.
std::unique_ptr<polclass_setup> defaults(lim_kernel_fn kernel, int method) {
    // The order of the two loads matters. "MLHGT" fills the melting-layer block but leaves code 11
    // and bRunQuality 0; the top load then restores 222 and 1 and does not touch that block.
    auto rec = cleared();
    run(kernel, "MLHGT", rec.get(), LIM_SET_DEFAULT);
    run(kernel, "pelvane", rec.get(), LIM_SET_DEFAULT);
    // Here 0 means "keep the default 222", not method code 0. Only the code is stored; the run
    // flags catch up in the next kernel call.
    if (method != 0) rec->usClassificationMethods = static_cast<std::uint8_t>(method);
    return rec;
}

// Builds a new record for each call, so no text depends on an earlier one. It uses EXPECT because
// the ASSERT macros return without a value and cannot stand in a function that returns a string.
std::string typeout(lim_kernel_fn kernel, const char* name, int method, int op = LIM_TYPEOUT) {
    auto rec = defaults(kernel, method);
    std::string text;
    EXPECT_EQ(run(kernel, name, rec.get(), op, &text), MESSAGE_SUCCESS);
    return text;
}

struct Counts {
    // The tables of expected counts fill these by position, so their order must not change.
    int lines = 0, items = 0, comments = 0, blanks = 0;
    bool operator==(const Counts&) const = default;
};
// Anything that is neither blank nor starts with '#' counts as an item, so the three kinds always
// add up to the number of lines.
Counts count(const std::string& text) {
    Counts c;
    for (const std::string& l : lines(text)) {
        ++c.lines;
        if (l.empty())
            ++c.blanks;
        else if (l[0] == '#')
            ++c.comments;
        else
            ++c.items;
    }
    return c;
}

// n counts the '=' signs only; the line itself is two characters longer.
std::string separator(int n) {
    return "# " + std::string(n, '=');
}

TEST(Template, LineCountsByKind) {
    struct Case {
        const char* name;
        int method;
        Counts expect;
    } cases[] = {
        {"polclass", 0, {804, 493, 289, 22}},
        {"polclass", 232, {1172, 768, 378, 26}},
        {"MLHGT", 0, {522, 355, 158, 9}},
    };
    for (const Band& band : kBands) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(band.name) + " " + c.name + " " + std::to_string(c.method));
            const Counts got = count(typeout(band.kernel, c.name, c.method));
            EXPECT_EQ(got.lines, c.expect.lines);
            EXPECT_EQ(got.items, c.expect.items);
            EXPECT_EQ(got.comments, c.expect.comments);
            EXPECT_EQ(got.blanks, c.expect.blanks);
        }
    }
}

TEST(Template, StructuralLines) {
    for (const Band& band : kBands) {
        SCOPED_TRACE(band.name);
        // Code 232 turns on all blocks, so each section of the template appears once in this text.
        const auto all = lines(typeout(band.kernel, "polclass", 232));
        ASSERT_FALSE(all.empty());
        // The title line also starts with '=' signs but has words in it, so the separator test in
        // the loop passes over it.
        EXPECT_EQ(all[0], std::string("# ==================== SNB/ZARN Pelvane configuration file (") +
                              band.name + "-band) " + std::string(band.name[0] == 'C' ? 14 : 13, '='));
        std::vector<std::size_t> seps;
        std::vector<std::string> titles;
        int fixed = 0, mbf = 0, other = 0;
        std::vector<std::string> codes;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const std::string& l = all[i];
            // A separator has nothing but '=' from the third character on.
            if (l.size() > 3 && l.find_first_not_of('=', 2) == std::string::npos && l.starts_with("# =")) {
                seps.push_back(l.size() - 2);
                EXPECT_EQ(all[i - 1], "") << "a separator follows a blank line";
                // The first separator opens the file head and is not followed by a section title
                // that this list collects. The eight separators therefore give seven titles.
                if (seps.size() > 1) titles.push_back(all[i + 1]);
            }
            fixed += l == "# Fixed features:";
            if (l == "# MBFinputs and their use: ") {
                ++mbf;
                EXPECT_EQ(all[i - 1], "");
            }
            other += l == "# Other flags: none. ";
            // Finds the rows of the method menu by their shape: three columns of digits or blanks
            // between "# " and a colon. "# 221:" gives "221", and a shorter code keeps its leading
            // blanks.
            if (l.size() > 6 && l[0] == '#' && l[5] == ':' &&
                l.substr(2, 3).find_first_not_of(" 0123456789") == std::string::npos)
                codes.push_back(l.substr(2, 3));
        }
        EXPECT_EQ(seps, (std::vector<std::size_t>{80, 80, 79, 79, 68, 68, 68, 68}));
        const std::vector<std::string> expect_titles = {
            "# SNB/ZARN major version",
            "# Detailed data quality configurations",
            "# Detailed configuration of the preclassifier",
            "# Detailed configuration of the CSU hydrometeor classifier",
            "# Detailed configuration of the JPOLE rain classifier",
            "# Detailed configuration of the classifier of stratiform against convective precipitation",
            "# Detailed configuration of the classifier of melting/non-melting precipitation"};
        EXPECT_EQ(titles, expect_titles);
        EXPECT_EQ(all[6], "# Main algorithm menu: activate algorithms by selecting 1 yes, 0 no");
        // One for each fuzzy block: the preclassifier and the four classifiers that follow the
        // method code.
        EXPECT_EQ(fixed, 5);
        EXPECT_EQ(mbf, 5);
        EXPECT_EQ(other, 2);
        // The menu lists 14 codes. 200 is not among them, although a read accepts it.
        EXPECT_EQ(codes, (std::vector<std::string>{"  1", "  2", " 21", " 22", "201", "202", "221", "222",
                                                   " 11", " 12", " 31", " 32", "231", "232"}));
        // The melting-layer classifier's codes as the engine writes them.
        bool melt_codes = false;
        for (const std::string& l : all)
            melt_codes |= l.find("2 melting, 3 non-melting") != std::string::npos;
        EXPECT_TRUE(melt_codes);
    }
}

// Looks at the last line to see which section closes the text. With 222 it is the cell classifier;
// with code 1 and Quality off, only the preclassifier is left after the file head.
TEST(Template, SectionsFollowTheRunFlags) {
    auto rec = cleared();
    run(polclass_kernel_C, "pelvane", rec.get(), LIM_SET_DEFAULT);
    std::string text;
    run(polclass_kernel_C, "polclass", rec.get(), LIM_TYPEOUT, &text);
    auto all = lines(text);
    EXPECT_EQ(all.back(), "polclass.CellClassifier.MBFinputs[0].dMBF[4][0] = 0");
    rec->usClassificationMethods = 1;
    // Has to be cleared by hand, as this flag does not follow the method code.
    rec->bRunQuality = 0;
    run(polclass_kernel_C, "polclass", rec.get(), LIM_TYPEOUT, &text);
    all = lines(text);
    EXPECT_EQ(all.back(), "# Other flags: none. ");
    EXPECT_EQ(text.find("Detailed data quality"), std::string::npos);
    // The melting-layer path: the preclassifier's section head first.
    all = lines(typeout(polclass_kernel_S, "MLHGT", 0));
    // Guards the three subscripts that follow.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0], "");
    EXPECT_EQ(all[1], separator(79));
    EXPECT_EQ(all[2], "# Detailed configuration of the preclassifier");
}

// Builds the expected op 7 text by filtering op 6, then compares the two as whole strings, so
// order and values must match as well as the set of items.
TEST(Template, OpSevenIsOpSixWithoutCommentsAndBlankLines) {
    for (const Band& band : kBands) {
        for (const char* name : {"polclass", "MLHGT", "newcopy"}) {
            SCOPED_TRACE(std::string(band.name) + " " + name);
            std::string items;
            for (const std::string& l : lines(typeout(band.kernel, name, 232)))
                if (!l.empty() && l[0] != '#') items += l + "\n";
            EXPECT_EQ(typeout(band.kernel, name, 232, LIM_TYPEOUT_ALL), items);
        }
    }
}

TEST(Template, TheBandsDifferInTheirOwnLinesOnly) {
    const auto c = lines(typeout(polclass_kernel_C, "polclass", 232));
    const auto s = lines(typeout(polclass_kernel_S, "polclass", 232));
    // The loop pairs lines by position, which only makes sense when both bands print the same
    // number of them.
    ASSERT_EQ(c.size(), s.size());
    int items = 0, comments = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (c[i] == s[i]) continue;
        if (c[i].starts_with("#")) {
            ++comments;
            // A comment may differ only because it names the band or quotes a figure in dB.
            EXPECT_TRUE(c[i].find("C-band") != std::string::npos || c[i].find(" dB.") != std::string::npos)
                << c[i];
        } else {
            ++items;
            // Up to " = " the lines must be equal, so a difference can lie only in the value and
            // never in the item name or its place.
            EXPECT_EQ(c[i].substr(0, c[i].find(" = ")), s[i].substr(0, s[i].find(" = ")));
        }
    }
    EXPECT_EQ(items, 333);
    EXPECT_EQ(comments, 15);
    for (const std::string& l : s) EXPECT_EQ(l.find("C-band"), std::string::npos) << l;
}

// From outside: the built library through ctypes, its text written by the
// C library's own stdio.
TEST(Template, CountsSeenThroughCtypes) {
    zarn::test::TempDir dir("polclass-ctypes");
    std::map<std::string, std::string> env;
    env["PATH"] = zarn::test::env("PATH");
    // The leak check at exit would count memory that Python itself never frees and turn a good run
    // into a failing status.
    env["ASAN_OPTIONS"] = "detect_leaks=0";
    // A library built with the sanitizers needs their runtime loaded first.
    std::ifstream maps("/proc/self/maps");
    std::string asan, ubsan;
    for (std::string l; std::getline(maps, l);) {
        const auto slash = l.find('/');
        if (slash == std::string::npos) continue;
        // In a line of the maps file the path is the last field, so it runs from the first '/' to
        // the end.
        const std::string path = l.substr(slash);
        if (path.find("/libasan.so") != std::string::npos) asan = path;
        if (path.find("/libubsan.so") != std::string::npos) ubsan = path;
    }
    // Clang's runtime is inside the test itself; the build names its shared
    // form.
    if (asan.empty()) asan = POLCLASS_SANITIZER_RUNTIME;
    // The loader takes a list parted by colons, and the address sanitizer's runtime has to come
    // first in it.
    if (!asan.empty()) env["LD_PRELOAD"] = asan + (ubsan.empty() ? "" : ":" + ubsan);
    // Python knows nothing of the record, so its size and the offset of the code are pasted in as
    // numbers. The script loads "MLHGT" before "pelvane", as defaults() does; 2 is the default op
    // and 6 the template. fopen is declared to return a pointer, since ctypes would otherwise cut
    // it down to an int. Items are counted by their name prefix here, not as whatever is left
    // over, which makes this count independent of count().
    const std::string script =
        "import ctypes, sys\n"
        "lib = ctypes.CDLL('" POLCLASS_LIBRARY "')\n"
        "libc = ctypes.CDLL(None)\n"
        "libc.fopen.restype = ctypes.c_void_p\n"
        "libc.fopen.argtypes = [ctypes.c_char_p, ctypes.c_char_p]\n"
        "libc.fclose.argtypes = [ctypes.c_void_p]\n"
        "texts = {}\n"
        "for band in 'CS':\n"
        "    f = getattr(lib, 'polclass_limits_' + band)\n"
        "    f.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p]\n"
        "    f.restype = ctypes.c_uint32\n"
        "    for name, method in (('polclass', 0), ('polclass', 232), ('MLHGT', 0)):\n"
        "        rec = ctypes.create_string_buffer(" +
        std::to_string(sizeof(polclass_setup)) +
        ")\n"
        "        f(b'MLHGT', rec, 2, None)\n"
        "        f(b'pelvane', rec, 2, None)\n"
        "        if method: rec[" +
        std::to_string(offsetof(polclass_setup, usClassificationMethods)) +
        "] = bytes([method])\n"
        "        path = '" +
        dir.dir() +
        "/%s_%s_%d.conf' % (band, name, method)\n"
        "        fp = libc.fopen(path.encode(), b'w')\n"
        "        assert f(name.encode(), rec, 6, fp) == 1\n"
        "        libc.fclose(fp)\n"
        "        lines = open(path).read().split('\\n')[:-1]\n"
        "        texts[(band, name, method)] = lines\n"
        "        print(band, name, method, len(lines), sum(l.startswith(name + '.') for l in lines),\n"
        "              sum(l.startswith('#') for l in lines), sum(l == '' for l in lines))\n"
        "c, s = texts[('C', 'polclass', 232)], texts[('S', 'polclass', 232)]\n"
        "print('differ', sum(a != b and not a.startswith('#') for a, b in zip(c, s)),\n"
        "      sum(a != b and a.startswith('#') for a, b in zip(c, s)))\n";
    const auto r = zarn::test::run_program({POLCLASS_PYTHON3, "-c", script}, {env, ""});
    // A failed assert in the script also ends up here, as Python then exits with a non-zero status
    // and leaves its message in r.err.
    ASSERT_EQ(r.status, 0) << r.err << env["LD_PRELOAD"];
    // Columns are band, name, method, lines, items, comments and blanks, in the order of the
    // script's loops. The numbers repeat those of LineCountsByKind and
    // TheBandsDifferInTheirOwnLinesOnly, so a change to the template has to be made in all three
    // tests.
    const std::vector<std::string> expect = {"C polclass 0 804 493 289 22",
                                             "C polclass 232 1172 768 378 26",
                                             "C MLHGT 0 522 355 158 9",
                                             "S polclass 0 804 493 289 22",
                                             "S polclass 232 1172 768 378 26",
                                             "S MLHGT 0 522 355 158 9",
                                             "differ 333 15"};
    EXPECT_EQ(lines(r.out), expect);
}

} // namespace
