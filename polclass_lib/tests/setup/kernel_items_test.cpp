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

#include "../support/polclass_test_support.hpp"

namespace {

using namespace polclasstest;

// Compared with the result of plain(), not with the raw code that a read returns.
constexpr message_code kCannotModify = 0x670004;
constexpr message_code kOutOfRange = 0x670007;

// One line of the table. Names leave out the top name, so the tests put "pelvane." in front before
// they look an item up or write it into an input line.
struct Row {
    std::string name; // below the top name
    std::string type;
    // Stay 0 for text items, whose limits are not parsed.
    double lo = 0, hi = 0;
    // Kept as text because a text default is compared as it stands, while a numeric one goes
    // through std::stod. The index is that of kBands, so the two must keep the same order.
    std::string def[2]; // C, S as written in the table
    bool text() const { return type.starts_with("char"); }
    // Items that every call sets to 0 at its end: parameters 3 to 5 of the
    // classes from 2 below the input's parameter count (altitude 6, SNR 3).
    bool forced_zero() const {
        // Example: "MeteoClassifiers.MBFinputs[1].dMBF[4][5]" gives p = 4 and c = 5, which is
        // below 6, so the item is forced to 0. In the melting-layer block the count is 3, so
        // [3][2] qualifies and [3][3] does not.
        int p = 0, c = 0;
        for (const char* input :
             {"MeteoClassifiers.MBFinputs[1].dMBF[", "MeltClassifier.MBFinputs[1].dMBF["}) {
            if (!name.starts_with(input)) continue;
            // Each prefix ends with the opening bracket, so the scan starts right at the parameter
            // number.
            std::sscanf(name.c_str() + std::strlen(input), "%d][%d]", &p, &c);
            const int count = name.starts_with("Meteo") ? 6 : 3;
            return p >= 3 && c >= 2 && c < count;
        }
        return false;
    }
    // The part before the first dot, or an empty string for items directly below the top name,
    // such as bRunQuality. The tests use that empty string as a key of its own.
    std::string block() const {
        const auto dot = name.find('.');
        return dot == std::string::npos ? "" : name.substr(0, dot);
    }
};

// Parsed on first use and shared by all tests. If the file cannot be opened the table is empty and
// the loops over it check nothing; the counts in TheTableHasEveryItemOfItsBlocks fail in that
// case.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = [] {
        std::vector<Row> out;
        std::ifstream in(std::string(POLCLASS_TEST_DATA) + "/items.tsv");
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> f;
            std::stringstream ss(line);
            for (std::string cell; std::getline(ss, cell, '\t');) f.push_back(cell);
            // std::getline yields no cell after a trailing tab, so a line with empty last columns
            // comes out short. Padding to six keeps the accesses up to f[5] valid.
            f.resize(6);
            Row r;
            r.name = f[0];
            r.type = f[1];
            // std::stod throws on text that is not a number, so the limits of text items are left
            // alone.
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
    // Half up also below zero: 2.5 becomes 3 and -2.5 becomes -2. Doubles return before the
    // rounded value is used.
    const double r = std::floor(v + 0.5);
    if (type == "double") return v;
    if (type == "int32") return static_cast<std::int32_t>(static_cast<std::int64_t>(r));
    // The detour over a 64-bit integer makes the wrap well defined: -2 becomes 65534. Converting a
    // negative double straight to an unsigned type is undefined in C++.
    if (type == "uint16") return static_cast<std::uint16_t>(static_cast<std::int64_t>(r));
    if (type == "uint8") return static_cast<std::uint8_t>(static_cast<std::int64_t>(r));
    // A maximum of 255 does not fit a signed byte and comes back as -1, which
    // SignedByteIdentityReadsBackMinusOneAtItsMaximum checks on the record itself.
    if (type == "int8") return static_cast<std::int8_t>(static_cast<std::int64_t>(r));
    // A type name that is not handled must fail the test, or the returned 0 could match by chance.
    ADD_FAILURE() << "type " << type;
    return 0;
}

