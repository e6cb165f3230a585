// Whole-gate classification of real dual-polarisation rays against an
// independent implementation of the method (gate_reference.py): both
// bands' defaults (method 222 with the quality block), method 232 without
// it, and the melting-layer mode. The rays go through the stored-value
// round trip of their data types, the derived tasks along the ray and the
// gate evaluation as the ingest driver feeds them.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_convert.h"
#include "../support/engine_test_support.hpp"
#include "zarn/test/support.hpp"

namespace {

using polclasstest::Instance;

// One script does two jobs: "rays" turns the radar file into raw floats, and "classify" recomputes
// the classes and compares them.
constexpr const char* kScript = POLCLASS_TEST_DIR "/gate_reference.py";
constexpr int kFields = 8; // zh, zdr, rho, phi, snr, kdp, height, range

class GateClassification : public zarn::test::SandboxTest {
protected:
    void SetUp() override {
        const std::string dir = zarn::test::shared_data("cfradial");
        nc_ = dir + "/MLL2217907250U.003.nc";
        if (dir.empty() || !zarn::test::exists(nc_)) GTEST_SKIP() << "no shared CfRadial data";
        const auto r =
            zarn::test::run_program({POLCLASS_PYTHON3, kScript, "rays", nc_, box_.path("rays.bin")});
        ASSERT_EQ(r.status, 0) << r.err;
        // The script prints the ray and gate counts on stdout. They must be known before the
        // buffer is sized, since the binary file is read as bare floats.
        ASSERT_EQ(std::sscanf(r.out.c_str(), "%d %d", &rays_, &gates_), 2) << r.out;
        data_.resize(static_cast<std::size_t>(rays_) * kFields * gates_);
        std::ifstream in(box_.path("rays.bin"), std::ios::binary);
        in.read(reinterpret_cast<char*>(data_.data()),
                static_cast<std::streamsize>(data_.size() * sizeof(float)));
        // Fails if the file holds fewer floats than the printed counts promise.
        ASSERT_TRUE(in.good());
    }

