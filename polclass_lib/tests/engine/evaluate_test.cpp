// The ray and gate evaluation on hand-made tasks: refusals, masks and
// defaults along a ray, gating at equality, the assignment categories, the
// category cut, the fatal path, and the noise correction of the correlation
// coefficient against numpy.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/engine_test_support.hpp"
#include "message_codes.h"
#include "zarn/test/support.hpp"

namespace {

using polclasstest::Instance;

// A task of the given code in a slot, wired.
pelv_task& put_task(Instance& in, int slot, std::uint8_t category, std::uint8_t code, std::uint16_t out,
                    std::uint16_t gate = 0, float threshold = 0) {
    pelv_task& t = in.store->Tasks[slot];
    // Clears whatever the slot held, so task-specific fields such as inputs and parameters must be
    // set through the returned reference after this call, not before it.
    t = pelv_task{};
    t.usCathegory = category;
    t.usNrOutputs = 1;
    t.usFCTtype = code;
    t.fMaskThreshold = threshold;
    t.uiPVsteerings[1] = out;
    // Gate 0 means ungated, not gated by value slot 0: the copies further down run with gate 0,
    // threshold 0 and a 0 in value slot 0, although equality would gate them off.
    t.uiPVsteerings[3] = gate;
    t.uiPVsteerings[4] = 1;
    // The function pointer lives in the links, apart from the task in the store, so both have to
    // be filled for the same slot.
    in.links->pTaskFunctions[slot] = PVassignLibFunction(code, nullptr);
    return t;
}

TEST(Evaluate, RefusedUnlessRunning) {
    Instance in;
    put_task(in, 89, 0, 42, 101);
    in.store->uiNrPvTasks[0] = 1;
    std::vector<float> values(POLCLASS_NR_SLOTS, 7.0f);
    std::vector<std::uint16_t> mask(4, 1), flag(4, 5);
    std::vector<float> ray(4, 1.0f), result(4, 5.0f);
    const std::uint16_t* masks[] = {mask.data()};
    const float* inputs[] = {ray.data()};
    std::uint16_t* flags[] = {flag.data()};
    float* results[] = {result.data()};
    // These states must make all three calls return 0 without touching a buffer. The buffers are
    // prefilled with 7 and 5 so that the checks after the loop catch a stray write.
    for (char state : {char(0), char(3), 'c', 'Z'}) {
        in.store->cRunState = state;
        EXPECT_EQ(PelvBunchCalculus(in.links.get(), 1, 15, values.data()), 0);
        EXPECT_EQ(PelvRayCalculusF(in.links.get(), 1, 0, 4, 4, masks, inputs, flags, results), 0);
        EXPECT_EQ(PelvVolumeCalculus(in.links.get(), 0, nullptr, nullptr), 0);
    }
    EXPECT_EQ(result, std::vector<float>(4, 5.0f));
    EXPECT_EQ(flag, std::vector<std::uint16_t>(4, 5));
    EXPECT_EQ(values, std::vector<float>(POLCLASS_NR_SLOTS, 7.0f));
    in.store->cRunState = 1;
    // In a running state a second argument of 0 is still refused while category 0 holds a task.
    // Further down, an argument of 1 with no tasks at all succeeds.
    EXPECT_EQ(PelvRayCalculusF(in.links.get(), 0, 0, 4, 4, masks, inputs, flags, results), 0);
    EXPECT_EQ(PelvVolumeCalculus(in.links.get(), 0, nullptr, nullptr), 1);
    EXPECT_EQ(PelvVolumeCalculus(nullptr, 0, nullptr, nullptr), 0);
    // Unlike the volume and bunch calls, which return 0 for null links, this one reports success
    // on null arguments.
    EXPECT_EQ(PelvMBFset(nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(PelvBunchCalculus(nullptr, 1, 15, values.data()), 0);
    in.store->uiNrPvTasks[0] = 0;
    EXPECT_EQ(PelvRayCalculusF(in.links.get(), 1, 0, 4, 4, masks, inputs, flags, results), 1);
}

TEST(Evaluate, DerivedTasksAlongARay) {
    Instance in;
    // State 2 counts as running too; the other tests here use state 1.
    in.store->cRunState = 2;
    pelv_task& offset = put_task(in, 89, 0, 42, 101);
    offset.dPVParams[0] = 0.5;
    pelv_task& texture = put_task(in, 90, 0, 41, 98);
    texture.iPVParams[0] = 1;
    texture.dPVParams[0] = -327.666;
    texture.uiPVsteerings[0] = 9;
    in.store->uiNrPvTasks[0] = 2;
    // Defaults are looked up by output slot, not by task slot. Two different values show which
    // task's default was written at a masked gate.
    in.store->fValues[101] = -99.0f;
    in.store->fValues[98] = -77.0f;
    const std::vector<float> zdr = {1, 2, 3, 4, 5}, zh = {10, 20, 30, 40, 50};
    const std::vector<std::uint16_t> m0 = {1, 0, 1, 1, 1}, m1 = {1, 1, 1, 1, 0};
    std::vector<std::uint16_t> f0(5, 9), f1(5, 9);
    std::vector<float> r0(5, 9), r1(5, 9);
    const std::uint16_t* masks[] = {m0.data(), m1.data()};
    const float* inputs[] = {zdr.data(), zh.data()};
    std::uint16_t* flags[] = {f0.data(), f1.data()};
    float* results[] = {r0.data(), r1.data()};
    // Gates 1 to 4 only: gate 0 keeps what it held.
    ASSERT_EQ(PelvRayCalculusF(in.links.get(), 1, 1, 4, 5, masks, inputs, flags, results), 1);
    // Gate 1 is masked in m0 and gets the default -99 with flag 0. The other gates get the input
    // plus the 0.5 parameter, so gate 2 gives 3 + 0.5 = 3.5. Both tasks run although the second
    // argument is only 1.
    EXPECT_EQ(r0, (std::vector<float>{9, -99, 3.5f, 4.5f, 5.5f}));
    EXPECT_EQ(f0, (std::vector<std::uint16_t>{9, 0, 1, 1, 1}));
    // The texture sees the task's mask as its validity: gate 4 does not contribute.
    EXPECT_FLOAT_EQ(r1[1], 0);
    // At gate 3 the values 30 and 40 each lie 5 from their mean of 35. Letting in the masked 50
    // would shift the mean and the result.
    EXPECT_FLOAT_EQ(r1[3], 5); // mean of 30, 40
    EXPECT_EQ(r1[4], -77.0f);
    EXPECT_EQ(f1, (std::vector<std::uint16_t>{9, 1, 1, 1, 0}));
    // The call also writes into the task: put_task left this steering at 0, and it holds 5 after
    // the ray.
    EXPECT_EQ(texture.uiPVsteerings[7], 5);
}

TEST(Evaluate, GatingAndCategories) {
    Instance in;
    pelv_store& s = *in.store;
    s.cRunState = 1;
    // Category 4: a copy of 9 gated by 143 at 2.5; category 5: a copy gated
    // off writes the default; category 6: an assignment gated off.
    s.uiFirstTaskSlot[4] = 198, s.uiNrPvTasks[4] = 1;
    pelv_task& copy = put_task(in, 198, 4, 0, 200, 143, 2.5f);
    copy.uiPVinputs[0] = 9;
    s.uiFirstTaskSlot[5] = 238, s.uiNrPvTasks[5] = 1;
    put_task(in, 238, 5, 0, 240, 143, 2.5f).uiPVinputs[0] = 9;
    s.fValues[240] = -1.0f;
    s.uiFirstTaskSlot[6] = 248, s.uiNrPvTasks[6] = 1;
    pelv_task& assign = put_task(in, 248, 6, 30, 145, 143, 2.5f);
    assign.iPVParams[0] = 6;
    // Runs categories 4 to 6 on a fresh vector and returns the copy, the gated copy and the
    // assignment, in that order. The outputs start at 55, a value no task should produce, so an
    // output left unwritten shows up.
    auto gate = [&](float gating, std::uint16_t nonMeteo) {
        assign.uiMaxNonMeteo = nonMeteo;
        std::vector<float> v(POLCLASS_NR_SLOTS, 0.0f);
        v[9] = 33.0f;
        v[143] = gating;
        v[145] = v[200] = v[240] = 55.0f;
        EXPECT_EQ(PelvBunchCalculus(in.links.get(), 4, 6, v.data()), 1);
        return std::vector<float>{v[200], v[240], v[145]};
    };
    // The assignment's default of -3 is set so that it would be noticed: none of the expected
    // results contains it, because a gated-off assignment passes the gating value or I[0] and not
    // its default.
    s.fValues[200] = -2.0f, s.fValues[145] = -3.0f;
    EXPECT_EQ(gate(2.5f, 0), (std::vector<float>{-2, -1, 2.5f}))
        << "equality gates off; the gating value passes";
    EXPECT_EQ(gate(2.5f, 1), (std::vector<float>{-2, -1, 6})) << "the redirect class I[0]";
    // NaN does not compare greater than 2.5, so it closes the gate just as equality does, but the
    // assignment gives class 6 and the NaN does not pass through.
    EXPECT_EQ(gate(std::nanf(""), 1), (std::vector<float>{-2, -1, 6}));
    // 3.0 exceeds the 2.5 threshold, so both copies deliver the 33 from slot 9.
    EXPECT_EQ(gate(3.0f, 1), (std::vector<float>{33, 33, 6})) << "assignment with no rule strengths: I[0]";
    // First category above the last: nothing.
    std::vector<float> v(POLCLASS_NR_SLOTS, 4.0f);
    // An empty category range still returns 1, so success does not imply that anything was
    // computed.
    EXPECT_EQ(PelvBunchCalculus(in.links.get(), 5, 4, v.data()), 1);
    EXPECT_EQ(v, std::vector<float>(POLCLASS_NR_SLOTS, 4.0f));
}

TEST(Evaluate, AFinalValueEndsTheCategoryAndVectorOutputsAreFatal) {
    Instance in;
    pelv_store& s = *in.store;
    s.cRunState = 1;
    s.uiFirstTaskSlot[5] = 238, s.uiNrPvTasks[5] = 3;
    // Task slots and value slots are numbered independently: task 238 writes value 240, while task
    // 240 writes value 241. Value slot 54, written by the second task, is the one that ends the
    // category.
    put_task(in, 238, 5, 0, 240).uiPVinputs[0] = 9;
    put_task(in, 239, 5, 0, 54).uiPVinputs[0] = 9;
    put_task(in, 240, 5, 0, 241).uiPVinputs[0] = 9;
    std::vector<float> v(POLCLASS_NR_SLOTS, 0.0f);
    v[9] = 12.0f, v[241] = -8.0f;
    EXPECT_EQ(PelvBunchCalculus(in.links.get(), 5, 5, v.data()), 1);
    EXPECT_EQ(v[240], 12.0f);
    EXPECT_EQ(v[54], 12.0f);
    EXPECT_EQ(v[241], -8.0f) << "the third task does not run";

    // Starts from a cleared set of message translators, so that the exact texts compared below do
    // not depend on what ran earlier in the process.
    erase_message_translators();
    polclass_lib_nls_init();
    // Turns the middle task into one with two outputs. The first task is still valid, so the fatal
    // path is met in the middle of a category.
    s.Tasks[239].usNrOutputs = 2;
    s.Tasks[239].uiPVsteerings[4] = 3;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(PelvBunchCalculus(in.links.get(), 5, 5, v.data()), 99);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "PelvBunchCalculus: present version cannot calculate vector valued outputs \n");
    EXPECT_EQ(err, "PelvBunchCalculus: single ray input/output, only (2,3), goes FATAL\n");
    // The failure moves all three states to 'c', which is one of the refused states, so the next
    // identical call returns 0 and not 99 again.
    EXPECT_EQ(std::string({s.cRunState, s.cConfState, s.cInputState}), "ccc");
    EXPECT_EQ(PelvBunchCalculus(in.links.get(), 5, 5, v.data()), 0);
    erase_message_translators();
}

// The noise correction against rho * sqrt((1 + 1/SNRh)(1 + 1/SNRv)),
// Bringi and Chandrasekar (2001), with the signal-to-noise ratios of both
// channels from the same powers.
TEST(Evaluate, RhoHVNoiseCorrection) {
    // Element 0 is the noise of the h channel and element 3 that of the v channel; they are nh and
    // nv in the script below and must be changed together with it.
    const float noise[4] = {20.0f, 0, 0, 30.0f};
    // A ratio of exactly 0 leaves the coefficient alone. The formula would have given 0.9 * sqrt(2
    // * 2.5), about 2.0, cut to 1. A zero in either of the first two arguments, or a NaN ratio,
    // has the same effect.
    EXPECT_EQ(fPolclassGetRhoHVsnr(1, 1, 0, 1, noise, 20, 0, 0.9f, 0, 1), 0.9f);
    EXPECT_EQ(fPolclassGetRhoHVsnr(1, 0, 0, 1, noise, 20, 10, 0.9f, 0, 1), 0.9f);
    EXPECT_EQ(fPolclassGetRhoHVsnr(0, 1, 0, 1, noise, 20, 10, 0.9f, 0, 1), 0.9f);
    EXPECT_EQ(fPolclassGetRhoHVsnr(1, 1, 0, 1, noise, 20, std::nanf(""), 0.9f, 0, 1), 0.9f);
    // Both signals are about 39.9, so the factor is sqrt(1.50 * 1.75), about 1.62, and 0.99 would
    // become 1.61 without the cut.
    EXPECT_EQ(fPolclassGetRhoHVsnr(1, 1, 0, 1, noise, 20, 3, 0.99f, 0, 1), 1.0) << "at most 1";
    const float unit_noise[4] = {1.0f, 0, 0, 1.0f};
    // The total power is 1 * 10 + 1 = 11 and the signal 11 - 1 = 10, so the lower limit on the
    // signal is inclusive.
    EXPECT_EQ(fPolclassGetRhoHVsnr(1, 1, 0, 1, unit_noise, 1, 10, 0.9f, 0, 1), 0.0) << "S_h = 10";
    // The h signal is about 25.2 and passes, but 20 dB of zdr leaves about 0.25 for the v channel.
    EXPECT_EQ(fPolclassGetRhoHVsnr(1, 1, 0, 1, noise, 20, 1, 0.9f, 20, 1), 0.0) << "S_v below 10";
    // The h signal is 200000, so the correction only adds about 0.00013 and gives roughly 0.95013,
    // between the two bounds.
    const double strong = fPolclassGetRhoHVsnr(1, 1, 0, 1, noise, 20, 40, 0.95f, 0.5f, 1);
    EXPECT_GT(strong, 0.95f);
    EXPECT_LT(strong, 0.9502f);

    // Both streams are filled in the same pass, because the script pairs cases and results by
    // position. The grid reaches the zero branch too: with total 1, a ratio of 0.5 leaves a signal
    // of 22.4 - 20 = 2.4.
    std::ostringstream cases, got;
    for (float snr : {0.5f, 2.0f, 5.0f, 10.0f, 20.0f, 35.0f})
        for (float zdr : {-2.0f, 0.0f, 1.5f, 4.0f})
            for (float rho : {0.3f, 0.8f, 0.97f})
                for (int total : {0, 1})
                    for (int from_signal : {0, 1}) {
                        cases << snr << ' ' << zdr << ' ' << rho << ' ' << total << ' ' << from_signal << ';';
                        got << fPolclassGetRhoHVsnr(1, 1, total, from_signal, noise, 20, snr, rho, zdr, 0.8f)
                            << ' ';
                    }
    // The tolerance of 2e-6 has to stay above the rounding of the printed results, which carry the
    // stream's default six significant digits.
    const std::string script =
        "import numpy as np\n"
        "nh, nv, nref, gain = 20.0, 30.0, 20.0, 0.8\n"
        "bad = 0\n"
        "got = [float(x) for x in '" +
        got.str() +
        "'.split()]\n"
        "for case, g in zip('" +
        cases.str() +
        "'.strip(';').split(';'), got):\n"
        "    snr, zdr, rho, total, fs = (float(x) for x in case.split())\n"
        "    ph = nref * 10 ** (snr / 10) + (0 if total else nref)\n"
        "    sh = ph - nh\n"
        "    pv = gain * sh / 10 ** (zdr / 10) + nv if fs else gain * ph / 10 ** (zdr / 10)\n"
        "    sv = pv - nv\n"
        "    if sh <= 10 or sv <= 10:\n"
        "        want = 0.0\n"
        "    else:\n"
        "        want = min(1.0, rho * np.sqrt((1 + nh / sh) * (1 + nv / sv)))\n"
        "    if abs(want - g) > 2e-6 * max(1.0, want):\n"
        "        bad += 1\n"
        "        print('case', case, 'library', g, 'numpy', want)\n"
        "print('bad', bad)\n";
    const std::vector<std::string> lines = zarn::test::python_lines(script);
    ASSERT_FALSE(lines.empty());
    // The count is printed last, after a line for each mismatch, so a failure message lists the
    // offending cases.
    EXPECT_EQ(lines.back(), "bad 0") << ::testing::PrintToString(lines);
}

} // namespace