// The form in which op 7 writes numbers: ten significant digits and a capital E. Used for expected
// output only.
std::string g10(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10G", v);
    return buf;
}
// Seventeen significant digits restore any double exactly. The limit tests need that, because ten
// digits would print a limit and its nearest neighbour as the same number.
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
    // A missing item gives a readable text instead of an exception, so the comparison in the
    // caller fails and shows what happened.
    const auto it = items.find("pelvane." + r.name);
    return it == items.end() ? "(no line)" : it->second;
}

// Every block defaulted (the melting-layer block through "MLHGT") and in
// use (method 232).
std::unique_ptr<polclass_setup> defaulted(lim_kernel_fn kernel) {
    // One prepared record per kernel, made on the first call. The tests ask for a new record for
    // each of the 768 rows in each band, and running the defaults every time would repeat the same
    // work.
    static std::map<lim_kernel_fn, std::unique_ptr<polclass_setup>> made;
    auto& proto = made[kernel];
    // A reference to the map's slot: it is null on the first call for a kernel, and filling it
    // here stores the prototype for later calls.
    if (!proto) {
        proto = cleared();
        EXPECT_EQ(run(kernel, "pelvane", proto.get(), LIM_SET_DEFAULT), MESSAGE_SUCCESS);
        EXPECT_EQ(run(kernel, "MLHGT", proto.get(), LIM_SET_DEFAULT), MESSAGE_SUCCESS);
        proto->usClassificationMethods = 232;
        proto->bRunQuality = 1;
    }
    // A copy: every op on it sets the links of its blocks to the copy.
    auto rec = cleared();
    std::memcpy(rec.get(), proto.get(), sizeof *rec);
    return rec;
}

// The value of the item the row names, straight from the record.
double field(const polclass_setup& s, const Row& r) {
    // Reads the record without going through op 7, so that a value can be judged independently of
    // how the kernel writes it. The name is matched against one pattern after the other.
    const std::string& n = r.name;
    if (n == "bRunQuality") return s.bRunQuality;
    if (n == "usClassificationMethods") return s.usClassificationMethods;
    int a = 0, b = 0, c = 0;
    if (std::sscanf(n.c_str(), "Quality.iAux[%d]", &a) == 1) return s.Quality.iAux[a];
    if (n == "Quality.OtherInputs[0].dParams[0]") return s.Quality.OtherInputs[0].dParams[0];
    const std::pair<const char*, const fuzzy_method_setup*> blocks[] = {
        {"Preclassifier.", &s.Preclassifier},
        {"MeteoClassifiers.", &s.MeteoClassifiers},
        {"PrecipClassifier.", &s.PrecipClassifier},
        {"CellClassifier.", &s.CellClassifier},
        {"MeltClassifier.", &s.MeltClassifier}};
    // The prefixes include the dot, so what remains begins with the member's name.
    for (const auto& [prefix, f] : blocks) {
        if (!n.starts_with(prefix)) continue;
        const char* rest = n.c_str() + std::strlen(prefix);
        int i = 0;
        if (std::strcmp(rest, "iClassifierID") == 0) return f->iClassifierID;
        if (std::strcmp(rest, "uiMaxNonMeteo") == 0) return f->uiMaxNonMeteo;
        if (std::strcmp(rest, "uiNonMeteoID") == 0) return f->uiNonMeteoID;
        if (std::sscanf(rest, "dMinRS[%d]", &i) == 1) return f->dMinRS[i];
        if (std::sscanf(rest, "iAux[%d]", &i) == 1) return f->iAux[i];
        if (std::sscanf(rest, "OtherInputs[%d].iParams[0]", &i) == 1) return f->OtherInputs[i].iParams[0];
        // sscanf returns the number of conversions made, so the full count is what tells the
        // patterns apart. A dP name matches this one only as far as the input index, returns 1,
        // and falls through to the pattern with four numbers.
        if (std::sscanf(rest, "MBFinputs[%d].dMBF[%d][%d]", &i, &a, &b) == 3)
            return f->MBFinputs[i].dMBF[a][b];
        if (std::sscanf(rest, "MBFinputs[%d].dP[%d][%d][%d]", &i, &a, &b, &c) == 4)
            return f->MBFinputs[i].dP[a][b][c];
    }
    // Reached when the table has an item that no pattern covers; the failure names it, and the 0
    // is only there to return something.
    ADD_FAILURE() << "no field for " << n;
    return 0;
}

