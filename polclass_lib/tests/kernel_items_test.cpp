// Every item of the expected table (tests/data/items.tsv: full name less
// the top name, type, minimum, maximum, C-band and S-band default), in both
// bands: minima, maxima and defaults written back by op 7, strict reads at
// and just past each limit, change requests, and repairs.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "polclass_test_support.hpp"

namespace {

using namespace polclasstest;

// Reads the expected table once and holds the kernels of both bands to it. A test sets or reads an
// item through run, read or direct, lets op 7 write the record out, and compares the text for that
// item with the table's value passed through stored and g10. The index b picks the kernel from
// kBands and the default from Row::def together, so both must keep the order C, S. The codes below
// are compared after plain has been applied to the result.
constexpr message_code kCannotModify = 0x670004;
constexpr message_code kOutOfRange = 0x670007;

struct Row {
    std::string name; // below the top name
    std::string type;
    double lo = 0, hi = 0;
    // Kept as text because the defaults of char items are compared as written, quotes included;
    // numeric ones go through std::stod where they are used.
    std::string def[2]; // C, S as written in the table
    bool text() const { return type.starts_with("char"); }
    // The part before the first dot: "Quality.iAux[1]" gives "Quality", and "sVersion", which has
    // no dot, gives the empty string for the top level.
    std::string block() const {
        const auto dot = name.find('.');
        return dot == std::string::npos ? "" : name.substr(0, dot);
    }
};

const std::vector<Row>& rows() {
    static const std::vector<Row> table = [] {
        std::vector<Row> out;
        // A file that cannot be opened gives an empty table, and the loops over rows() would then
        // pass without checking anything. The item counts in TheTableHasEveryItemOfItsBlocks catch
        // that.
        std::ifstream in(std::string(POLCLASS_TEST_DATA) + "/items.tsv");
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> f;
            std::stringstream ss(line);
            for (std::string cell; std::getline(ss, cell, '\t');) f.push_back(cell);
            // Splitting yields no cell after a trailing tab, so a row can come out short; the
            // resize makes f[0] to f[5] valid in any case.
            f.resize(6);
            Row r;
            r.name = f[0];
            r.type = f[1];
            // Text rows skip the limits, since std::stod throws on a cell without a number.
            if (!r.text()) {
                r.lo = std::stod(f[2]);
                r.hi = std::stod(f[3]);
            }
            r.def[0] = f[4];
            r.def[1] = f[5];
            out.push_back(r);
        }
        return out;
    }();
    return table;
}

// What a field of the type holds once v is stored (AssignValue: half up,
// the field's width).
double stored(const std::string& type, double v) {
    // Half goes up, also below zero: 2.5 gives 3 and -100.5 gives -100. The cast through int64
    // comes first because converting a double straight to a type too narrow for it is undefined;
    // from int64 the value wraps, so 255 becomes -1 in an int8 and -1 becomes 255 in a uint8.
    const double r = std::floor(v + 0.5);
    if (type == "double") return v;
    if (type == "int32") return static_cast<std::int32_t>(static_cast<std::int64_t>(r));
    if (type == "uint16") return static_cast<std::uint16_t>(static_cast<std::int64_t>(r));
    if (type == "uint8") return static_cast<std::uint8_t>(static_cast<std::int64_t>(r));
    if (type == "int8") return static_cast<std::int8_t>(static_cast<std::int64_t>(r));
    ADD_FAILURE() << "type " << type;
    return 0;
}

// The form op 7 uses for numbers: ten significant digits, no trailing zeros and a capital E, as in
// 10800 or 6.993E-06.
std::string g10(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10G", v);
    return buf;
}
// Seventeen digits bring a double back exactly. With ten, the neighbour of a limit made by
// std::nextafter would be written as the limit itself and the refusals could not be tested.
std::string g17(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17G", v);
    return buf;
}

// The value op 7 writes for the item.
std::string typed(lim_kernel_fn kernel, polclass_setup* rec, const Row& r) {
    std::string text;
    EXPECT_EQ(run(kernel, "pelvane", rec, LIM_TYPEOUT_ALL, &text), MESSAGE_SUCCESS);
    const auto items = item_lines(text);
    const auto it = items.find("pelvane." + r.name);
    // A missing item gives a text that no expected value equals, so the caller's comparison fails
    // instead of an end iterator being read.
    return it == items.end() ? "(no line)" : it->second;
}

