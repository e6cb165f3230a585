// The manual-scan task against a reference built from the byte map by an
// independent script, with the processor opened from a setup file and the
// antenna segment replaced by a record of the test.
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ant_global.h"
#include "config_lib.h"
#include "detail/byte_fields.hpp"
#include "dsp_open.h"
#include "header_builders.h"
#include "../hex_text.hpp"
#include "misc_lib.h"
#include "zarn/test/support.hpp"

namespace {

using zarn::misc::detail::get;
using zarn::misc::detail::put;

// Texts caught by collect. They live outside the fixture because the callback is a plain function
// with no argument that could lead to it; SetUp empties them for each test.
std::vector<std::string> warnings;

// Takes the place of the message output while a test runs. The text is built at once, because the
// argument list is valid only during the call, and the string keeps its own copy.
int collect(uint32_t code, uint32_t count, va_list* args) {
    char buf[400];
    message_to_text_r(code, buf, sizeof buf, count, args);
    warnings.emplace_back(buf);
    return 1;
}

// Setup items, as the file holds them and as the reference reads them.
const std::vector<std::pair<std::string, std::string>> kSetup = {{"ldsp_available", "1"},
                                                                 {"interface", "2"},
                                                                 {"sdevice", "\"/dev/sg-dsp\""},
                                                                 {"itype", "8"},
                                                                 {"iwidcnt", "3"},
                                                                 {"ipwidths[0]", "80"},
                                                                 {"ipwidths[1]", "200"},
                                                                 {"ipwidths[2]", "450"},
                                                                 {"iwavelength", "531"},
                                                                 {"ihorizwidth", "95"},
                                                                 {"ivertwidth", "105"},
                                                                 {"iGasAtten", "1234"},
                                                                 {"strid", "\"Processor of the site roof\""},
                                                                 {"itpower[0]", "250000"},
                                                                 {"itpower[1]", "260000"},
                                                                 {"itpower[2]", "270000"},
                                                                 {"idspagcode", "3"},
                                                                 {"idspdualdelay", "5"},
                                                                 {"ildr_bias", "-120"},
                                                                 {"izdr_bias", "40"},
                                                                 {"lPolarAvailable", "0"},
                                                                 {"iSinglePolarization", "1"},
                                                                 {"iburst_power_diff", "-37"},
                                                                 {"lDualReceiver", "1"},
                                                                 {"ldual_transmit", "1"},
                                                                 {"lSqiAvailable", "0"},
                                                                 {"iDataWidths", "2"}};

// Opens a processor from a setup file and puts a zeroed antenna record behind the library's global
// pointer, so menu_patch_tcf works from values the test knows. reference() hands the same values
// to a script, and the two resulting tasks are compared.
class TaskPatch : public zarn::test::SandboxTest {
protected:
    void SetUp() override {
        // A local static is initialised once per process, however many tests use the fixture. A
        // second misc_lib_nls_init would find its translator in place and return -1.
        static const bool once = (misc_lib_nls_init(), dsp_lib_nls_init(), config_lib_nls_init(), true);
        (void)once;
        std::string text;
        // Gives lines such as dsp_manual_setup.itype = 8. Strings keep their quotes here, whereas
        // reference() takes them off.
        for (const auto& [k, v] : kSetup) text += "dsp_manual_setup." + k + " = " + v + "\n";
        // The name is joined on without a separator, so ZARN_CONFIG has to end in one. The file
        // must be written before DspOpen, which takes the setup from it.
        zarn::test::write_file(zarn::test::env("ZARN_CONFIG") + "setup_dsp.conf", text);
        zarn::test::write_file(zarn::test::env("ZARN_CONFIG") + "zcalib.conf", "");
        message_code status = 0;
        info_ = DspOpen(&status);
        ASSERT_NE(info_, nullptr) << std::hex << status;
        // The old pointer is kept for TearDown. antenna_ ends with the fixture, so the global must
        // not point to it after the test.
        saved_ = antGlobal_c;
        std::memset(&antenna_, 0, sizeof antenna_);
        antGlobal_c = &antenna_;
        // Emptied and connected after DspOpen, so messages from opening the processor do not count
        // against a test.
        warnings.clear();
        qor_establish_opt(collect, "misc_lib_tests", 0);
    }
    void TearDown() override {
        // The collector goes first, so messages from closing the processor do not reach it.
        qor_establish_opt(nullptr, "misc_lib_tests", 0);
        antGlobal_c = saved_;
        DspClose(&dsp_c);
    }