// Pins the size of the table, 768 rows in all, so that the other tests cannot pass merely because
// rows are missing.
TEST(KernelItems, TheTableHasEveryItemOfItsBlocks) {
    std::map<std::string, int> per_block;
    for (const Row& r : rows()) ++per_block[r.block()];
    EXPECT_EQ(per_block[""], 6);
    EXPECT_EQ(per_block["Quality"], 4);
    EXPECT_EQ(per_block["Preclassifier"], 80);
    EXPECT_EQ(per_block["PrecipClassifier"], 125);
    EXPECT_EQ(per_block["CellClassifier"], 3);
    EXPECT_EQ(per_block["MeteoClassifiers"], 275);
    EXPECT_EQ(per_block["MeltClassifier"], 275);
    int differ = 0, zero = 0;
    for (const Row& r : rows()) {
        // Compares the C-band and S-band columns as text, so a default spelt in two ways would
        // count as a difference too.
        differ += r.def[0] != r.def[1];
        zero += r.forced_zero();
    }
    EXPECT_EQ(differ, 333);
    // Three parameters times the four altitude classes 2 to 5 make 12, and the one class 2 of the
    // melting-layer block adds 3.
    EXPECT_EQ(zero, 15);
}

// Ops 0, 1 and 2, each written back by op 7. Blocks are run on their own
// (op 0 on the top names reaches the preclassifier alone), under the
// prefix the top path gives them.
TEST(KernelItems, MinimaMaximaAndDefaultsAreWrittenBack) {
    for (int b = 0; b < 2; ++b) {
        const Band& band = kBands[b];
        for (int op : {LIM_SET_MIN, LIM_SET_MAX, LIM_SET_DEFAULT}) {
            // Block name, then item name, to the text written by op 7. A block is run when its
            // first row comes up; later rows of the same block skip the run, so each op is applied
            // once per block.
            std::map<std::string, std::map<std::string, std::string>> typed_by_block;
            auto rec = cleared();
            for (const Row& r : rows()) {
                const std::string block = r.block();
                if (typed_by_block.count(block)) continue;
                std::string text;
                if (block.empty()) {
                    // For the items directly below the top name the whole record is run. The text
                    // may hold other blocks' items as well, but only rows with an empty block name
                    // are looked up in it.
                    run(band.kernel, "pelvane", rec.get(), op);
                    run(band.kernel, "pelvane", rec.get(), LIM_TYPEOUT_ALL, &text);
                } else {
                    void* member = nullptr;
                    if (block == "Quality") member = &rec->Quality;
                    if (block == "Preclassifier") member = &rec->Preclassifier;
                    if (block == "PrecipClassifier") member = &rec->PrecipClassifier;
                    if (block == "CellClassifier") member = &rec->CellClassifier;
                    if (block == "MeteoClassifiers") member = &rec->MeteoClassifiers;
                    if (block == "MeltClassifier") member = &rec->MeltClassifier;
                    // With this prefix the directly run block writes the same full names as a run
                    // from the top, which is what the lookup below relies on.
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
                // Text items have no limits: ops 0 and 1 both have to leave them empty, and the
                // default is compared with the table's cell including its quotes.
                if (r.text()) {
                    EXPECT_EQ(it->second, op == LIM_SET_DEFAULT ? r.def[b] : "\"\"");
                    continue;
                }
                double v = op == LIM_SET_MIN ? r.lo : op == LIM_SET_MAX ? r.hi : std::stod(r.def[b]);
                // Comes after the choice of v because it overrides all three ops: whatever was
                // stored, these items end at 0.
                if (r.forced_zero()) v = 0;
                // The expected number takes the same two steps as a real one: first narrowed to
                // the field's type, then printed with ten digits. An int8 maximum of 255 is thus
                // expected as "-1".
                EXPECT_EQ(it->second, g10(stored(r.type, v)));
            }
        }
    }
}

TEST(KernelItemLimits, StrictReadsTakeTheLimitsAndRefuseWhatLiesPast) {
    for (int b = 0; b < 2; ++b) {
        const Band& band = kBands[b];
        for (const Row& r : rows()) {
            SCOPED_TRACE(std::string(band.name) + " " + r.name);
            // A fresh copy for each row, so that an item left at its limit cannot influence the
            // check of the next one.
            auto rec = defaulted(band.kernel);
            const std::string name = "pelvane." + r.name + " = ";
            if (r.text()) {
                // Text has no range to test. Instead a strict read must take it and a change
                // request must be refused, with the earlier text still in place afterwards.
                EXPECT_EQ(read(band.kernel, "pelvane", rec.get(), LIM_READ_STRICT, name + "\"x y\"\n"),
                          MESSAGE_SUCCESS);
                EXPECT_EQ(typed(band.kernel, rec.get(), r), "\"x y\"");
                EXPECT_EQ(plain(read(band.kernel, "pelvane", rec.get(), LIM_CHANGE, name + "\"z\"\n")),
                          kCannotModify);
                EXPECT_EQ(typed(band.kernel, rec.get(), r), "\"x y\"");
                continue;
            }
            const bool integral = r.type != "double";
            // The closest value outside the limit: one less for integers, the neighbouring double
            // otherwise. This catches a comparison that is off by the smallest possible amount.
            const double below = integral ? r.lo - 1 : std::nextafter(r.lo, -INFINITY);
            const double above = integral ? r.hi + 1 : std::nextafter(r.hi, INFINITY);
            // The steps run in order on one record, and "holds" is the value expected after each.
            // With limits 0 and 1: 0 is taken, -1 is refused and leaves 0, a change request to 1
            // is taken, 2 is refused and leaves 1.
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
                // For a forced item the read still reports success or out of range as usual, but
                // the field is 0 after each step.
                EXPECT_EQ(field(*rec, r), r.forced_zero() ? 0 : stored(r.type, s.holds)) << g17(s.v);
            }
        }
    }
}

