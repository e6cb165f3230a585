// The task preparation with the kernels' defaults: registered outputs,
// result fields, task counts and slots, the quality task, the fatal paths
// with their letters and messages, and a repeated preparation.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "../support/engine_test_support.hpp"
#include "message_codes.h"

namespace {

using polclasstest::Instance;
using polclasstest::outputs;

// Runs the preparation for chosen bands, methods and quality settings and reads the outcome from
// the store: the registered outputs, the task tables and the three state letters. Most tests build
// an Instance, edit its setup if needed, and call in.prepare() while standard output is captured;
// two call the engine's registration and preparation functions directly. The message translators
// are erased and set up again before each test and erased after it, so that a registration from
// one test does not carry over into the next.
class Prepare : public ::testing::Test {
protected:
    void SetUp() override {
        erase_message_translators();
        polclass_lib_nls_init();
    }
    void TearDown() override { erase_message_translators(); }
};

// The letters run, conf, input as a text.
std::string letters(const pelv_store& s) {
    // The braces build a string of exactly three characters, so a refused preparation reads as
    // "cUc".
    return {s.cRunState, s.cConfState, s.cInputState};
}

TEST_F(Prepare, RegisteredOutputsByMethodAndQuality) {
    // result is 1 when the preparation must succeed and 0 when it must fail. outputs is compared
    // as a whole vector, so the order of registration counts as well as the set.
    struct Row {
        std::uint32_t band;
        int method, quality, result;
        std::vector<int> outputs;
    };
    // Ten entries, which is exactly the limit POLCLASS_MAX_OUTPUTS. Method 232 adds 148, so with
    // the quality block the closing 56 would be the eleventh and is missing from those rows;
    // without the quality block 101 drops out and 56 fits again.
    const std::vector<int> all = {101, 98, 113, 112, 143, 145, 144, 280, 281, 56};
    const std::vector<Row> rows = {
        {0, 1, 1, 1, {101, 98, 113, 112, 56}},
        {0, 1, 0, 1, {98, 113, 112, 56}},
        {0, 222, 1, 1, all},
        {0, 222, 0, 1, {98, 113, 112, 143, 145, 144, 280, 281, 56}},
        {1, 222, 1, 1, all},
        {1, 222, 0, 1, {98, 113, 112, 143, 145, 144, 280, 281, 56}},
        {1, 1, 1, 1, {101, 98, 113, 112, 56}},
        {1, 1, 0, 1, {98, 113, 112, 56}},
        // Method 232 asks for eleven outputs with the quality block: the
        // melting classifier's assignment is refused and the preparation fails.
        {0, 232, 1, 0, {101, 98, 113, 112, 143, 145, 144, 280, 281, 148}},
        {0, 232, 0, 1, {98, 113, 112, 143, 145, 144, 280, 281, 148, 56}},
        {1, 232, 0, 1, {98, 113, 112, 143, 145, 144, 280, 281, 148, 56}},
        {1, 232, 1, 0, {101, 98, 113, 112, 143, 145, 144, 280, 281, 148}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << "band " << r.band << " method " << r.method << " quality " << r.quality);
        Instance in(r.band, r.method, r.quality);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Only zero or non-zero is compared, because the result is used as a success flag.
        EXPECT_EQ(in.prepare() != 0, r.result != 0);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(outputs(*in.store), r.outputs);
        if (r.result == 0) {
            EXPECT_NE(out.find("PVassignResult results:10 exceed POLCLASS_MAX_OUTPUTS:10. New input ignored. "
                               "Event is unacceptable.\n"),
                      std::string::npos)
                << out;
            EXPECT_EQ(err, "PVassignResult: anomalous output specified (conf failure). Switches OFF\n");
            EXPECT_EQ(letters(*in.store), "cUc");
            // A failed preparation leaves the empty type range that PelvInit writes, lowest 89 and
            // end 0, so no input type appears to be requested.
            EXPECT_EQ(in.store->uiInputTypeEnd, 0);
            EXPECT_EQ(in.store->uiLowestInputType, 89);
        } else {
            EXPECT_EQ(in.store->cConfState, 'V');
        }
    }
}

// Fields are packed from bit 0 upwards, each starting where the previous one ends. For method 232
// the widths 3, 3, 2 and 2 give the first bits 0, 3, 6 and 8, ten bits in all. Methods that skip a
// class type close the gap: method 201 puts type 1 at bit 0 and type 2 at bit 3.
TEST_F(Prepare, ResultFieldsOfTheCombinedValue) {
    using Field = std::tuple<int, int, int>; // class type, first bit, bits
    struct Row {
        std::uint32_t band;
        int method, quality;
        std::vector<Field> fields; // the entries that are not free, in order
    };
    const std::vector<Row> rows = {
        {0, 222, 1, {{0, 0, 3}, {1, 3, 3}, {2, 6, 2}}},
        {0, 232, 0, {{0, 0, 3}, {1, 3, 3}, {2, 6, 2}, {3, 8, 2}}},
        {0, 2, 1, {{0, 0, 3}, {1, 3, 3}}},
        {0, 1, 1, {{1, 0, 3}}},
        {0, 201, 1, {{1, 0, 3}, {2, 3, 2}}},
        {0, 11, 1, {{1, 0, 3}, {3, 3, 2}}},
        // The precipitation classifier takes field 0; the preclassifier still
        // writes its own entry 1 from the kernel's values.
        {0, 21, 1, {{1, 0, 3}, {1, 3, 3}}},
        {1, 2, 1, {{0, 0, 3}}},
        {1, 11, 1, {{3, 0, 2}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "band " << r.band << " method " << r.method);
        Instance in(r.band, r.method, r.quality);
        testing::internal::CaptureStdout();
        EXPECT_NE(in.prepare(), 0);
        testing::internal::GetCapturedStdout();
        std::vector<Field> fields;
        // A class type of 255 marks a free entry. Free entries are skipped, so the comparison
        // covers the order of the used ones but not their index in the table.
        for (const enum_convert& e : in.store->ClassifierSlots)
            if (e.class_type != 255) fields.emplace_back(e.class_type, e.first_bit, e.bit_count);
        EXPECT_EQ(fields, r.fields);
    }
}

TEST_F(Prepare, TaskCountsAndSlots) {
    Instance in(0, 222, 1);
    testing::internal::CaptureStdout();
    ASSERT_NE(in.prepare(), 0);
    testing::internal::GetCapturedStdout();
    const pelv_store& s = *in.store;
    // One count per category. The last three are zero here; they are filled in the melting layer
    // mode instead.
    const std::vector<int> counts(s.uiNrPvTasks, s.uiNrPvTasks + 16);
    EXPECT_EQ(counts, (std::vector<int>{3, 15, 4, 1, 30, 6, 1, 20, 4, 1, 4, 2, 1, 0, 0, 0}));
    // Only the 13 categories that have tasks here are compared. A start need not be the previous
    // start plus its count: category 4 uses 198 to 227, yet category 5 starts at 238. Code that
    // walks the slots has to use both tables rather than run on from one category into the next.
    const std::vector<int> first(s.uiFirstTaskSlot, s.uiFirstTaskSlot + 13);
    EXPECT_EQ(first, (std::vector<int>{89, 178, 193, 197, 198, 238, 248, 250, 270, 274, 276, 280, 282}));
    // The preclassifier's assignment reads its rules, codes 0..3 with code 0
    // replaced by the non-meteorological code, writes 143.
    const pelv_task& pre = s.Tasks[197];
    EXPECT_EQ(pre.usFCTtype, 30);
    EXPECT_EQ(pre.uiPVsteerings[1], 143);
    // Slots 193 to 195 are the first three tasks of category 2; the fourth, 196, is the preference
    // index checked below. The task at 197 is the single one of category 3.
    EXPECT_EQ(std::vector<int>(pre.uiPVinputs, pre.uiPVinputs + 3), (std::vector<int>{193, 194, 195}));
    EXPECT_EQ(pre.iPVParams[0], static_cast<int>(in.setup->Preclassifier.uiNonMeteoID));
    EXPECT_EQ(std::vector<int>(pre.iPVParams + 1, pre.iPVParams + 4), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(s.Tasks[196].uiPVsteerings[1], 112); // the preference index
    EXPECT_EQ(s.Tasks[196].iPVParams[0], 2);
    EXPECT_EQ(s.Tasks[196].iPVParams[1], 1);
    // The altitude membership reads three inputs.
    for (int c = 0; c < 6; ++c) {
        // Category 4 holds 30 tasks, six classes for each of five inputs, stored input by input.
        // The second input therefore takes slots 204 to 209, with the class number in parameter 0.
        const pelv_task& t = s.Tasks[198 + 6 + c];
        EXPECT_EQ(t.usFCTtype, 14);
        EXPECT_EQ(std::vector<int>(t.uiPVinputs, t.uiPVinputs + 4), (std::vector<int>{121, 128, 127, 0}));
        EXPECT_EQ(t.iPVParams[0], c);
        EXPECT_EQ(t.uiPVsteerings[4], 3);
    }
    // Rule strengths of the cell classifier published under their own slots.
    EXPECT_EQ(s.Tasks[280].uiPVsteerings[1], 280);
    EXPECT_EQ(s.Tasks[281].uiPVsteerings[1], 281);
    // The slot functions follow the task codes.
    std::uint8_t n = 0;
    // Covers unused slots too, so the function table must agree with the task codes everywhere
    // from 89 up, not just where a task was created.
    for (int slot = 89; slot < POLCLASS_NR_SLOTS; ++slot)
        EXPECT_EQ(in.links->pTaskFunctions[slot], PVassignLibFunction(s.Tasks[slot].usFCTtype, &n)) << slot;
}

TEST_F(Prepare, MeltingLayerModeHasTexturesPreAndMeltClassifiers) {
    // The fourth argument selects this mode. Categories 4 to 12 stay empty, and the melting
    // classifier's 30 memberships, 6 rules and one assignment go to categories 13 to 15.
    Instance in(0, 0, 0, 5);
    testing::internal::CaptureStdout();
    ASSERT_NE(in.prepare(), 0);
    testing::internal::GetCapturedStdout();
    const std::vector<int> counts(in.store->uiNrPvTasks, in.store->uiNrPvTasks + 16);
    EXPECT_EQ(counts, (std::vector<int>{2, 15, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 6, 1}));
    // Without the quality block no task writes 101, so the texture tasks move up and the first one
    // takes slot 89. Slot numbers inside category 0 thus depend on the configuration.
    EXPECT_EQ(in.store->Tasks[89].uiPVsteerings[1], 98);
    EXPECT_EQ(in.store->Tasks[90].uiPVsteerings[1], 113);
    EXPECT_EQ(in.store->Tasks[333].usFCTtype, 34);
    EXPECT_EQ(std::vector<int>(in.store->Tasks[333].iPVParams, in.store->Tasks[333].iPVParams + 3),
              (std::vector<int>{1, 3, 2}));
}

TEST_F(Prepare, ChannelOffsetTask) {
    // The integer parameter is the offset times 100, so 1.5 becomes 150 and -0.5 becomes -50. The
    // double parameter keeps the offset unchanged, which is why it can be compared exactly.
    for (const auto& [offset, param] : {std::pair{0.0, 0}, std::pair{1.5, 150}, std::pair{-0.5, -50}}) {
        Instance in(0, 222, 1);
        in.setup->Quality.OtherInputs[0].dParams[0] = offset;
        testing::internal::CaptureStdout();
        ASSERT_NE(in.prepare(), 0);
        testing::internal::GetCapturedStdout();
        const pelv_task& t = in.store->Tasks[89];
        EXPECT_EQ(t.usFCTtype, 42);
        EXPECT_EQ(t.uiPVinputs[0], 12);
        EXPECT_EQ(t.uiPVsteerings[1], 101);
        EXPECT_EQ(t.uiPVsteerings[5], 1);
        EXPECT_EQ(t.iPVParams[0], param) << offset;
        EXPECT_EQ(t.dPVParams[0], offset);
        // The offset leads from an input type to the slot with its corrected values: 12 + 89 =
        // 101, the slot this task writes.
        EXPECT_EQ(in.store->uiInputSlotOffset[12], 89);
    }
}

// The second run must neither widen the range found by the first nor leave it empty.
TEST_F(Prepare, RepeatedPreparationKeepsTheTypeRange) {
    Instance in(0, 222, 1);
    testing::internal::CaptureStdout();
    ASSERT_NE(in.prepare(), 0);
    const int lowest = in.store->uiLowestInputType, end = in.store->uiInputTypeEnd;
    EXPECT_EQ(lowest, 9);
    EXPECT_EQ(end, 25);
    for (int t : {9, 12, 15, 20, 24}) EXPECT_TRUE(lDspMaskTest(&in.store->InputTypeMask, t)) << t;
    // 56 is registered as an output for this configuration, but outputs do not enter the mask of
    // input types.
    EXPECT_FALSE(lDspMaskTest(&in.store->InputTypeMask, 56));
    ASSERT_NE(in.prepare(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(in.store->uiLowestInputType, lowest);
    EXPECT_EQ(in.store->uiInputTypeEnd, end);
}

TEST_F(Prepare, RegistrationRefusals) {
    Instance in(0, 222, 1);
    pelv_store& s = *in.store;
    // 9 and 30 are data types. 200 is a slot above the data types, so it must not reach the mask.
    const std::uint16_t inputs[] = {9, 200, 30};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Not registered: the data types are still reserved; index 0 only reserves.
    EXPECT_EQ(PVassignResult(0, 0, 40, 41, 150, 1, 178, 0, 3, inputs, in.links.get(), &s), 1);
    EXPECT_EQ(PVassignResult(1, 0, 0, 0, 0, 1, 178, 0, 0, nullptr, in.links.get(), &s), 1);
    EXPECT_EQ(s.ucNrOutputs, 0);
    for (int t : {9, 30, 40, 41}) EXPECT_TRUE(lDspMaskTest(&s.InputTypeMask, t)) << t;
    EXPECT_FALSE(lDspMaskTest(&s.InputTypeMask, 200 & 0xFF));
    // The second call passed 0 for both types, and the lowest type is still 9: a zero is not taken
    // as a data type.
    EXPECT_EQ(s.uiLowestInputType, 9);
    EXPECT_EQ(s.uiInputTypeEnd, 41);
    // The first accepted registration. It fills entry 0, stores its second argument as the result
    // group and its temperature argument in the store.
    EXPECT_EQ(PVassignResult(1, 2, 9, 9, 150, 1, 178, 1.5f, 0, nullptr, in.links.get(), &s), 1);
    EXPECT_EQ(s.fTempThreshold, 1.5f);
    EXPECT_EQ(s.Outputs[0].uiResultGroup, 2);
    // 'W' is a marker that the refusals do not write, so the check on the letters proves that the
    // refusal set all three. It is put back before the next case for the same reason.
    s.cRunState = s.cConfState = s.cInputState = 'W';
    EXPECT_EQ(PVassignResult(1, 0, 9, 9, 150, 1, 179, 0, 0, nullptr, in.links.get(), &s), 0);
    // A refused registration by itself leaves 'Q' in the middle, whereas a preparation that fails
    // because of one ends with 'U'.
    EXPECT_EQ(letters(s), "cQc");
    s.cRunState = s.cConfState = s.cInputState = 'W';
    EXPECT_EQ(PVassignResult(1, 0, 9, 9, 335, 1, 179, 0, 0, nullptr, in.links.get(), &s), 0);
    EXPECT_EQ(letters(s), "cQc");
    // Slots 151 to 159 join 150 and fill all ten entries. Slot 170 is not in use yet, so the call
    // after the loop is refused for the count alone.
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(PVassignResult(1, 0, 0, 0, static_cast<std::uint16_t>(150 + i), 1, 180, 0, 0, nullptr,
                                 in.links.get(), &s),
                  1);
    EXPECT_EQ(PVassignResult(1, 0, 0, 0, 170, 1, 180, 0, 0, nullptr, in.links.get(), &s), 0);
    EXPECT_EQ(s.ucNrOutputs, 10);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Comparing the whole text also shows that the reserving calls and the accepted registrations
    // print nothing.
    EXPECT_EQ(
        out,
        "PVassignResult double allocation of Pelv outputs. Please check up the polclass configuration. \n"
        "uiType_a:150 overlaps with entry:(0) type: 150 Ignored.\n"
        "PVassignResult anomalous output 335. Please check up the polclass configuration. \n"
        "PVassignResult results:10 exceed POLCLASS_MAX_OUTPUTS:10. New input ignored. Event is "
        "unacceptable.\n");
    // One line for each of the three refusals, whatever the cause; the cause is given on standard
    // output only.
    const std::string text = "PVassignResult: anomalous output specified (conf failure). Switches OFF\n";
    EXPECT_EQ(err, text + text + text);
}

// A fatal path: what standard output shows, the message, the letters.
struct Fatal {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work on
    // the Instance alone.
    void (*change)(Instance&);
    const char* line;
    const char* message;
    const char* letters;
};

TEST_F(Prepare, FatalConfigurationPaths) {
    const Fatal cases[] = {
        {"link missing", [](Instance& in) { in.setup->pMeteoClassifier = nullptr; },
         "PelvPrepareCombined: pSetup->pMeteoClassifier link missing. Goes FATAL.\n",
         "Pelvane: missing link to classifier. Switches OFF", "cUc"},
        {"quality link missing", [](Instance& in) { in.setup->pQuality = nullptr; },
         "PelvPrepareCombined: pSetup->pQuality link missing. Goes FATAL.\n",
         "Pelvane: missing link to classifier. Switches OFF", "cUc"},
        {"quality derived of two inputs",
         [](Instance& in) { in.setup->Quality.OtherInputs[0].usFunction = 11; },
         "PelvPrepareQuality: no more than one  input variable in derived tasks. task:0 uiPVsteerings[4]:2 \n"
         " Pelv goes in fatal state.\n",
         "PelvPrepareQuality: multiple inputs to derived (conf failure). Switches OFF", "cUc"},
        {"preclassifier derived of two inputs",
         [](Instance& in) { in.setup->Preclassifier.OtherInputs[1].usFunction = 13; },
         "PelvPrepareClassifier: no more than one  input variable in derived tasks. Task:1 "
         "uiPVsteerings[4]:2 \n"
         " Pelv goes in fatal state.\n",
         "PelvPreparePreclassifier: multiple inputs to derived (conf failure). Switches OFF", "cUc"},
        // Ten ray buffers: an eleventh derived task is refused.
        {"eleventh derived task",
         [](Instance& in) {
             quality_setup& q = in.setup->Quality;
             // Eight derived tasks here and three in the preclassifier make eleven. The copies of
             // entry 0 get result indices of their own, 161 to 167 and 170, so that a double
             // allocation is not what stops the preparation.
             q.usNrOtherInputs = 8;
             for (int k = 1; k < 8; ++k) {
                 q.OtherInputs[k] = q.OtherInputs[0];
                 q.OtherInputs[k].uiResultIndex = static_cast<std::uint16_t>(160 + k);
             }
             fuzzy_method_setup& p = in.setup->Preclassifier;
             p.usNrOtherInputs = 3;
             p.OtherInputs[2] = p.OtherInputs[0];
             p.OtherInputs[2].uiResultIndex = 170;
         },
         "PelvPrepareClassifier: more than 10 derived tasks. Pelv goes in fatal state.\n",
         "PelvPreparePreclassifier: multiple inputs to derived (conf failure). Switches OFF", "cUc"},
    };
    for (const Fatal& f : cases) {
        SCOPED_TRACE(f.what);
        Instance in(0, 222, 1);
        f.change(in);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The result is kept and checked after both captures have ended, so that a failure report
        // is not swallowed by them.
        const int r = in.prepare();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, 0);
        // Both texts are needed: some cases share the same message on standard error and differ
        // only in the line on standard output.
        EXPECT_NE(out.find(f.line), std::string::npos) << out;
        EXPECT_NE(err.find(f.message), std::string::npos) << err;
        EXPECT_EQ(letters(*in.store), f.letters);
    }
}

TEST_F(Prepare, MotherLinkMismatchFailsWithoutLetters) {
    Instance in(0, 222, 1);
    // Input 2 now names the preclassifier as its owner instead of the classifier that holds it.
    // Inputs 0 and 1 are done by then, which gives 2 * 6 = 12 tasks in category 4. The run state
    // is still 'Z', unlike the 'c' of the fatal paths above.
    in.setup->MeteoClassifiers.MBFinputs[2].pMother = &in.setup->Preclassifier;
    testing::internal::CaptureStdout();
    EXPECT_EQ(in.prepare(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("PelvPrepareClassifier: link mismatch pClassifier_a->MBFinputs[usM].pMother:"),
              std::string::npos);
    EXPECT_EQ(in.store->cRunState, 'Z');
    EXPECT_EQ(in.store->cConfState, 'U');
    EXPECT_EQ(in.store->uiNrPvTasks[4], 12) << "the tasks of the earlier inputs stay";
}

TEST_F(Prepare, RefusedWithoutALoadedConfiguration) {
    Instance in(0, 222, 1);
    // The setup is linked by hand so that a null setup cannot be the reason for the refusals; the
    // configuration state is what varies. 'V', the state a successful preparation leaves, is
    // refused as well.
    in.links->pSetup = in.setup.get();
    for (char state : {'Z', 'V', 'X'}) {
        in.store->cConfState = state;
        EXPECT_EQ(PelvPrepareRunTasks(nullptr, in.links.get()), 0);
        EXPECT_EQ(PelvPrepareCombined(nullptr, in.links.get()), 0);
        EXPECT_EQ(PelvPrepareQuality(nullptr, in.links.get()), 0);
        EXPECT_EQ(PelvPrepareClassifier(&in.setup->Preclassifier, in.links.get(), in.links->pTasks,
                                        in.links->pTaskFunctions),
                  0);
        // A refusal must come before any task is created.
        EXPECT_EQ(in.store->uiNrPvTasks[1], 0);
    }
    EXPECT_EQ(PelvPrepareRunTasks(nullptr, nullptr), 0);
    // The link is a plain pointer to the setup owned by the Instance, so it is cleared before the
    // Instance goes away.
    in.links->pSetup = nullptr;
}

} // namespace
