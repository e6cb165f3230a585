// The calibration files (zcalib.conf reloads, the trigger table, the
// signal-generator calibration) and the setup change entry with its ssh
// forwarding, against a recording stand-in of ssh.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <vector>

#include "config_lib.h"
#include "../support/config_test_support.hpp"
#include "setup_change_seam.hpp"
#include "../support/system_test_support.hpp"

namespace {

using configtest::describe;
using namespace systemtest;
using zarn::test::read_file;
using zarn::test::read_lines;
using zarn::test::write_file;

// Drives the calibration loaders and the setup change entry through real files in a sandbox
// directory that ZARN_CONFIG points to. The calibration tests write a file, load it and compare
// fields, codes and stamps. The change tests first save a dsp setup, because the interface and
// device in that file decide whether a change is saved here or passed to ssh. Failures show up in
// the returned code, in the recorded signals, or in both.
class CalibFiles : public zarn::test::SandboxTest {
protected:
    // Sets the file's modification time to t seconds.
    void set_mtime(const std::string& name, long t) {
        // utimes takes the access time first and the modification time second. Both are whole
        // seconds, so a stamp can be compared exactly with t.
        const timeval tv[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimes(box_.path(name).c_str(), tv), 0);
    }
};

TEST_F(CalibFiles, ZcalibReloadsExactlyWhenTheFileChanges) {
    // No initialiser here: the -30 checked below has to come from the load, which fills in
    // defaults even though it fails for want of a file.
    dsp_refl_cal cal;
    std::int32_t stamp = 0;
    // No file yet.
    EXPECT_EQ(describe(zcal_load(&cal, &stamp)),
              describe(errno_to_message_va(ENOENT, 1, "%s", box_.path("/zcalib.conf").c_str())));
    // The failed load turns the stamp from 0 into -1, which matches no file time used here, so the
    // file is read as soon as it appears.
    EXPECT_EQ(stamp, -1);
    EXPECT_EQ(cal.Stored.Horiz.PW[0].fZCal, -30.0f);

    write_file(box_.path("zcalib.conf"), "dsp_refl_cal.Stored.Horiz.PW[0].fZCal = -25\n");
    // Fixed times instead of the clock keep the steps apart however fast the test runs.
    set_mtime("zcalib.conf", 1000000);
    ASSERT_EQ(zcal_load_if_changed(&cal, &stamp), MESSAGE_SUCCESS);
    EXPECT_EQ(stamp, 1000000);
    EXPECT_EQ(cal.Stored.Horiz.PW[0].fZCal, -25.0f);
    // The value 1 is neither the default (-30) nor the file's (-25). If it survives, nothing was
    // read; if -25 comes back, the file was read again.
    cal.Stored.Horiz.PW[0].fZCal = 1; // not read again while the file is the same
    ASSERT_EQ(zcal_load_if_changed(&cal, &stamp), MESSAGE_SUCCESS);
    EXPECT_EQ(cal.Stored.Horiz.PW[0].fZCal, 1.0f);
    // Only the time decides: 1000000 becomes 1000060 with the same text, and the load still
    // happens.
    set_mtime("zcalib.conf", 1000060); // touched, the text unchanged
    ASSERT_EQ(zcal_load_if_changed(&cal, &stamp), MESSAGE_SUCCESS);
    EXPECT_EQ(cal.Stored.Horiz.PW[0].fZCal, -25.0f);

    // The same without the trailing slash of the variable.
    std::string dir = box_.dir();
    zarn::test::EnvScope env;
    env.set("ZARN_CONFIG", dir);
    // The new time forces a read, so the stamp 1000120 proves that the file was found although the
    // directory no longer ends in a slash.
    set_mtime("zcalib.conf", 1000120);
    cal.Stored.Horiz.PW[0].fZCal = 1;
    ASSERT_EQ(zcal_load_if_changed(&cal, &stamp), MESSAGE_SUCCESS);
    EXPECT_EQ(stamp, 1000120);
    EXPECT_EQ(cal.Stored.Horiz.PW[0].fZCal, -25.0f);

    // Without the variable the plain load fails and resets the stamp, while the load on change
    // reports success and leaves the record as it was. A caller that polls keeps its last
    // calibration.
    env.unset("ZARN_CONFIG");
    EXPECT_EQ(describe(zcal_load(&cal, &stamp)), "0x6b004b <ZARN_CONFIG>");
    EXPECT_EQ(stamp, -1);
    cal.Stored.Horiz.PW[0].fZCal = 1;
    EXPECT_EQ(zcal_load_if_changed(&cal, &stamp), MESSAGE_SUCCESS);
    EXPECT_EQ(cal.Stored.Horiz.PW[0].fZCal, 1.0f);
}

// Holds the arguments of the trigger calls so that load and save pass them in the same order. That
// is not the order of the file, which begins with first and then second.
struct Trigger {
    float starts[4][6]{};
    float widths[4][6]{};
    float last[4]{};
    std::uint16_t second = 0;
    std::int16_t first = 0;
    message_code load() { return trigger_load(starts, widths, last, &second, &first); }
    message_code save() const { return trigger_save(starts, widths, last, &second, &first); }
};

TEST_F(CalibFiles, TriggerTableRoundTripsInItsColumns) {
    Trigger t;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 6; ++k) {
            // Six decimals go in and five are written, so the rounding can be seen: row 0, column
            // 1 is 0.123456 - 1 = -0.876544 and appears as -0.87654.
            t.starts[r][k] = 0.123456f * static_cast<float>(r * 6 + k) - 1.0f;
            // Steps of one half are exact both in a float and in five decimals, so these values
            // come back unchanged; row 3, column 5 is 1005.5.
            t.widths[r][k] = 1000.0f + static_cast<float>(r) + 0.5f * static_cast<float>(k);
        }
    t.last[3] = -2.000004f;
    // 0x803F is 32831, above the largest signed 16-bit value, so a writer that treated it as
    // signed would print a negative number.
    t.second = 0x803F;
    t.first = -7;
    ASSERT_EQ(t.save(), MESSAGE_SUCCESS);
    const auto lines = read_lines(box_.path("TRIGGER1.DAT"));
    // Two integer lines, eight rows of six columns for starts and widths, and one line for the
    // four values of last make 11. Integers take 8 characters and floats 12, hence 72 for a full
    // row.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "      -7");
    EXPECT_EQ(lines[1], "   32831");
    EXPECT_EQ(lines[2].substr(0, 24), "    -1.00000    -0.87654");
    EXPECT_EQ(lines[3].size(), 72u);
    EXPECT_EQ(lines[10], "     0.00000     0.00000     0.00000    -2.00000");