TEST(KernelItemRepairs, RepairPutsBackTheDefault) {
    for (int b = 0; b < 2; ++b) {
        const Band& band = kBands[b];
        for (const Row& r : rows()) {
            // Text items have no limits that a value could break, so there is nothing to repair.
            if (r.text()) continue;
            SCOPED_TRACE(std::string(band.name) + " " + r.name);
            auto rec = defaulted(band.kernel);
            // A lenient read takes any number; unsigned fields wrap below 0.
            const std::string line = "pelvane." + r.name + " = " + g17(r.lo - 1) + "\n";
            ASSERT_EQ(read(band.kernel, "pelvane", rec.get(), LIM_READ, line), MESSAGE_SUCCESS);
            ASSERT_EQ(run(band.kernel, "pelvane", rec.get(), LIM_REPAIR), MESSAGE_SUCCESS);
            // Items with the limits 0 and 1 are repaired to 1 whatever the table gives as their
            // default; all others go back to the default of the band. The forced items end at 0
            // after either.
            double expect = r.lo == 0 && r.hi == 1 ? 1 : std::stod(r.def[b]);
            if (r.forced_zero()) expect = 0;
            EXPECT_EQ(field(*rec, r), stored(r.type, expect));
        }
    }
}

// Edge cases of single items.
TEST(KernelItems, SignedByteIdentityReadsBackMinusOneAtItsMaximum) {
    // Op 1 stores 255 into a signed byte, which then reads as -1. The test op must accept that, so
    // its range starts at -1, and -2 is the first value reported.
    auto rec = cleared();
    run(polclass_kernel_C, "pelvane", rec.get(), LIM_SET_MAX);
    EXPECT_EQ(rec->Preclassifier.iClassifierID, -1);
    std::string text;
    run(polclass_kernel_C, "pelvane", rec.get(), LIM_TEST, &text);
    EXPECT_EQ(text, "");
    rec->Preclassifier.iClassifierID = -2;
    EXPECT_EQ(plain(run(polclass_kernel_C, "pelvane", rec.get(), LIM_TEST, &text)), kOutOfRange);
    EXPECT_EQ(text, "pelvane.Preclassifier.iClassifierID = -2  (range -1 to 255)\n");
}

