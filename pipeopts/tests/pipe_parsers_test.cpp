// Tests of the pipe command-line parsers. Every way out of a parser but
// success ends the process, so those cases run as death tests.
#include "pipeopts.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qorlog_stream.hpp"
#include "zarn/test/support.hpp"

// The host program's stream, as every pipe program defines it.
qorlog_stream* log_stream_g = nullptr;

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

using Parser = int (*)(int, char**, popt_command_line*);

// argv for the parsers, owning its strings (safe to copy).
class Args {
public:
    // Copies the strings out of the list, whose elements end with the full expression that made
    // them.
    Args(std::initializer_list<std::string> args) : text_(args) {}
    // Leaves out the closing null pointer that argv() adds, as main's argc does.
    int argc() const { return static_cast<int>(text_.size()); }
    // Builds the pointers anew on each call. A copied Args also copies ptrs_, whose entries still
    // point into the strings of the object it came from; clearing them first makes the result
    // refer to this object's own text. The result holds until the next call or the end of the
    // object.
    char** argv() {
        ptrs_.clear();
        for (auto& a : text_) ptrs_.push_back(a.data());
        ptrs_.push_back(nullptr);
        return ptrs_.data();
    }

private:
    // Owns the characters, which are writable because the parsers take char* and not const char*.
    std::vector<std::string> text_;
    std::vector<char*> ptrs_;
};

// A record whose every byte is set, so that untouched fields show.
popt_command_line filled_record() {
    popt_command_line cmd;
    // No byte is zero afterwards, so a text field that a parser fails to terminate is seen at
    // once. The numbers set next all differ, which also shows a value stored in the wrong field.
    std::memset(&cmd, 'Z', sizeof cmd);
    cmd.device = 11;
    cmd.sequence = 22;
    cmd.rerun = 33;
    cmd.colors = 44;
    return cmd;
}

// Gives each test its own log stream and log file, and hooks the stream into the global through
// which the parsers report failures.
class PipeParserTest : public zarn::test::SandboxTest {
protected:
    void SetUp() override {
        log_ = std::make_unique<qorlog_stream>("piper");
        // Keeps log lines off the console, so that they can be checked in the file alone.
        log_->set_sink_off(SINK_CONSOLE);
        // Level, a bar, then the text: logged() and the expected "error|" lines depend on this
        // layout.
        log_->set_format("%l|%v");
        log_->set_log_file(log_path(), false);
        // The global only borrows the stream; log_ stays its owner.
        log_stream_g = log_.get();
    }
    void TearDown() override {
        // Cleared before the stream is destroyed, so the global never points at a dead object.
        log_stream_g = nullptr;
        log_.reset();
    }
    std::string log_path() const { return box_.path("pipe.log"); }
    // The logged lines, without the host-name prefix.
    std::vector<std::string> logged() const {
        std::vector<std::string> lines;
        for (const std::string& line : zarn::test::read_lines(log_path())) {
            // The first " : " ends the host name. The parsers' own texts have no blank before
            // their colons, so the cut cannot fall inside a message.
            const auto cut = line.find(" : ");
            // Joins the level, with its bar, to the text after the host name, so "error|host :
            // text" becomes "error|text".
            lines.push_back(line.substr(0, line.find('|') + 1) +
                            (cut == std::string::npos ? line : line.substr(cut + 3)));
        }
        return lines;
    }

    std::unique_ptr<qorlog_stream> log_;
};

using PipeParserDeathTest = PipeParserTest;

// Holds its Args by value: the rows are copied from the braces into the vector, which works
// because argv() makes its pointers afresh.
struct FailureCase {
    const char* name;
    Parser parser;
    Args args;
    std::string line; // expected error line after "error|"
};