    Trigger back;
    back.last[0] = 5; // the reader clears what the file does not give
    ASSERT_EQ(back.load(), MESSAGE_SUCCESS);
    EXPECT_EQ(back.last[0], 0.0f);
    EXPECT_EQ(back.second, 0x803F);
    EXPECT_EQ(back.first, -7);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 6; ++k) {
            // Rounding to five decimals moves a value by at most half a unit of the last place,
            // which is this tolerance.
            EXPECT_NEAR(back.starts[r][k], t.starts[r][k], 0.000005) << r << k;
            EXPECT_FLOAT_EQ(back.widths[r][k], t.widths[r][k]);
        }
    EXPECT_FLOAT_EQ(back.last[3], -2.0f);
    // What was read back is written the same, byte for byte.
    const std::string text = read_file(box_.path("TRIGGER1.DAT"));
    // Rounding happens once: -0.87654 is written as -0.87654 again, so repeated loads and saves do
    // not drift.
    ASSERT_EQ(back.save(), MESSAGE_SUCCESS);
    EXPECT_EQ(read_file(box_.path("TRIGGER1.DAT")), text);
}

TEST_F(CalibFiles, TriggerLinesThatDoNotFitAreRefused) {
    Trigger t;
    ASSERT_EQ(t.save(), MESSAGE_SUCCESS);
    const auto lines = read_lines(box_.path("TRIGGER1.DAT"));
    const std::string path = box_.path("TRIGGER1.DAT"); // the name glued to ZARN_CONFIG
    struct Case {
        int line;
        std::string text;
        std::string modifier;
    };
    // The first case is 72 + 3 = 75 characters, below the limit of 80, so it is the column check
    // that refuses it. The second has 86 characters and meets the length check, although nearly
    // all of them are blanks.
    const Case cases[] = {
        {4, lines[4] + "  9", path + " line 5: text past its columns"},
        {4, std::string(85, ' ') + "1", path + " line 5: longer than 80 characters"},
        {10, "     1.00000        x", path + " line 11: a column without a number"},
        {0, "seven", path + " line 1: no number"},
    };
    for (const Case& c : cases) {
        // Each case starts from the good lines again, so exactly one line is wrong per load.
        auto changed = lines;
        changed[static_cast<std::size_t>(c.line)] = c.text;
        std::string text;
        for (const auto& l : changed) text += l + "\n";
        write_file(box_.path("TRIGGER1.DAT"), text);
        Trigger back;
        EXPECT_EQ(describe(back.load()), "0x670005 <" + c.modifier + ">");
    }
    // The file ends after the two integers. That is reported as a system message with errno 0, not
    // as a bad line, and what was read before the end stays in the caller's variables.
    write_file(box_.path("TRIGGER1.DAT"), "       1\n       2\n");
    Trigger early;
    EXPECT_EQ(describe(early.load()), describe(errno_to_message_va(0, 1, "%s", path.c_str())));
    EXPECT_EQ(early.second, 2);

    zarn::test::EnvScope env;
    env.unset("ZARN_CONFIG");
    // The recorder starts just before the call, so the single signal belongs to this load.
    configtest::Signals signals;
    EXPECT_EQ(t.load(), 0x6b004au);
    EXPECT_EQ(signals.seen().size(), 1u);
}

