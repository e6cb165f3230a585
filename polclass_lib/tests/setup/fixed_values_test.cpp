// The fixed values that every op writes into the blocks it visits, against
// a table of this test, and the single-precision constants against
// Python's struct.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/polclass_test_support.hpp"
#include "zarn/test/support.hpp"

namespace {

using namespace polclasstest;

// Expected fixed values of one fuzzy_method_setup block, compared field by field in expect_block.
// Sentinels mark fields that are items with limits of their own, so a value the op stored there is
// not mistaken for a fixed one.
struct BlockCase {
    const char* name;
    // Byte distance of the block from the start of polclass_setup. The tests add it to the
    // record's address, so one loop can visit all five blocks without naming the members.
    std::size_t offset;
    std::array<int, 4> categories;
    std::array<int, 4> first_tasks;
    int id; // 100: an item
    int slot, first_bit, bits, output, inputs, derived, mbf, classes, assign;
    int rule, assign_fn, extra, task_type, gate;
    bool gate_lowest;             // the threshold is the lowest 16-bit reflectivity, else 2.5
    int max_non_meteo, non_meteo; // -1: an item
    // The length counts as much as the contents: entries past the end must still hold the junk.
    // The preclassifier lists 4 codes, so usClassCodes[4] to [7] are expected untouched; its 10
    // weights leave dRuleWeights[10] and [11] untouched.
    std::vector<int> codes;
    std::vector<double> weights;
    std::array<int, 3> aux;
};

// Built once and handed out by reference. The order matters: the op 0 test takes blocks()[0] as
// the preclassifier and treats the rest, from begin() + 1 on, as blocks that must stay clear.
const std::vector<BlockCase>& blocks() {
    static const std::vector<BlockCase> b = {
        {"Preclassifier",
         offsetof(polclass_setup, Preclassifier),
         {0, 1, 2, 3},
         {89, 178, 193, 197},
         100,
         1,
         3,
         3,
         56,
         5,
         2,
         5,
         3,
         4,
         20,
         30,
         32,
         9,
         9,
         true,
         -1,
         -1,
         {0, 1, 2, 3},
         {1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
         {9, 99, 99}},
        {"MeteoClassifiers",
         offsetof(polclass_setup, MeteoClassifiers),
         {0, 4, 5, 6},
         {89, 198, 238, 248},
         0,
         0,
         0,
         3,
         56,
         5,
         0,
         5,
         6,
         6,
         21,
         31,
         0,
         9,
         143,
         false,
         1,
         -1,
         {1, 2, 3, 4, 5, 6},
         {1, 1, 0.5, 0.25, 0.25, 1, 0.333, 0.2333, 0.1, 0.333},
         {9, 99, 99}},
        {"PrecipClassifier",
         offsetof(polclass_setup, PrecipClassifier),
         {0, 7, 8, 9},
         {89, 250, 270, 274},
         1,
         1,
         3,
         3,
         56,
         5,
         0,
         5,
         4,
         5,
         20,
         30,
         0,
         9,
         143,
         false,
         0,
         -1,
         {0, 5, 6, 7, 4},
         {1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
         {9, 99, 99}},
        {"CellClassifier",
         offsetof(polclass_setup, CellClassifier),
         {0, 10, 11, 12},
         {89, 276, 280, 282},
         2,
         2,
         6,
         2,
         56,
         2,
         0,
         2,
         2,
         3,
         22,
         30,
         0,
         9,
         143,
         false,
         1,
         0,
         {0, 1, 2},
         {1, 0, 0, 1},
         {9, 280, 99}},
        {"MeltClassifier",
         offsetof(polclass_setup, MeltClassifier),
         {0, 13, 14, 15},
         {89, 283, 323, 333},
         3,
         3,
         8,
         2,
         56,
         5,
         0,
         5,
         6,
         3,
         21,
         34,
         0,
         9,
         143,
         false,
         1,
         -1,
         {1, 3, 2},
         {1, 1, 0.5, 0.25, 0.25, 1, 0.333, 0.2333, 0.1, 0.333},
         {9, 99, 99}},
    };
    return b;
}

// Expected fixed values of one element of MBFinputs, found by block name and index. The rows of a
// block in kInputs must match its "inputs" count in blocks(); an input without a row is checked
// for its links only, not for its codes.
struct InputCase {
    const char* block;
    int index;
    // Compared in the order uiInputIndex, uiInputType, uiMoreInputs[0], uiMoreInputs[1]. {108, 20}
    // therefore says that both uiMoreInputs keep the junk.
    std::array<int, 4> codes;                            // 0: not written
    // Here 0 is a real expected value, so -1 has to be the mark for "not written". Input 0 of the
    // preclassifier must have its sides and orders overwritten with 0, while input 2 must keep the
    // junk in both.
    int group, function, variant, params, sides, orders; // -1: not written
};
const InputCase kInputs[] = {
    {"Preclassifier", 0, {9, 9}, 2, 10, 0, 4, 0, 0},
    {"Preclassifier", 1, {101, 12, 9}, 2, 11, 0, 6, 4, 4},
    {"Preclassifier", 2, {108, 20}, 2, 10, 0, 4, -1, -1},
    {"Preclassifier", 3, {113, 24}, 2, 10, 0, 4, -1, -1},
    {"Preclassifier", 4, {98, 9}, 2, 10, 0, 4, -1, -1},
    {"MeteoClassifiers", 0, {9, 9}, 1, 12, 0, 3, -1, -1},
    {"MeteoClassifiers", 1, {121, 121, 128, 127}, 1, 14, 0, 6, -1, -1},
    {"MeteoClassifiers", 2, {101, 12, 9}, 2, 13, 0, 5, 3, 6},
    {"MeteoClassifiers", 3, {15, 15, 9}, 2, 13, 0, 5, 3, 6},
    {"MeteoClassifiers", 4, {108, 20}, 1, 12, 0, 3, -1, -1},
    {"PrecipClassifier", 0, {9, 9}, 2, 10, 0, 4, 0, 0},
    {"PrecipClassifier", 1, {101, 12, 9}, 2, 11, 0, 6, 4, 4},
    {"PrecipClassifier", 2, {108, 20}, 2, 10, 0, 4, -1, -1},
    {"PrecipClassifier", 3, {113, 24}, 2, 10, 0, 4, -1, -1},
    {"PrecipClassifier", 4, {98, 9}, 2, 10, 0, 4, -1, -1},
    {"CellClassifier", 0, {9, 9, 123}, 2, 15, 1, 8, 0, 0},
    {"CellClassifier", 1, {108, 20, 9}, 2, 15, 1, 8, -1, -1},
    {"MeltClassifier", 0, {9, 9}, 1, 12, 0, 3, -1, -1},
    {"MeltClassifier", 1, {155, 155}, 1, 12, 0, 3, -1, -1},
    {"MeltClassifier", 2, {101, 12, 9}, 2, 13, 0, 5, 3, 6},
    {"MeltClassifier", 3, {15, 15, 9}, 2, 13, 0, 5, 3, 6},
    {"MeltClassifier", 4, {108, 20}, 1, 12, 0, 3, -1, -1},
};

// Returned as a float so that comparisons with the float members are exact. The double -327.67 is
// a different number from the single-precision one, which widens to -327.6700134277344.
float lowest() {
    return -327.67f;
}

// What a block holds of its fixed values; "junk" is what the test put into
// the members that are not written.
void expect_block(const BlockCase& c, const fuzzy_method_setup& f, int junk) {
    // The name is the only hint to the block in a failure message, as the comparisons below are
    // the same for all five.
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.usCathegories[i], c.categories[i]);
        EXPECT_EQ(f.uiFirstTaskSlots[i], c.first_tasks[i]);
    }
    // For the preclassifier the identity is an item, so its value depends on the op and cannot be
    // compared with a constant.
    if (c.id != 100) {
        EXPECT_EQ(f.iClassifierID, c.id);
    }
    EXPECT_EQ(f.usResultGroup, c.slot);
    EXPECT_EQ(f.usResultFirstBit, c.first_bit);
    EXPECT_EQ(f.usResultBits, c.bits);
    EXPECT_EQ(f.uiResultType, c.output);
    EXPECT_EQ(f.usNrInputs, c.inputs);
    EXPECT_EQ(f.usNrOtherInputs, c.derived);
    EXPECT_EQ(f.usNrMBFinputs, c.mbf);
    EXPECT_EQ(f.usNrClasses, c.classes);
    EXPECT_EQ(f.usNrClassCodes, c.assign);
    EXPECT_EQ(f.usRuleFunction, c.rule);
    EXPECT_EQ(f.usAssignFunction, c.assign_fn);
    EXPECT_EQ(f.usPreferenceFunction, c.extra);
    EXPECT_EQ(f.uiReferenceType, c.task_type);
    EXPECT_EQ(f.fLowestValue, lowest());
    EXPECT_EQ(f.uiGateInput, c.gate);
    EXPECT_EQ(f.fGateThreshold, c.gate_lowest ? lowest() : 2.5f);
    if (c.max_non_meteo >= 0) {
        EXPECT_EQ(f.uiMaxNonMeteo, c.max_non_meteo);
    }
    if (c.non_meteo >= 0) {
        EXPECT_EQ(f.uiNonMeteoID, c.non_meteo);
    }
    // Checks both directions at once: listed codes must be written and the entries behind them
    // must not be. With a junk of 0 the second half can only show that nothing but 0 was put
    // there.
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(f.usClassCodes[i], i < c.codes.size() ? c.codes[i] : junk) << "class code " << i;
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(f.dRuleWeights[i], i < c.weights.size() ? c.weights[i] : junk) << "weight " << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.iAux[i], c.aux[i]);
    // Goes over all 8 inputs, not just those in use, so that a link set beyond usNrInputs is
    // noticed. The links must point into this very block: pMother at f, and pClassParams[k] at
    // dMBF[0][k] of the same input. The cell classifier has 2 inputs and 2 classes, so its inputs
    // 0 and 1 have two class links each and everything else is null.
    for (int i = 0; i < 8; ++i) {
        const mbf_input_setup& in = f.MBFinputs[i];
        const bool linked = i < c.inputs;
        EXPECT_EQ(in.pMother, linked ? &f : nullptr) << i;
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(in.pClassParams[k], linked && k < c.classes ? &in.dMBF[0][k] : nullptr)
                << i << "," << k;
    }
}