// Four values put straight into the record, past any check on reading, then one repair over all of
// them. The same 1.005 is used twice to show that the limits belong to the single item: class 2
// keeps it, class 1 does not.
TEST(KernelItems, RepairsKeepWhatTheirOwnLimitsAllow) {
    auto rec = defaulted(polclass_kernel_C);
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
    // Searched for rather than compared with the whole report, since the other repaired items are
    // reported as well.
    EXPECT_NE(report.find("pelvane.PrecipClassifier.MBFinputs[1].dMBF[4][2] changed from 400 to 0\n"),
              std::string::npos);
}

TEST(KernelItems, NumbersAreWrittenWithTenDigits) {
    auto rec = defaulted(polclass_kernel_C);
    // Both lines go through one strict read, so the two items are set by a single call.
    const std::string text = "pelvane.Preclassifier.MBFinputs[1].dP[2][0][2] = 6.993e-06\n"
                             "pelvane.Preclassifier.MBFinputs[3].dMBF[2][0] = 10800\n";
    ASSERT_EQ(read(polclass_kernel_C, "pelvane", rec.get(), LIM_READ_STRICT, text), MESSAGE_SUCCESS);
    std::string out;
    run(polclass_kernel_C, "pelvane", rec.get(), LIM_TYPEOUT_ALL, &out);
    const auto items = item_lines(out);
    // %G changes to an exponent once the decimal exponent is below -4. 6.993e-06 has -6 and is
    // written with one; 0.000357 has -4 and is still written out.
    EXPECT_EQ(items.at("pelvane.Preclassifier.MBFinputs[1].dP[2][0][2]"), "6.993E-06");
    EXPECT_EQ(items.at("pelvane.Preclassifier.MBFinputs[1].dP[2][2][2]"), "0.000357");
    EXPECT_EQ(items.at("pelvane.Preclassifier.MBFinputs[3].dMBF[2][0]"), "10800");
    EXPECT_EQ(items.at("pelvane.Quality.OtherInputs[0].dParams[0]"), "0");
    EXPECT_EQ(items.at("pelvane.sVersion"), "\"10.1\"");
    // Three cell classifier items, whatever else the block holds.
    int cell = 0;
    for (const auto& [name, value] : items) cell += name.starts_with("pelvane.CellClassifier.");
    EXPECT_EQ(cell, 3);
}

TEST(KernelItems, IntegersAreReadRoundedHalfUp) {
    auto rec = defaulted(polclass_kernel_C);
    const std::string line = "pelvane.MeteoClassifiers.uiNonMeteoID = ";
    // floor(2.5 + 0.5) gives 3. The refused 6.5 after it must leave that 3 in the field.
    ASSERT_EQ(read(polclass_kernel_C, "pelvane", rec.get(), LIM_READ_STRICT, line + "2.5\n"),
              MESSAGE_SUCCESS);
    EXPECT_EQ(rec->MeteoClassifiers.uiNonMeteoID, 3);
    EXPECT_EQ(plain(read(polclass_kernel_C, "pelvane", rec.get(), LIM_READ_STRICT, line + "6.5\n")),
              kOutOfRange);
    EXPECT_EQ(rec->MeteoClassifiers.uiNonMeteoID, 3);
    // The lenient read does not look at the limits, so the negative number gets as far as the
    // unsigned field: -2.5 rounds to -2, and 65536 - 2 is 65534.
    ASSERT_EQ(read(polclass_kernel_C, "pelvane", rec.get(), LIM_READ, line + "-2.5\n"), MESSAGE_SUCCESS);
    EXPECT_EQ(rec->MeteoClassifiers.uiNonMeteoID, 65534) << "floor(-2.5 + 0.5), kept in 16 bits";
}

TEST(KernelItems, OpsSixAndSevenWithoutAStreamWriteNothing) {
    auto rec = defaulted(polclass_kernel_S);
    // Only the return code is looked at: having no stream to write to must not count as a failure
    // for either op.
    for (int op : {LIM_TYPEOUT, LIM_TYPEOUT_ALL})
        EXPECT_EQ(direct(polclass_kernel_S, "pelvane", rec.get(), op, "pelvane", nullptr), MESSAGE_SUCCESS);
}

} // namespace