TEST_F(CalibFiles, SignalGeneratorCalibration) {
    siggen_cal cal;
    // A missing file is no failure here: the ID says so and the lookup answers with the level
    // itself, -20 for -20.
    ASSERT_EQ(siggen_cal_load(&cal), MESSAGE_SUCCESS);
    EXPECT_STREQ(cal.ID, "No siggen file");
    EXPECT_EQ(fsiggen_cal_lookup(&cal, -20), -20.0f);

    // Mixes a comment, blank and tab separators, a line without a level, levels that are skipped
    // and levels out of range. None of them may fail the load.
    write_file(box_.path("SIGGEN_CAL.DAT"), "# measured\n"
                                            "Date: 13:04:05 17 DEC 2026\n"
                                            "ID: " +
                                                std::string(45, 'G') +
                                                "\r\n"
                                                "0 -10.5\n"
                                                "-1\t-11.25\n"
                                                "-2 -12\n"
                                                "3 99\n"
                                                "level -9\n"
                                                "-10 -20.5\n"
                                                "-200 5\n");
    ASSERT_EQ(siggen_cal_load(&cal), MESSAGE_SUCCESS);
    // 45 characters are cut to 39.
    EXPECT_EQ(std::string(cal.ID), std::string(39, 'G'));
    EXPECT_EQ(cal.date.iyear, 2026);
    // Seconds of the day: 13 * 3600 + 4 * 60 + 5 = 47045.
    EXPECT_EQ(cal.date.isec, 47045u);
    EXPECT_EQ(cal.first_level, 0);
    EXPECT_EQ(fsiggen_cal_lookup(&cal, 0), -10.5f);
    EXPECT_EQ(fsiggen_cal_lookup(&cal, -1), -11.25f);
    EXPECT_EQ(fsiggen_cal_lookup(&cal, -2), -12.0f);
    EXPECT_EQ(fsiggen_cal_lookup(&cal, -10), -20.5f);
    // No interpolation: -5 lies between the measured -2 and -10 but has no line of its own, so it
    // answers with itself.
    EXPECT_EQ(fsiggen_cal_lookup(&cal, -5), -5.0f);
    EXPECT_EQ(fsiggen_cal_lookup(&cal, 3), 3.0f); // above the first level: ignored
    EXPECT_EQ(fsiggen_cal_lookup(&cal, -128), -128.0f);
}