// Walks the whole of kInputs and picks the rows of one block. Names are compared by content, since
// equal string literals need not share an address.
void expect_inputs(const char* block, const fuzzy_method_setup& f, int junk) {
    for (const InputCase& c : kInputs) {
        if (std::strcmp(c.block, block) != 0) continue;
        SCOPED_TRACE(std::string(block) + " input " + std::to_string(c.index));
        const mbf_input_setup& in = f.MBFinputs[c.index];
        // Gathers the four codes from their separate members so that one loop can apply the rule
        // that 0 in the table stands for junk.
        const std::uint16_t codes[4] = {in.uiInputIndex, in.uiInputType, in.uiMoreInputs[0],
                                        in.uiMoreInputs[1]};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(codes[i], c.codes[i] != 0 ? c.codes[i] : junk) << i;
        // Both published members are expected to be 99 for each listed input, which is why the
        // table has no column for them.
        EXPECT_EQ(in.uiPublishedClass, 99);
        EXPECT_EQ(in.uiPublishedIndex, 99);
        EXPECT_EQ(in.ucMBFGroup, c.group);
        EXPECT_EQ(in.usFunction, c.function);
        EXPECT_EQ(in.ucMBFVariant, c.variant);
        EXPECT_EQ(in.usNrMBFparams, c.params);
        EXPECT_EQ(in.uiNrSides, c.sides >= 0 ? c.sides : junk);
        EXPECT_EQ(in.uiNrOrders, c.orders >= 0 ? c.orders : junk);
    }
}