// Checks the whole logged line: the lead text chosen by error code, popt's own wording, and the
// option or value popt blames. For a bad number that is the value, "abc", not the option. An
// unwanted argument has no lead text of its own and gets the default one. The two rows with -v
// show that a failure anywhere on the line wins over the version request, which is looked at only
// after popt has read everything.
TEST_F(PipeParserDeathTest, FailuresLogOneErrorLineAndExitWithOne) {
    const std::string cause = ".  The option causing this was: ";
    std::vector<FailureCase> cases = {
        {"missing argument",
         input_pipe_parser,
         {"p", "-o", "out", "--ip"},
         "Argument missing for an option.  The error is: missing argument" + cause + "--ip"},
        {"unknown option, input",
         input_pipe_parser,
         {"p", "-i", "in", "--bogus", "-o", "out"},
         "An option's argument couldn't be parsed.  The error is: unknown option" + cause + "--bogus"},
        {"unknown option, output",
         output_pipe_parser,
         {"p", "--bogus"},
         "An option's argument couldn't be parsed.  The error is: unknown option" + cause + "--bogus"},
        {"unknown option before version",
         input_pipe_parser,
         {"p", "-x", "-v"},
         "An option's argument couldn't be parsed.  The error is: unknown option" + cause + "-x"},
        {"not a number",
         input_pipe_parser,
         {"p", "-d", "abc"},
         "Option couldn't be converted to number.  The error is: invalid numeric value" + cause + "abc"},
        {"number too big",
         output_pipe_parser,
         {"p", "--colors", "99999999999"},
         "A given number was too big or small.  The error is: number too large or too small" + cause +
             "99999999999"},
        {"argument not wanted",
         output_pipe_parser,
         {"p", "--rerun=1"},
         "There is no error with this error code.  The error is: option does not take an argument" + cause +
             "--rerun=1"},
        {"version with a failing option",
         output_pipe_parser,
         {"p", "-v", "--seq"},
         "Argument missing for an option.  The error is: missing argument" + cause + "--seq"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log file outlives the child process that wrote to it, so it is emptied to leave only
        // the line of the current case.
        std::filesystem::resize_file(log_path(), 0);
        // The exit with 0 is reached only if the parser returns, and then fails the check for
        // status 1.
        EXPECT_EXIT(
            {
                popt_command_line cmd = filled_record();
                c.parser(c.args.argc(), c.args.argv(), &cmd);
                std::exit(0);
            },
            ExitedWithCode(1), "");
        // Read by the parent after the child has ended; comparing the whole vector also rules out
        // a second line.
        EXPECT_EQ(logged(), std::vector<std::string>{"error|" + c.line});
    }
}

// With the global null the same message must go to stderr, where the death test can match it
// directly.
TEST_F(PipeParserDeathTest, FailureWithoutHostStreamGoesToStandardError) {
    log_stream_g = nullptr;
    Args args{"p", "--bogus"};
    EXPECT_EXIT(
        {
            popt_command_line cmd = filled_record();
            input_pipe_parser(args.argc(), args.argv(), &cmd);
        },
        ExitedWithCode(1), HasSubstr("unknown option.  The option causing this was: --bogus"));
}

// The command line itself is good, so the null record alone must cause the exit; it is checked
// before any option is read.
TEST_F(PipeParserDeathTest, MissingRecordIsRefused) {
    for (Parser parser : {input_pipe_parser, output_pipe_parser}) {
        Args args{"p", "-i", "in"};
        EXPECT_EXIT(parser(args.argc(), args.argv(), nullptr), ExitedWithCode(1),
                    HasSubstr("no command-line record given"));
    }
}

// A lone program name makes argc 1, below the 2 that the parsers ask for. The name in the usage
// line is taken from argv[0].
TEST_F(PipeParserDeathTest, NoOptionPrintsUsageAndExitsWithOne) {
    for (Parser parser : {input_pipe_parser, output_pipe_parser}) {
        Args args{"pipeprog"};
        EXPECT_EXIT(
            {
                popt_command_line cmd = filled_record();
                parser(args.argc(), args.argv(), &cmd);
            },
            ExitedWithCode(1), HasSubstr("Usage: pipeprog"));
        // Same call again, because each run is matched against one text; this one looks for the
        // line set as popt's other-option help.
        EXPECT_EXIT(
            {
                popt_command_line cmd = filled_record();
                parser(args.argc(), args.argv(), &cmd);
            },
            ExitedWithCode(1), HasSubstr("[OPTIONS]* <port>"));
    }
    // A missing option prints usage but is not a failure for the log.
    EXPECT_TRUE(logged().empty());
}

TEST_F(PipeParserDeathTest, VersionPrintsTheReleaseAndExitsWithOne) {
    for (Parser parser : {input_pipe_parser, output_pipe_parser}) {
        Args args{"p", "-i", "in", "--version"};
        // The version goes to stdout through printf, whose buffer is written out at the latest by
        // the parser's own exit, when descriptor 1 already leads to stderr.
        EXPECT_EXIT(
            {
                ::dup2(2, 1); // the death test sees standard error only
                popt_command_line cmd = filled_record();
                parser(args.argc(), args.argv(), &cmd);
            },
            ExitedWithCode(1), HasSubstr("version=10.1.0-rc~~vesk3\n"));
    }
}

// Unlike the usage shown when no option is given, --help is answered inside popt, which ends the
// process with status 0. The parser does not get control back, so nothing is stored or logged.
TEST_F(PipeParserDeathTest, HelpIsPoptsOwnWithTheOptionTexts) {
    struct HelpCase {
        Parser parser;
        std::vector<std::string> texts;
    };
    // The config file text stops before "pipes yet", so it still matches if popt wraps the line
    // there.
    const std::vector<HelpCase> cases = {
        {input_pipe_parser,
         {"full path to input file", "depricated input file name", "full path to output file",
          "full path to config file - Not implemented for all",
          "full path to table directory - Only used for BUFR", "--filename", "--rerun", "Help options:"}},
        {output_pipe_parser,
         {"sequence number (used for reprocessing)", "colon (:) separates list of seams", "number of colors",
          "--colors", "Help options:"}},
    };
    for (const auto& c : cases) {
        for (const auto& text : c.texts) {
            SCOPED_TRACE(text);
            Args args{"p", "--help"};
            // Each text needs a child of its own, since the process is gone after one --help.
            EXPECT_EXIT(
                {
                    ::dup2(2, 1);
                    popt_command_line cmd = filled_record();
                    c.parser(args.argc(), args.argv(), &cmd);
                },
                ExitedWithCode(0), HasSubstr(text));
        }
    }
}

using Usage = void (*)(poptContext, int, const char*, const char*);

// The context is not freed here because the usage functions do not return. Only popt's help
// entries are in the table, which is enough for a usage line.
void call_usage(Usage usage, int code, const char* error, const char* addl) {
    const char* argv[] = {"useprog", nullptr};
    const poptOption table[] = {POPT_AUTOHELP POPT_TABLEEND};
    usage(poptGetContext(nullptr, 1, argv, table, 0), code, error, addl);
}

// Passing 0 and 7 shows that the exit code argument has no influence. The error line is printed
// only with a non-null error, and a null addl leaves the colon and blank with nothing after them.
TEST_F(PipeParserDeathTest, UsageFunctionsExitWithOneWhateverTheCode) {
    for (Usage usage : {input_pipe_usage, output_pipe_usage}) {
        EXPECT_EXIT(call_usage(usage, 0, "bad value", "--seq"), ExitedWithCode(1),
                    HasSubstr("bad value: --seq\n"));
        EXPECT_EXIT(call_usage(usage, 7, nullptr, nullptr), ExitedWithCode(1), HasSubstr("Usage: useprog"));
        EXPECT_EXIT(call_usage(usage, 0, "bad value", nullptr), ExitedWithCode(1),
                    HasSubstr("bad value: \n"));
    }
}

// Gives every input option but --version. The values of --if and -f are read by popt but have no
// field in the record. As -r takes no argument, 5555 is a leftover word, which the parser accepts
// and ignores.
TEST_F(PipeParserTest, InputParserStoresItsOptions) {
    popt_command_line cmd = filled_record();
    Args args{"p",    "-i",   "/in/file", "--if", "old", "-o", "/out/file", "--co", "/cfg",
              "--to", "/tbl", "-d",       "7",    "-f",  "fn", "-r",        "5555"};
    ASSERT_EQ(input_pipe_parser(args.argc(), args.argv(), &cmd), 0);
    EXPECT_STREQ(cmd.input_path, "/in/file");
    EXPECT_STREQ(cmd.output_path, "/out/file");
    EXPECT_STREQ(cmd.config_path, "/cfg");
    EXPECT_STREQ(cmd.table_dir, "/tbl");
    EXPECT_EQ(cmd.device, 7);
    EXPECT_EQ(cmd.rerun, 1);
    // Not the input parser's fields.
    EXPECT_EQ(cmd.sequence, 22);
    EXPECT_EQ(cmd.colors, 44);
    // Compared by length over all the bytes, as the untouched field has no terminator to stop at.
    EXPECT_EQ(std::string(cmd.seams, sizeof cmd.seams), std::string(sizeof cmd.seams, 'Z'));
    EXPECT_TRUE(logged().empty());
}

// The two kinds of default differ. Paths are always copied from popt's texts, so an absent one
// empties the field. The device is written by popt straight into the record, and only if the
// option appears, so the caller's 11 stays. The rerun value 33 becomes 0, as the parser resets it
// first.
TEST_F(PipeParserTest, InputParserEmptiesAbsentPathsAndKeepsDevice) {
    popt_command_line cmd = filled_record();
    Args args{"p", "--ip", "x"};
    ASSERT_EQ(input_pipe_parser(args.argc(), args.argv(), &cmd), 0);
    EXPECT_STREQ(cmd.input_path, "x");
    EXPECT_STREQ(cmd.output_path, "");
    EXPECT_STREQ(cmd.config_path, "");
    EXPECT_STREQ(cmd.table_dir, "");
    EXPECT_EQ(cmd.device, 11);
    EXPECT_EQ(cmd.rerun, 0);
}

// Options shared with the input parser must not break an output pipe's command line: --if, --co,
// --to and -r are accepted, but their fields stay empty or 0.
TEST_F(PipeParserTest, OutputParserStoresItsOptionsAndDropsTheRest) {
    popt_command_line cmd = filled_record();
    Args args{"p",  "-i",    "/in", "-o", "/out", "--seq", "3",    "-d",   "2",    "-r",
              "-s", "1:2:3", "-c",  "16", "--if", "old",   "--co", "/cfg", "--to", "/tbl"};
    ASSERT_EQ(output_pipe_parser(args.argc(), args.argv(), &cmd), 0);
    EXPECT_STREQ(cmd.input_path, "/in");
    EXPECT_STREQ(cmd.output_path, "/out");
    EXPECT_STREQ(cmd.config_path, "");
    EXPECT_STREQ(cmd.table_dir, "");
    EXPECT_EQ(cmd.sequence, 3);
    EXPECT_EQ(cmd.device, 2);
    EXPECT_EQ(cmd.rerun, 0);
    EXPECT_STREQ(cmd.seams, "1:2:3");
    EXPECT_EQ(cmd.colors, 16);
}

// Compares all bytes of the record, which works because both sides start from memset, so any
// padding is zero as well. It also requires zeros behind the path text, not just one terminator.
TEST_F(PipeParserTest, OutputParserZeroesAbsentOptions) {
    popt_command_line cmd = filled_record();
    Args args{"p", "-o", "/out"};
    ASSERT_EQ(output_pipe_parser(args.argc(), args.argv(), &cmd), 0);
    popt_command_line expected;
    std::memset(&expected, 0, sizeof expected);
    std::strcpy(expected.output_path, "/out");
    EXPECT_EQ(std::memcmp(&cmd, &expected, sizeof cmd), 0);
}

// A field of 360 bytes keeps 359 characters and the seams field of 110 keeps 109. The offset lets
// one loop reach fields of different names and sizes.
TEST_F(PipeParserTest, LongValuesAreCutAndTerminated) {
    const std::string long_text(500, 'q');
    const std::vector<std::tuple<Parser, std::string, std::size_t, std::size_t>> cases = {
        // parser, option, offset of the field, characters kept
        {input_pipe_parser, "--ip", offsetof(popt_command_line, input_path), 359},
        {input_pipe_parser, "--op", offsetof(popt_command_line, output_path), 359},
        {input_pipe_parser, "--co", offsetof(popt_command_line, config_path), 359},
        {input_pipe_parser, "--to", offsetof(popt_command_line, table_dir), 359},
        {output_pipe_parser, "--ip", offsetof(popt_command_line, input_path), 359},
        {output_pipe_parser, "--op", offsetof(popt_command_line, output_path), 359},
        {output_pipe_parser, "--seams", offsetof(popt_command_line, seams), 109},
    };
    for (const auto& [parser, option, offset, kept] : cases) {
        SCOPED_TRACE(option);
        // Goes around the limit: for a path these are 358, 359, 360 and 500 characters, of which
        // the first two must arrive whole and the others be cut to 359.
        for (std::size_t length : {kept - 1, kept, kept + 1, long_text.size()}) {
            SCOPED_TRACE(length);
            // Filled anew for each length, so no zero from an earlier run can pass for the
            // terminator.
            popt_command_line cmd = filled_record();
            Args args{"p", option, long_text.substr(0, length)};
            ASSERT_EQ(parser(args.argc(), args.argv(), &cmd), 0);
            const char* field = reinterpret_cast<const char*>(&cmd) + offset;
            // Building the string stops at the first NUL, so a missing one would give too long a
            // text and fail here.
            EXPECT_EQ(std::string(field), long_text.substr(0, std::min(length, kept)));
        }
    }
}

} // namespace