class SetupChange : public zarn::test::SandboxTest {
protected:
    void SetUp() override {
        env_.set("ZARN_SSH", std::string(CONFIG_LIB_TEST_DATA) + "/ssh_stand_in");
        previous_ = zarn::config::set_change_log_writer(&SetupChange::record);
        // The list is static and outlives the fixture object, so entries of an earlier test have
        // to go.
        records().clear();
    }
    void TearDown() override { zarn::config::set_change_log_writer(previous_); }
    // The writer is a plain function without an object, so the list it fills has to be reachable
    // from a static function.
    static std::vector<std::string>& records() {
        static std::vector<std::string> r;
        return r;
    }
    static void record(const char* ident, const char* text) {
        records().push_back(std::string(ident) + ": " + text);
    }
    // Saves the setup that routes the next change: interface 2 is handled here, 4 goes to the host
    // named by device. The bias of 5 is the old value expected in the log. The device text is
    // copied without a length check and must fit sdevice.
    void write_setup(std::uint8_t interface, const char* device) {
        auto d = defaults<dsp_manual_setup>("dsp_manual_setup");
        d.interface = interface;
        std::strcpy(d.sdevice, device);
        d.ildr_bias = 5;
        ASSERT_EQ(dsp_save_setup(&d), MESSAGE_SUCCESS);
    }
    dsp_manual_setup loaded() {
        dsp_manual_setup d{};
        EXPECT_EQ(lim_loadFile("setup_dsp.conf", "dsp_manual_setup", &d, setup_limits), MESSAGE_SUCCESS);
        return d;
    }

    zarn::test::EnvScope env_;
    zarn::config::ChangeLogWriter previous_ = nullptr;
};

TEST_F(SetupChange, LocalChangesAreSavedThenRecorded) {
    write_setup(2, "/dev/sg1");
    configtest::Signals signals;
    // The number at the start of the value counts and the rest is dropped: 12abc is stored, and
    // logged, as 12.
    EXPECT_EQ(setupChangeLog("ops", "setup_dsp.conf", "LDR_Offset", "12abc"), 1);
    EXPECT_EQ(loaded().ildr_bias, 12);
    EXPECT_EQ(setupChangeLog("ops", "setup_dsp.conf", "ZDR_Offset", " -3"), 1);
    EXPECT_EQ(loaded().izdr_bias, -3);
    EXPECT_EQ(records(), (std::vector<std::string>{"ops: setup_dsp.conf LDR_Offset changed from 5 to 12",
                                                   "ops: setup_dsp.conf ZDR_Offset changed from 0 to -3"}));
    const std::string before = read_file(box_.path("setup_dsp.conf"));
    struct Refused {
        const char* file;
        const char* item;
        const char* value;
        message_code code;
    };
    // A value without a leading number, an unknown item and a file other than the dsp setup each
    // have their own code. The call returns just 0, so the code is seen only in the signal.
    const Refused refused[] = {
        {"setup_dsp.conf", "LDR_Offset", "abc", 0x67000b},
        {"setup_dsp.conf", "LDR_Offset", "", 0x67000b},
        {"setup_dsp.conf", "Gain", "1", 0x67000a},
        {"setup_ant.conf", "LDR_Offset", "1", 0x670009},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(setupChangeLog("ops", r.file, r.item, r.value), 0) << r.item << r.value;
        ASSERT_FALSE(signals.seen().empty());
        // Eight characters are 0x and six digits: the code without its modifier text.
        EXPECT_EQ(signals.seen().back().substr(0, 8), describe(r.code).substr(0, 8));
    }
    EXPECT_EQ(read_file(box_.path("setup_dsp.conf")), before);
    EXPECT_EQ(records().size(), 2u);
    EXPECT_FALSE(zarn::test::exists(box_.path("ssh_args")));
}