// A record whose every fixed member that is not written holds junk.
std::unique_ptr<polclass_setup> junk_record(int junk) {
    // Starts from a cleared record and seeds only the members that some block leaves unwritten.
    // The link pointers stay as cleared() gives them, because expect_block wants null where no
    // link is set.
    auto rec = cleared();
    for (const BlockCase& c : blocks()) {
        auto* f = reinterpret_cast<fuzzy_method_setup*>(reinterpret_cast<std::byte*>(rec.get()) + c.offset);
        // The junk has to fit into a byte. 77 does; 300 would be stored as 44 here and then fail
        // against the int that expect_block compares with.
        for (auto& v : f->usClassCodes) v = static_cast<std::uint8_t>(junk);
        for (auto& v : f->dRuleWeights) v = junk;
        for (auto& in : f->MBFinputs) {
            // All 8 inputs are seeded, also in the members that a given row expects to be written,
            // so a value that is merely left over cannot pass for a written one.
            in.uiInputIndex = in.uiInputType = in.uiMoreInputs[0] = in.uiMoreInputs[1] =
                static_cast<std::uint16_t>(junk);
            in.uiNrSides = in.uiNrOrders = static_cast<std::uint16_t>(junk);
        }
    }
    return rec;
}

// Runs each op on each block directly, in both bands, and expects the same fixed values whatever
// the op is meant to do with the items. The -1 at the end of the list is an op number outside 0 to
// 12, and it too must succeed and write them.
TEST(KernelFixedValues, EveryOpWritesThemIntoTheBlockItVisits) {
    for (const Band& band : kBands) {
        for (int op : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1}) {
            // A new record for each op: otherwise the fixed values left by the previous op would
            // satisfy the checks even if this op wrote nothing.
            auto rec = junk_record(77);
            for (const BlockCase& c : blocks()) {
                SCOPED_TRACE(std::string(band.name) + " op " + std::to_string(op));
                auto* f =
                    reinterpret_cast<fuzzy_method_setup*>(reinterpret_cast<std::byte*>(rec.get()) + c.offset);
                const std::string prefix = std::string("pelvane.") + c.name;
                // Op 3 finds the junk out of range; every other op succeeds.
                const message_code rc = direct(band.kernel, c.name, f, op, prefix.c_str(), nullptr);
                // Only the return code is let off for op 3. The checks of the block below still
                // apply, so the fixed values must be in place even when the op reports items out
                // of range.
                if (op != LIM_TEST) {
                    ASSERT_EQ(rc, MESSAGE_SUCCESS);
                }
                expect_block(c, *f, 77);
                expect_inputs(c.name, *f, 77);
            }
            // The quality block and the derived inputs.
            ASSERT_EQ(direct(band.kernel, "Quality", &rec->Quality, op, "pelvane.Quality", nullptr),
                      MESSAGE_SUCCESS);
            EXPECT_EQ(rec->Quality.usNrOtherInputs, 1);
            // The type column is compared with both uiInputIndex and uiInputType. The result
            // column agrees with kInputs: 98 and 113 are also the first codes of the
            // preclassifier's inputs 4 and 3. The members named "in" are references into rec, so
            // the table is only valid while this record lives.
            const struct {
                const other_input_setup& in;
                int type, result, function, ints, doubles;
            } derived[] = {{rec->Quality.OtherInputs[0], 12, 101, 42, 0, 1},
                           {rec->Preclassifier.OtherInputs[0], 9, 98, 41, 1, 1},
                           {rec->Preclassifier.OtherInputs[1], 24, 113, 41, 1, 1}};
            for (const auto& d : derived) {
                EXPECT_EQ(d.in.uiInputIndex, d.type);
                EXPECT_EQ(d.in.uiInputType, d.type);
                EXPECT_EQ(d.in.uiResultIndex, d.result);
                EXPECT_EQ(d.in.usFunction, d.function);
                EXPECT_EQ(d.in.usNrIparams, d.ints);
                EXPECT_EQ(d.in.usNrDparams, d.doubles);
            }
            // Exact doubles, not rounded decimals: a single-precision limit widened to double with
            // a small step added in double. SinglePrecisionConstantsMatchPythonStruct derives the
            // same two numbers independently.
            EXPECT_EQ(rec->Preclassifier.OtherInputs[0].dParams[0], -327.66601342773436);
            EXPECT_EQ(rec->Preclassifier.OtherInputs[1].dParams[0], -359.9885068359375);
        }
    }
}