std::unique_ptr<polclass_setup> defaulted(lim_kernel_fn kernel) {
    auto rec = cleared();
    EXPECT_EQ(run(kernel, "pelvane", rec.get(), LIM_SET_DEFAULT), MESSAGE_SUCCESS);
    return rec;
}

// The blocks add up to 218 items: 6 + 4 + 80 + 125 + 3.
TEST(KernelItems, TheTableHasEveryItemOfItsBlocks) {
    std::map<std::string, int> per_block;
    for (const Row& r : rows()) ++per_block[r.block()];
    EXPECT_EQ(per_block[""], 6);
    EXPECT_EQ(per_block["Quality"], 4);
    EXPECT_EQ(per_block["Preclassifier"], 80);
    EXPECT_EQ(per_block["PrecipClassifier"], 125);
    EXPECT_EQ(per_block["CellClassifier"], 3);
}

// Ops 0, 1 and 2, each written back by op 7. Blocks are run on their own
// (op 0 on the top names reaches the preclassifier alone), under the
// prefix the top path gives them.
TEST(KernelItems, MinimaMaximaAndDefaultsAreWrittenBack) {
    for (int b = 0; b < 2; ++b) {
        const Band& band = kBands[b];
        for (int op : {LIM_SET_MIN, LIM_SET_MAX, LIM_SET_DEFAULT}) {
            // Block name to its item lines. The first row of a block runs the op and the
            // write-out, and its other rows find the result here.
            std::map<std::string, std::map<std::string, std::string>> typed_by_block;
            auto rec = cleared();
            for (const Row& r : rows()) {
                const std::string block = r.block();
                if (typed_by_block.count(block)) continue;
                std::string text;
                if (block.empty()) {
                    run(band.kernel, "pelvane", rec.get(), op);
                    run(band.kernel, "pelvane", rec.get(), LIM_TYPEOUT_ALL, &text);
                } else {
                    void* member = nullptr;
                    if (block == "Quality") member = &rec->Quality;
                    if (block == "Preclassifier") member = &rec->Preclassifier;
                    if (block == "PrecipClassifier") member = &rec->PrecipClassifier;
                    if (block == "CellClassifier") member = &rec->CellClassifier;
                    // With the top name in front, a block run on its own writes the same full
                    // names as the top path, so the lookup by "pelvane." + r.name works for both.
                    const std::string prefix = "pelvane." + block;
                    ASSERT_EQ(direct(band.kernel, block.c_str(), member, op, prefix.c_str(), nullptr),
                              MESSAGE_SUCCESS);
                    ASSERT_EQ(
                        direct(band.kernel, block.c_str(), member, LIM_TYPEOUT_ALL, prefix.c_str(), &text),
                        MESSAGE_SUCCESS);
                }
                typed_by_block[block] = item_lines(text);
            }
            for (const Row& r : rows()) {
                SCOPED_TRACE(std::string(band.name) + " op " + std::to_string(op) + " " + r.name);
                const auto& items = typed_by_block[r.block()];
                const auto it = items.find("pelvane." + r.name);
                ASSERT_NE(it, items.end());
                if (r.text()) {
                    // Minimum and maximum leave texts alone, and the record was cleared before the
                    // op, hence the empty quotes.
                    EXPECT_EQ(it->second, op == LIM_SET_DEFAULT ? r.def[b] : "\"\"");
                    continue;
                }
                // The expected value takes the same path as the field: a maximum of 255 in an int8
                // item is expected as -1.
                const double v = op == LIM_SET_MIN ? r.lo : op == LIM_SET_MAX ? r.hi : std::stod(r.def[b]);
                EXPECT_EQ(it->second, g10(stored(r.type, v)));
            }
        }
    }
}