    // Runs the instance over every ray, writes what the reference needs and
    // returns its summary line.
    std::string classify(Instance& in, const std::string& tag) {
        // Captures and drops what preparing the instance prints, to keep it out of the test
        // output.
        testing::internal::CaptureStdout();
        const int prepared = in.prepare();
        testing::internal::GetCapturedStdout();
        EXPECT_NE(prepared, 0) << tag;
        pelv_store& s = *in.store;
        // Set after preparing, because the ray and gate calls return 0 unless the instance is in a
        // running state.
        s.cRunState = 1;

        const std::string conf = box_.path(tag + ".conf");
        // The saved configuration is what the reference works from, so it must describe this
        // instance: the melting-layer setup is recognised by its configuration name and saved with
        // mode 5.
        polclass_command_line cmd{0, 0, 1, 0, 0, in.band};
        if (std::string(in.setup->sConfigurationName) == "MLHGT") cmd.ucMode = 5;
        EXPECT_EQ(SavePolclassSetup(in.setup.get(), &cmd, conf.c_str()), 1u);
        polclasstest::write_constants(*in.setup, box_.path(tag + ".blocks"));
        zarn::test::write_file(box_.path("defaults.bin"),
                               std::string(reinterpret_cast<const char*>(s.fValues), sizeof s.fValues));

        data_convert conv;
        FillDataConvert(&conv, 1000, 0, 530, 3, 0);
        const int types[] = {9, 12, 20, 24, -1, 15}; // by field; SNR stays as it is
        std::vector<float> out;
        // Leads the file with the gate count. Each ray then adds its 8 fields and 5 results, 13 *
        // gates_ floats in all.
        out.push_back(static_cast<float>(gates_));
        const int derived = s.uiNrPvTasks[0];
        for (int r = 0; r < rays_; ++r) {
            // Data is ordered by ray, then field, then gate. The pointer is not const because the
            // round trip below rewrites the values in place.
            float* ray = &data_[static_cast<std::size_t>(r) * kFields * gates_];
            std::vector<std::vector<std::uint16_t>> stored(kFields, std::vector<std::uint16_t>(gates_, 0));
            for (int f = 0; f < kFields; ++f) {
                // The test on f has to come first: types has six entries, and fields 6 and 7,
                // height and range, would index past its end.
                if (f >= 6 || types[f] < 0) continue;
                for (int j = 0; j < gates_; ++j) {
                    float& x = ray[f * gates_ + j];
                    if (std::isnan(x)) continue;
                    // A stored 0 stands for no data, so a value that converts to 0 becomes NaN.
                    // Writing the rounded value back through x gives the library and the reference
                    // the same input.
                    stored[f][j] = iuser_to_data(types[f], &conv, x);
                    x = stored[f][j] == 0 ? NAN
                                          : static_cast<float>(fdata_to_user(stored[f][j], types[f], &conv));
                }
            }
            auto field_of = [&](int type) {
                for (int f = 0; f < 6; ++f)
                    if (types[f] == type) return f;
                return -1;
            };
            // The derived tasks along the ray.
            std::vector<std::vector<std::uint16_t>> masks(derived);
            // The outer vectors have their final size from the start, and each row is filled
            // before its data pointer is taken, so the pointers in mp and ip stay valid for the
            // call.
            std::vector<std::vector<float>> inputs(derived);
            std::vector<const std::uint16_t*> mp;
            std::vector<const float*> ip;
            for (int k = 0; k < derived; ++k) {
                // Derived tasks occupy consecutive slots from 89 on, and a task's first input
                // names the data type whose field it reads.
                const int f = field_of(s.Tasks[89 + k].uiPVinputs[0]);
                EXPECT_GE(f, 0);
                masks[k].assign(gates_, 0);
                inputs[k].assign(gates_, 0.0f);
                for (int j = 0; j < gates_; ++j) {
                    masks[k][j] = stored[f][j] != 0 ? 1 : 0;
                    inputs[k][j] = stored[f][j] != 0 ? ray[f * gates_ + j] : 0.0f;
                }
                mp.push_back(masks[k].data());
                ip.push_back(inputs[k].data());
            }
            EXPECT_EQ(PelvRayCalculusF(in.links.get(), static_cast<std::uint8_t>(derived), 0, gates_,
                                       static_cast<std::uint16_t>(gates_), mp.data(), ip.data(),
                                       in.links->pDerivedRayValid, in.links->pDerivedRay),
                      1);
            std::vector<std::vector<float>> results(5, std::vector<float>(gates_));
            for (int j = 0; j < gates_; ++j) {
                float v[POLCLASS_NR_SLOTS];
                // Every gate starts from the defaults, so a field without data at this gate keeps
                // its default instead of the previous gate's value.
                std::copy(s.fValues, s.fValues + POLCLASS_NR_SLOTS, v);
                for (int f = 0; f < 6; ++f)
                    if (types[f] > 0 && stored[f][j] != 0) v[types[f]] = ray[f * gates_ + j];
                // SNR has no data type and is skipped by the loop above. It is passed on only
                // where zh has data; elsewhere the slot gets -99999.
                v[155] = stored[0][j] != 0 ? ray[4 * gates_ + j] : -99999.0f;
                // Must follow the field loop, so that it copies this gate's rho, or its default,
                // into the second slot.
                v[108] = v[20];
                // -32768 marks a height that is not set, and 2300 takes its place. Divided by 1000
                // this gives 2.3, so a gate at height 3.0 gets 0.7 in slot 123.
                const float ml = static_cast<float>(s.iMLheight == -32768 ? 2300 : s.iMLheight) / 1000.0f;
                v[121] = ray[6 * gates_ + j];
                v[123] = v[121] - ml;
                v[128] = ml;
                v[127] = std::max(0.0f, 0.5f * (ray[7 * gates_ + j] * 0.016580628f));
                for (int k = 0; k < derived; ++k)
                    v[s.Tasks[89 + k].uiPVsteerings[1]] = in.links->pDerivedRay[k][j];
                // Category 0 is left out here because its tasks already ran along the whole ray;
                // their results were put in their output slots just above.
                EXPECT_EQ(PelvBunchCalculus(in.links.get(), 1, 15, v), 1);
                // The order of these slots is the order of the result rows in the file, which the
                // script has to read the same way.
                const int slots[] = {143, 145, 144, 148, 56};
                for (int i = 0; i < 5; ++i) results[i][j] = v[slots[i]];
            }
            out.insert(out.end(), ray, ray + kFields * gates_);
            for (const auto& res : results) out.insert(out.end(), res.begin(), res.end());
        }
        zarn::test::write_file(box_.path("gates.bin"), std::string(reinterpret_cast<const char*>(out.data()),
                                                                   out.size() * sizeof(float)));
        const auto r =
            zarn::test::run_program({POLCLASS_PYTHON3, kScript, "classify", conf, box_.path(tag + ".blocks"),
                                     box_.path("defaults.bin"), box_.path("gates.bin")});
        EXPECT_EQ(r.status, 0) << r.err;
        std::printf("%s: %s", tag.c_str(), r.out.c_str());
        // Takes the last match, because the script may print other lines before its summary.
        // Without a summary the whole output is returned, so the parse fails with that text shown.
        const std::size_t summary = r.out.rfind("gates ");
        return summary == std::string::npos ? r.out : r.out.substr(summary);
    }

    // Agreement at every gate but those within 1e-5 of a threshold or tie.
    void expect_agreement(const std::string& summary) {
        // Starts at -1, so an unset count cannot pass for perfect agreement.
        long total = 0, compared = 0, differ = -1, near = 0;
        ASSERT_EQ(std::sscanf(summary.c_str(), "gates %ld compared %ld differ %ld near %ld", &total,
                              &compared, &differ, &near),
                  4)
            << summary;
        // Shows that the script received every gate, and the next check that it did not set all of
        // them aside, which would make a difference of 0 meaningless.
        EXPECT_EQ(total, static_cast<long>(rays_) * gates_);
        EXPECT_GT(compared, 0);
        EXPECT_EQ(differ, 0) << summary;
    }

    std::string nc_;
    int rays_ = 0, gates_ = 0;
    std::vector<float> data_;
};

// One suite a configuration: each classifies about 30000 gates.
class GateClassificationC222 : public GateClassification {};
class GateClassificationS222 : public GateClassification {};
class GateClassificationC232 : public GateClassification {};
class GateClassificationMeltingLayer : public GateClassification {};

TEST_F(GateClassificationC222, CBandDefaultsWithQuality) {
    Instance in(0, 222, 1);
    expect_agreement(classify(in, "c222"));
}

TEST_F(GateClassificationS222, SBandDefaultsWithQuality) {
    Instance in(1, 222, 1);
    expect_agreement(classify(in, "s222"));
}

TEST_F(GateClassificationC232, AllFourClassifiersWithoutQuality) {
    Instance in(0, 232, 0);
    expect_agreement(classify(in, "c232"));
}

TEST_F(GateClassificationMeltingLayer, MeltingLayerMode) {
    // The fourth argument selects mode 5, the same mode that classify puts in the command line
    // when it saves this configuration.
    Instance in(0, 0, 0, 5);
    expect_agreement(classify(in, "mlhgt"));
}

} // namespace