// Op 0 started from the top name must stop after the preclassifier. Other tests rely on knowing
// this and run the remaining blocks through direct() when they want minima.
TEST(KernelFixedValues, OpZeroOnTheTopNamesReachesThePreclassifierAlone) {
    auto rec = cleared();
    ASSERT_EQ(run(polclass_kernel_C, "pelvane", rec.get(), LIM_SET_MIN), MESSAGE_SUCCESS);
    // The record was not seeded here, so members that are not written are expected to be 0.
    expect_block(blocks()[0], rec->Preclassifier, 0);
    EXPECT_EQ(rec->pQuality, nullptr);
    // A second cleared record serves as the reference. Comparing the raw bytes of each block
    // covers its links and unlisted members too, not just those the tables know.
    const auto zero = cleared();
    for (const BlockCase& c : std::vector<BlockCase>(blocks().begin() + 1, blocks().end()))
        EXPECT_EQ(std::memcmp(reinterpret_cast<std::byte*>(rec.get()) + c.offset,
                              reinterpret_cast<std::byte*>(zero.get()) + c.offset,
                              sizeof(fuzzy_method_setup)),
                  0)
            << c.name;
    // A visit to the quality block would have set this count to 1, as the test of every op shows.
    EXPECT_EQ(rec->Quality.usNrOtherInputs, 0);
}