TEST(KernelItems, StrictReadsTakeTheLimitsAndRefuseWhatLiesPast) {
    for (int b = 0; b < 2; ++b) {
        const Band& band = kBands[b];
        for (const Row& r : rows()) {
            SCOPED_TRACE(std::string(band.name) + " " + r.name);
            auto rec = defaulted(band.kernel);
            const std::string name = "pelvane." + r.name + " = ";
            if (r.text()) {
                EXPECT_EQ(read(band.kernel, "pelvane", rec.get(), LIM_READ_STRICT, name + "\"x y\"\n"),
                          MESSAGE_SUCCESS);
                EXPECT_EQ(typed(band.kernel, rec.get(), r), "\"x y\"");
                // A text can be set by a strict read but not by a change request; the refused "z"
                // must leave "x y" in place.
                EXPECT_EQ(plain(read(band.kernel, "pelvane", rec.get(), LIM_CHANGE, name + "\"z\"\n")),
                          kCannotModify);
                EXPECT_EQ(typed(band.kernel, rec.get(), r), "\"x y\"");
                continue;
            }
            const bool integral = r.type != "double";
            // The nearest value outside the limits: one less or more for integers, the adjacent
            // double for doubles.
            const double below = integral ? r.lo - 1 : std::nextafter(r.lo, -INFINITY);
            const double above = integral ? r.hi + 1 : std::nextafter(r.hi, INFINITY);
            // One read and what must be in the field afterwards. The steps share one record, so
            // their order matters: a refused value has to leave what the step before it stored.
            // For limits 0 and 10 the field holds 0, 0, 10, 10.
            struct Step {
                int op;
                double v;
                bool ok;
                double holds;
            } steps[] = {{LIM_READ_STRICT, r.lo, true, r.lo},
                         {LIM_READ_STRICT, below, false, r.lo},
                         {LIM_CHANGE, r.hi, true, r.hi},
                         {LIM_READ_STRICT, above, false, r.hi}};
            for (const Step& s : steps) {
                const message_code rc = read(band.kernel, "pelvane", rec.get(), s.op, name + g17(s.v) + "\n");
                if (s.ok)
                    EXPECT_EQ(rc, MESSAGE_SUCCESS) << g17(s.v);
                else
                    EXPECT_EQ(plain(rc), kOutOfRange) << g17(s.v);
                // Checked after refused steps too, so a kernel that stores first and tests the
                // range later would fail here.
                EXPECT_EQ(typed(band.kernel, rec.get(), r), g10(stored(r.type, s.holds))) << g17(s.v);
            }
        }
    }
}

TEST(KernelItems, RepairPutsBackTheDefault) {
    for (int b = 0; b < 2; ++b) {
        const Band& band = kBands[b];
        for (const Row& r : rows()) {
            // Texts have no numeric limits to step outside of.
            if (r.text()) continue;
            SCOPED_TRACE(std::string(band.name) + " " + r.name);
            auto rec = defaulted(band.kernel);
            // A lenient read takes any number; unsigned fields wrap below 0.
            const std::string line = "pelvane." + r.name + " = " + g17(r.lo - 1) + "\n";
            ASSERT_EQ(read(band.kernel, "pelvane", rec.get(), LIM_READ, line), MESSAGE_SUCCESS);
            ASSERT_EQ(run(band.kernel, "pelvane", rec.get(), LIM_REPAIR), MESSAGE_SUCCESS);
            // An item with limits 0 and 1 is repaired to 1 whatever its default in the table is.
            const double expect = r.lo == 0 && r.hi == 1 ? 1 : std::stod(r.def[b]);
            EXPECT_EQ(typed(band.kernel, rec.get(), r), g10(stored(r.type, expect)));
        }
    }
}

// Edge cases of single items.
TEST(KernelItems, SignedByteIdentityReadsBackMinusOneAtItsMaximum) {
    auto rec = cleared();
    run(polclass_kernel_C, "pelvane", rec.get(), LIM_SET_MAX);
    // The maximum 255 does not fit the signed byte and wraps to -1. The limit test must accept
    // that, so -1 lies within its range and -2 is the first value refused.
    EXPECT_EQ(rec->Preclassifier.iClassifierID, -1);
    std::string text;
    run(polclass_kernel_C, "pelvane", rec.get(), LIM_TEST, &text);
    EXPECT_EQ(text, "");
    rec->Preclassifier.iClassifierID = -2;
    EXPECT_EQ(plain(run(polclass_kernel_C, "pelvane", rec.get(), LIM_TEST, &text)), kOutOfRange);
    EXPECT_EQ(text, "pelvane.Preclassifier.iClassifierID = -2  (range -1 to 255)\n");
}