TEST_F(SetupChange, NetworkedProcessorGetsTheChangeThroughSsh) {
    write_setup(4, "dsp-host.example");
    const std::string before = read_file(box_.path("setup_dsp.conf"));
    // Quotes, semicolons and blanks would break this value into several commands if it reached the
    // remote shell unquoted.
    const std::string value = "1'; touch /tmp/x; echo '";
    // The item name is unknown here, yet the call succeeds: a forwarded change is not checked
    // against the local item names.
    EXPECT_EQ(setupChangeLog("ops", "setup_dsp.conf", "Any Name", value.c_str()), 1);
    const auto args = read_lines(box_.path("ssh_args"));
    // BatchMode keeps ssh from asking for input, and the two dashes end its options so that the
    // next word can only be the host. Each argument is put in single quotes, and a quote inside it
    // closes the string, adds an escaped quote and opens it again.
    const std::vector<std::string> expected = {"-o",
                                               "BatchMode=yes",
                                               "--",
                                               "dsp-host.example",
                                               "setup_change_file",
                                               "'ops'",
                                               "'setup_dsp.conf'",
                                               "'Any Name'",
                                               R"('1'\''; touch /tmp/x; echo '\''')"};
    EXPECT_EQ(args, expected);
    // A shell given the remote words gets back exactly the five words.
    std::string remote;
    // Index 4 skips the options, the dashes and the host. ssh joins the remaining words with
    // blanks for the remote shell, and this loop does the same.
    for (std::size_t i = 4; i < args.size(); ++i) remote += " " + args[i];
    const auto shell =
        zarn::test::run_program({"/bin/sh", "-c", "for w in" + remote + R"(; do printf '%s\n' "$w"; done)"});
    EXPECT_EQ(shell.out, "setup_change_file\nops\nsetup_dsp.conf\nAny Name\n" + value + "\n");
    EXPECT_EQ(read_file(box_.path("setup_dsp.conf")), before);
    EXPECT_TRUE(records().empty());

    write_file(box_.path("ssh_status"), "3\n");
    configtest::Signals signals;
    EXPECT_EQ(setupChangeLog("ops", "setup_dsp.conf", "LDR_Offset", "1"), 0);
    ASSERT_EQ(signals.seen().size(), 1u);
    EXPECT_EQ(signals.seen()[0].substr(0, 8), "0x6b0066");
}

TEST_F(SetupChange, HostsAndProgramsThatCannotBeTrusted) {
    configtest::Signals signals;
    // A leading dash would read as an option, and an empty name or one with a blank is no host.
    // ssh_args stays absent, so these are refused before the program is started.
    for (const char* host : {"-oProxyCommand=touch /tmp/y", "", "two words"}) {
        write_setup(4, host);
        EXPECT_EQ(setupChangeLog("ops", "setup_dsp.conf", "LDR_Offset", "1"), 0) << host;
        EXPECT_FALSE(zarn::test::exists(box_.path("ssh_args"))) << host;
    }
    write_setup(4, "dsp");
    // A program name without a directory is refused even with a good host; after it comes a full
    // path where no program exists, whose ENOENT is the last signal.
    env_.set("ZARN_SSH", "ssh");
    EXPECT_EQ(setupChangeLog("ops", "setup_dsp.conf", "LDR_Offset", "1"), 0);
    env_.set("ZARN_SSH", box_.path("no-such-ssh"));
    EXPECT_EQ(setupChangeLog("ops", "setup_dsp.conf", "LDR_Offset", "1"), 0);
    ASSERT_FALSE(signals.seen().empty());
    EXPECT_EQ(signals.seen().back().substr(0, 8), describe(errno_to_message(ENOENT)).substr(0, 8));
    EXPECT_TRUE(records().empty());
}

} // namespace