// Checks matrix entries that follow from a rule rather than from an item's limits. Op 1 is used
// because the maxima it stores would show wherever a fixed entry was not written after them or was
// left out.
TEST(KernelFixedValues, MatrixEntriesOfTheFixedRules) {
    for (const Band& band : kBands) {
        SCOPED_TRACE(band.name);
        auto rec = cleared();
        ASSERT_EQ(run(band.kernel, "pelvane", rec.get(), LIM_SET_MAX), MESSAGE_SUCCESS);
        // The matrices hold doubles, but the constants come from single precision. Widening the
        // float gives the exact value to compare with; writing -327.67 as a double would not.
        const double L = static_cast<double>(-327.67f), H = static_cast<double>(327.66f);
        // Neutral polynomials.
        for (const mbf_input_setup* in :
             {&rec->Preclassifier.MBFinputs[2], &rec->PrecipClassifier.MBFinputs[4],
              &rec->CellClassifier.MBFinputs[1]}) {
            // Coefficient 0 is 1 and the others are 0, so the polynomial has the value 1 for any
            // input. Side 0 is checked over all six coefficients; of the further sides only
            // coefficient 0 is, plus coefficient 1 of side 1.
            for (int c = 0; c < 8; ++c) {
                EXPECT_EQ(in->dP[c][0][0], 1);
                for (int o = 1; o < 6; ++o) EXPECT_EQ(in->dP[c][0][o], 0);
                for (int s = 1; s < 8; ++s) EXPECT_EQ(in->dP[c][s][0], 1);
                EXPECT_EQ(in->dP[c][1][1], 0);
            }
        }
        // The two blocks share the rules for inputs 2 and 3, in line with their equal rows in
        // kInputs: 3 sides and 6 orders, which are the bounds of the loops over k and o.
        for (const fuzzy_method_setup* b : {&rec->MeteoClassifiers, &rec->MeltClassifier}) {
            const mbf_input_setup& zdr = b->MBFinputs[2];
            EXPECT_EQ(zdr.dMBF[3][2], 0);
            EXPECT_EQ(zdr.dMBF[4][2], H);
            // One pair per side, expected in coefficients 4 and 5 after four zeros. Only the upper
            // pairs depend on the band: 0.1 to 1 and 1 to 10 in C-band, 0.1 to 2 and 2 to 30 in
            // S-band, so the last one begins where the second ends.
            const double snow[3][2] = {{-0.5, 0.5},
                                       {0.1, band.kernel == polclass_kernel_S ? 2.0 : 1.0},
                                       {band.kernel == polclass_kernel_S ? 2.0 : 1.0,
                                        band.kernel == polclass_kernel_S ? 30.0 : 10.0}};
            for (int k = 0; k < 3; ++k) {
                for (int o = 0; o < 4; ++o) EXPECT_EQ(zdr.dP[2][k][o], 0);
                EXPECT_EQ(zdr.dP[2][k][4], snow[k][0]) << k;
                EXPECT_EQ(zdr.dP[2][k][5], snow[k][1]) << k;
            }
            const mbf_input_setup& kdp = b->MBFinputs[3];
            EXPECT_EQ(kdp.dMBF[3][1], 25);
            EXPECT_EQ(kdp.dMBF[3][4], 57.5);
            EXPECT_EQ(kdp.dMBF[4][1], 15);
            EXPECT_EQ(kdp.dMBF[4][2], H);
            EXPECT_EQ(kdp.dMBF[4][4], 12.5);
            // For these classes the pair in coefficients 4 and 5 spans the whole range from L to H
            // on each of the three sides.
            for (int c : {1, 2, 4})
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(kdp.dP[c][k][4], L);
                    EXPECT_EQ(kdp.dP[c][k][5], H);
                }
        }
        const mbf_input_setup& rho = rec->CellClassifier.MBFinputs[1];
        // The eight parameters of class 1 in ascending order of p; class 0 has 0 in all of them.
        // Eight is also the parameter count that kInputs gives for the inputs of this block.
        const double corners[8] = {0.6, 0.8, 0.85, 0.9, 5, 15, 60, 80};
        for (int p = 0; p < 8; ++p) {
            EXPECT_EQ(rho.dMBF[p][0], 0);
            EXPECT_EQ(rho.dMBF[p][1], corners[p]);
        }
        // Parameters 3 to 5 of the altitude classes 2 on are cleared after
        // op 1 stored their maxima.
        for (int c = 2; c < 6; ++c)
            for (int p = 3; p < 6; ++p) EXPECT_EQ(rec->MeteoClassifiers.MBFinputs[1].dMBF[p][c], 0);
        // The melting-layer block has 3 classes, so class 2 is the only one the same rule reaches
        // there.
        EXPECT_EQ(rec->MeltClassifier.MBFinputs[1].dMBF[3][2], 0);
    }
}