    // The reference's task for this input.
    std::string reference(const task_configuration& before, bool processor,
                          const std::int32_t* source) const {
        // "-" tells the script that there is no processor; a missing source word is marked the
        // same way.
        std::string setup = "-";
        if (processor) {
            setup.clear();
            for (const auto& [k, v] : kSetup) {
                std::string value = v;
                // Turns "/dev/sg-dsp" with its quotes into the bare path. The pairs are joined by
                // commas inside a Python literal, so a value in kSetup may hold neither a comma
                // nor a single quote.
                if (value.front() == '"') value = value.substr(1, value.size() - 2);
                setup += (setup.empty() ? "" : ",") + k + "=" + value;
            }
        }
        std::string mask;
        // The six words of the mask in decimal. They come from the open processor even for a case
        // that patches without one.
        for (int w = 0; w < 6; ++w) mask += (w ? "," : "") + std::to_string(info_->AvailMask.word[w]);
        const std::string args = "'" + hex(&before, sizeof before) + "', '" + setup + "', '" +
                                 std::to_string(idsp_type(info_)) + "', '" + mask + "', '" +
                                 std::to_string(antenna_.setup.bMovingPlatform) + "', '" +
                                 (source ? std::to_string(*source) : "-") + "'";
        const auto lines = zarn::test::python_lines("import sys\nsys.argv = ['', " + args +
                                                    "]\nexec(open('" MISC_TEST_SCRIPTS
                                                    "/ingest/task_reference.py').read())\n");
        // Anything but one line becomes an empty string, which the caller's size check turns into
        // a failure.
        return lines.size() == 1 ? lines[0] : "";
    }