TEST(KernelItems, RepairsKeepWhatTheirOwnLimitsAllow) {
    auto rec = defaulted(polclass_kernel_C);
    // Two neighbours get the same 1.005, but only the one at [3][2] has limits that allow it; the
    // other must be repaired.
    rec->Preclassifier.MBFinputs[2].dMBF[3][2] = 1.005;
    rec->Preclassifier.MBFinputs[2].dMBF[3][1] = 1.005;
    rec->PrecipClassifier.MBFinputs[1].dMBF[4][2] = 400;
    rec->CellClassifier.MBFinputs[0].dMBF[4][0] = -100.5;
    std::string report;
    ASSERT_EQ(run(polclass_kernel_C, "pelvane", rec.get(), LIM_REPAIR, &report), MESSAGE_SUCCESS);
    EXPECT_EQ(rec->Preclassifier.MBFinputs[2].dMBF[3][2], 1.005);
    // Limits 0 and 1: a repair gives 1 for any other value, as the engine
    // repairs every such item.
    EXPECT_EQ(rec->Preclassifier.MBFinputs[2].dMBF[3][1], 1);
    EXPECT_EQ(rec->PrecipClassifier.MBFinputs[1].dMBF[4][2], 0);
    EXPECT_EQ(rec->CellClassifier.MBFinputs[0].dMBF[4][0], 0);
    EXPECT_EQ(rec->CellClassifier.MBFinputs[0].dMBF[5][1], 1) << "derived from the repaired value";
    EXPECT_NE(report.find("pelvane.PrecipClassifier.MBFinputs[1].dMBF[4][2] changed from 400 to 0\n"),
              std::string::npos);
}

TEST(KernelItems, NumbersAreWrittenWithTenDigits) {
    auto rec = defaulted(polclass_kernel_C);
    // One value that needs an exponent and one that must not get it.
    const std::string text = "pelvane.Preclassifier.MBFinputs[1].dP[2][0][2] = 6.993e-06\n"
                             "pelvane.Preclassifier.MBFinputs[3].dMBF[2][0] = 10800\n";
    ASSERT_EQ(read(polclass_kernel_C, "pelvane", rec.get(), LIM_READ_STRICT, text), MESSAGE_SUCCESS);
    std::string out;
    run(polclass_kernel_C, "pelvane", rec.get(), LIM_TYPEOUT_ALL, &out);
    const auto items = item_lines(out);
    EXPECT_EQ(items.at("pelvane.Preclassifier.MBFinputs[1].dP[2][0][2]"), "6.993E-06");
    EXPECT_EQ(items.at("pelvane.Preclassifier.MBFinputs[1].dP[2][2][2]"), "0.000357");
    EXPECT_EQ(items.at("pelvane.Preclassifier.MBFinputs[3].dMBF[2][0]"), "10800");
    EXPECT_EQ(items.at("pelvane.Quality.OtherInputs[0].dParams[0]"), "0");
    EXPECT_EQ(items.at("pelvane.sVersion"), "\"10.1\"");
    // Three cell classifier items, whatever else the block holds.
    int cell = 0;
    // Adding a bool counts the names that begin with the block's prefix.
    for (const auto& [name, value] : items) cell += name.starts_with("pelvane.CellClassifier.");
    EXPECT_EQ(cell, 3);
}

TEST(KernelItems, OpsSixAndSevenWithoutAStreamWriteNothing) {
    auto rec = defaulted(polclass_kernel_S);
    for (int op : {LIM_TYPEOUT, LIM_TYPEOUT_ALL})
        EXPECT_EQ(direct(polclass_kernel_S, "pelvane", rec.get(), op, "pelvane", nullptr), MESSAGE_SUCCESS);
}

} // namespace