// Guards the literals used above against a slip in rounding by having another implementation
// compute them, then compares the record with the computed values.
TEST(KernelFixedValues, SinglePrecisionConstantsMatchPythonStruct) {
    // Packing as 'f' rounds to single precision and unpacking widens again. repr prints enough
    // digits to restore the same double, so std::stod below may be compared for equality.
    const auto py = zarn::test::python_lines(
        "import struct\n"
        "f = lambda v: struct.unpack('f', struct.pack('f', v))[0]\n"
        "for v in (f(-327.67), f(327.66), f(-327.67) + 0.004, -f(65533 * 360 / 65534) + 0.006):\n"
        "    print(repr(v))\n");
    // Must stop the test when it fails, since py[0] to py[3] are read next.
    ASSERT_EQ(py.size(), 4u);
    EXPECT_EQ(py[0], "-327.6700134277344");
    EXPECT_EQ(py[1], "327.6600036621094");
    EXPECT_EQ(py[2], "-327.66601342773436");
    EXPECT_EQ(py[3], "-359.9885068359375");
    auto rec = cleared();
    // Op 0 on the top name does not get to the quality block, hence the separate call for it on
    // the next line.
    run(polclass_kernel_C, "pelvane", rec.get(), LIM_SET_MIN);
    direct(polclass_kernel_C, "Quality", &rec->Quality, LIM_SET_MIN, "pelvane.Quality", nullptr);
    EXPECT_EQ(rec->Quality.OtherInputs[0].dParams[0], std::stod(py[0]));
    EXPECT_EQ(static_cast<double>(rec->Preclassifier.fLowestValue), std::stod(py[0]));
    EXPECT_EQ(rec->Preclassifier.OtherInputs[0].dParams[0], std::stod(py[2]));
    EXPECT_EQ(rec->Preclassifier.OtherInputs[1].dParams[0], std::stod(py[3]));
    // The same parameter is an item: it held the lowest value after op 0 and must hold 327.66 in
    // single precision after op 1.
    direct(polclass_kernel_C, "Quality", &rec->Quality, LIM_SET_MAX, "pelvane.Quality", nullptr);
    EXPECT_EQ(rec->Quality.OtherInputs[0].dParams[0], std::stod(py[1]));
    direct(polclass_kernel_C, "Preclassifier", &rec->Preclassifier, LIM_SET_MIN, "pelvane.Preclassifier",
           nullptr);
    EXPECT_EQ(rec->Preclassifier.MBFinputs[1].dMBF[4][2], std::stod(py[0]));
}

} // namespace