    dsp_info* info_ = nullptr;
    ant_global antenna_;
    ant_global* saved_ = nullptr;
};

TEST_F(TaskPatch, SetupIsReadFromTheFile) {
    // An array element, a negative number and a quoted string with spaces show that the setup
    // really comes from the file, on which the comparison with the reference rests.
    const dsp_manual_setup* s = DspGetSetupPointer();
    EXPECT_EQ(s->ipwidths[1], 200);
    EXPECT_EQ(s->iburst_power_diff, -37);
    EXPECT_STREQ(s->strid, "Processor of the site roof");
}

TEST_F(TaskPatch, MatchesTheByteMapForEveryScanMode) {
    std::mt19937 rng(1106);
    struct Case {
        int scan_mode, major_mode;
        bool processor, moving, with_source;
    };
    const Case cases[] = {{4, 0, true, false, true},  {1, 2, true, true, false},  {2, 6, true, false, true},
                          {3, 0, true, false, false}, {6, 0, true, false, true},  {7, 6, false, false, false},
                          {5, 1, true, true, true},   {9, 0, false, false, false}};
    for (const auto& c : cases) {
        task_configuration task;
        auto* bytes = reinterpret_cast<unsigned char*>(&task);
        // Random bytes come first and the fields that steer the patch after them. A byte that is
        // changed wrongly, or left when it should change, then differs from the reference with
        // high probability.
        for (std::size_t i = 0; i < sizeof task; ++i) bytes[i] = static_cast<unsigned char>(rng());
        put<std::uint16_t>(&task, 932, static_cast<std::uint16_t>(c.scan_mode));
        put<std::uint16_t>(&task, 132, static_cast<std::uint16_t>(c.major_mode));
        // The setup has widths 80, 200 and 450, at distances 132, 12 and 238 from this value.
        put<std::int32_t>(&task, 272, 212); // nearest to the second pulse width
        put<std::int16_t>(&task, 938, static_cast<std::int16_t>(1 + rng() % 20));
        // These words are the thresholds. A 0 in one of a recorded type is what
        // AllFailThresholdsWarnForRecordedData uses to bring on a warning.
        for (std::size_t at : {472, 474, 476, 478, 480}) put<std::uint16_t>(&task, at, 1); // no warnings here
        antenna_.setup.bMovingPlatform = c.moving;
        // The reference is given the sixth word alone. A patch that took one of the five zeros
        // before it would give a different task.
        std::int32_t source[6] = {0, 0, 0, 0, 0, static_cast<std::int32_t>(rng())};
        // menu_patch_tcf changes the task in place, so the input is copied first for the reference
        // to start from the same bytes.
        const task_configuration before = task;
        menu_patch_tcf(&task, c.with_source ? source : nullptr, c.processor ? info_ : nullptr);
        const std::string want = reference(before, c.processor, c.with_source ? &source[5] : nullptr);
        ASSERT_EQ(want.size(), 2 * sizeof task);
        const std::string ours = hex(&task, sizeof task);
        // Two hex digits are compared at a time, so a failure names the offset of the byte in the
        // task.
        for (std::size_t i = 0; i < sizeof task; ++i)
            ASSERT_EQ(ours.substr(2 * i, 2), want.substr(2 * i, 2))
                << "mode " << c.scan_mode << " byte " << i;
        EXPECT_TRUE(warnings.empty());
    }
}

// A turn at 45 degrees a second takes 8 seconds, so 33 for three sweeps in mode 4 is 11 a sweep, 3
// more than the turn; mode 7 gives 12 a sweep. At 0.1 degrees a second a turn takes 3600 seconds,
// and 3603 again adds 3.
TEST_F(TaskPatch, DurationEstimates) {
    struct Case {
        int mode;
        std::uint16_t speed;
        std::int16_t sweeps;
        // Angles count 65536 to the turn. From 0xE000 to 0x2000 the sector crosses zero and covers
        // 0x4000, or 90 degrees, which takes 2 seconds at 45 a second; a plain difference would be
        // negative.
        std::uint16_t start, end;
        // -1 is what modes 3 and 6 give in place of a duration.
        std::int32_t seconds;
    };
    // 8192 is 45 degrees a second; 0 counts as 0.1; sectors wrap across north.
    const Case cases[] = {{4, 8192, 3, 0, 0, 33},
                          {7, 8192, 3, 0, 0, 36},
                          {4, 0, 1, 0, 0, 3603},
                          {1, 8192, 2, 0xE000, 0x2000, 2 * 5 + 2},
                          {2, 16384, 1, 0x1000, 0x3000, 6},
                          {3, 8192, 5, 0, 0, -1},
                          {6, 8192, 5, 0, 0, -1}};
    for (const auto& c : cases) {
        task_configuration task{};
        put<std::uint16_t>(&task, 932, static_cast<std::uint16_t>(c.mode));
        put<std::uint16_t>(&task, 936, c.speed);
        put<std::int16_t>(&task, 938, c.sweeps);
        put<std::uint16_t>(&task, 940, c.start);
        put<std::uint16_t>(&task, 942, c.end);
        // The estimate at byte 28 has to come out with neither a source nor a processor.
        menu_patch_tcf(&task, nullptr, nullptr);
        EXPECT_EQ(get<std::int32_t>(&task, 28), c.seconds) << "mode " << c.mode;
    }
}

TEST_F(TaskPatch, AllFailThresholdsWarnForRecordedData) {
    task_configuration task{};
    put<std::uint16_t>(&task, 932, 4);
    // Twelve characters without a NUL; the zeroed task behind them ends the name.
    std::memcpy(reinterpret_cast<char*>(&task) + 1576, "SURVEILLANCE", 12);
    dsp_data_mask mask{};
    DspMaskSet(&mask, 2);  // Z, threshold 0: warned
    DspMaskSet(&mask, 10); // 16-bit V, threshold 0: warned through its pair
    DspMaskSet(&mask, 4);  // W, threshold set: quiet
    std::memcpy(reinterpret_cast<char*>(&task) + 136, &mask, sizeof mask);
    // Byte 478 is the threshold of W. Those of the other two types stay 0 from the initialiser.
    put<std::uint16_t>(&task, 478, 3);
    menu_patch_tcf(&task, nullptr, info_);
    // The whole vector is compared, so a warning for W or a changed order fails as well.
    const std::vector<std::string> want = {"Task 'SURVEILLANCE' data Z has threshold set to 'All Fail'",
                                           "Task 'SURVEILLANCE' data V has threshold set to 'All Fail'"};
    EXPECT_EQ(warnings, want);
    // Without a processor nothing is checked.
    warnings.clear();
    // Puts the three types back, so that types with a zero threshold are recorded whatever the
    // first call did to the task's mask.
    std::memcpy(reinterpret_cast<char*>(&task) + 136, &mask, sizeof mask);
    menu_patch_tcf(&task, nullptr, nullptr);
    EXPECT_TRUE(warnings.empty());
}

} // namespace
