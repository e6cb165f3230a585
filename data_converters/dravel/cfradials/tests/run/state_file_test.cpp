// The volume state file read strictly: every cut of a whole state, and
// damaged texts, refused, kept aside and begun anew; every whole state, of
// this build or an earlier one, read as before; a lock held too long and a
// path that is no regular file said as such.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "volume_state.hpp"

#include "cfradial_sweep.hpp"

#include <gtest/gtest.h>

#include "zarn/test/support.hpp"

#include <boost/property_tree/info_parser.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using zarn::test::read_file;
using zarn::test::write_file;

// Also turns the expected start texts of the cases into times, so "00:30:00.5Z" is compared as a
// time and not by its spelling.
boost::posix_time::ptime at(const char* text) {
    return cfr2::string2ptime(text);
}

// Reads the state with Boost's own INFO parser rather than read_state_text, so what the tests find
// in a written file does not depend on the reader they test. Malformed text throws and fails the
// test.
pt::ptree parse(const std::string& text) {
    pt::ptree tree;
    std::istringstream in(text);
    pt::read_info(in, tree);
    return tree;
}

// Two entries as an earlier build wrote them: no count.
const std::string kOldState =
    "task_0\n{\n    site A\n    task VOL\n    type PPI\n    last_fixed_angle 0.5\n"
    "    start_time 2020-05-01T00:00:00Z\n    last_time 2020-05-01T00:00:00Z\n}\n"
    "task_1\n{\n    site B\n    task VOL\n    type PPI\n    last_fixed_angle 1.5\n"
    "    start_time 2020-05-01T01:00:00Z\n    last_time 2020-05-01T01:01:00.250000Z\n}\n";

// Gives each test a state path and its lock path in a fresh sandbox, and one task of three angles.
// Index 0 in a call is the sweep at 0.5 degrees and index 1 the one at 1.5, which is why recording
// index 1 must leave last_fixed_angle 1.5.
class StateFile : public zarn::test::SandboxTest {
protected:
    StateFile() {
        pt::ptree s;
        s.put("name", "VOL");
        s.put("type", "PPI");
        s.put("scan_step", "1.0");
        s.put("fixed_angle", "0.5 1.5 2.5");
        s.put("range", "5850 5850 5850");
        task_ = std::make_unique<cfr2::volume_desc>(s);
    }

    const cfr2::volume_desc& task() const { return *task_; }

    // The names in the sandbox beside the state file and its lock file.
    std::vector<std::string> others() const {
        // Directory order is unspecified, so the names are sorted. Copies kept aside and leftover
        // temporaries both show up here; an empty result therefore rules out both.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(box_.dir()))
            if (e.path() != path_ && e.path() != lock_path_) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void remove_others() const {
        // others() returns a finished list, so nothing is removed while the directory is being
        // iterated.
        for (const auto& name : others()) fs::remove_all(box_.path(name));
    }

    // A whole state of two entries as this build writes it.
    std::string whole_state() const {
        // Starts from no state, so that the two sites become exactly task_0 and task_1. On return
        // the text is also in path_ and the lock file exists, which the lock test relies on.
        fs::remove(path_);
        cfr2::record_sweep(path_, "A", task(), 0, at("2020-05-01T00:00:00Z"));
        cfr2::record_sweep(path_, "B", task(), 0, at("2020-05-01T01:00:00Z"));
        return read_file(path_);
    }

    std::string path_ = box_.path("cfr2volume.state");
    // Must be the name the state code gives its lock, or others() would count the lock file as a
    // leftover.
    std::string lock_path_ = box_.path("cfr2volume.state.lock");

private:
    std::unique_ptr<cfr2::volume_desc> task_;
};

TEST_F(StateFile, EveryCutOfAWholeStateIsRefused) {
    const std::string whole = whole_state();
    pt::ptree tree;
    ASSERT_EQ(cfr2::read_state_text(whole, tree), "");
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree.get<std::string>("task_1.entries_in_file"), "2");
    const auto start = at("2020-05-01T02:00:00Z");
    // Runs from one byte to all but the last; the empty text has its own check below. The longest
    // cut lacks just the final line end and must still be refused.
    for (std::size_t length = 1; length < whole.size(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length) + ": " + whole.substr(0, length));
        const std::string cut = whole.substr(0, length);
        EXPECT_NE(cfr2::read_state_text(cut, tree), "");
        // The tree still held the two entries of the whole state before the first cut, so this
        // shows that a refusal clears what the caller passed in.
        EXPECT_TRUE(tree.empty());
        // As a run meets it (at the line ends and just after, where a cut
        // is likeliest to pass for a whole file): kept aside, and a new
        // state of this sweep alone.
        if (whole[length - 1] != '\n' && whole[length] != '\n') continue;
        // Drops the copy kept for the cut before, so that the single name expected below belongs
        // to this cut.
        remove_others();
        write_file(path_, cut);
        // Site B's entry in the whole state starts at 01:00, and sweep 1 would continue it.
        // Getting 02:00 back shows that nothing was salvaged from the cut, even where B's entry
        // had begun.
        EXPECT_EQ(cfr2::record_sweep(path_, "B", task(), 1, start), start);
        const auto kept = others();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(read_file(box_.path(kept[0])), cut);
        const pt::ptree fresh = parse(read_file(path_));
        ASSERT_EQ(fresh.size(), 1u);
        EXPECT_EQ(fresh.get<std::string>("task_0.site"), "B");
    }
    // The lock has a file of its own: an empty state is damage.
    EXPECT_EQ(cfr2::read_state_text("", tree), "it is empty");
    EXPECT_TRUE(tree.empty());
}

TEST_F(StateFile, DamagedStatesAreKeptAsideAndBegunAnew) {
    const std::string whole = whole_state();
    // The fixed seed gives the same 300 bytes on each run.
    std::mt19937 rng(64);
    std::string random(300, '\0');
    for (char& c : random) c = static_cast<char>(rng());
    // This entry carries no count, so the edits below are refused for the fault they introduce and
    // not for a count that no longer fits.
    std::string old_entry = kOldState.substr(0, kOldState.find("task_1"));
    // Changes the first occurrence only: with "entries_in_file 2" made 3, the first entry says 3
    // while the second still says 2. A pattern that is not in the text makes replace throw, so a
    // case cannot silently test unchanged text.
    const auto replaced = [&](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        const char* why; // part of the reason given
    };
    // The cut after the first entry ends just past its closing brace and line end, so it is
    // well-formed INFO text and only the count of 2 gives it away. The empty reason for the random
    // bytes matches any message, because find of an empty string returns 0.
    const Case cases[] = {
        {"cut inside the last entry", whole.substr(0, whole.size() * 3 / 4), "unmatched {"},
        {"cut after the first entry", whole.substr(0, whole.find("}\n") + 2), "holds 1 of the 2 entries"},
        {"cut before the last line end", whole.substr(0, whole.size() - 1), "line end"},
        {"zeros", std::string(64, '\0'), "control character"},
        {"random bytes", random, ""},
        {"an entry without a key", replaced(old_entry, "    last_time 2020-05-01T00:00:00Z\n", ""),
         "entry task_0: no last_time"},
        {"a key twice", replaced(old_entry, "    task VOL\n", "    task VOL\n    task VOL\n"),
         "key task twice"},
        {"an unknown key", replaced(old_entry, "    task VOL\n", "    task VOL\n    tusk X\n"),
         "unknown key"},
        {"a type in lower case", replaced(old_entry, "type PPI", "type ppi"), "neither PPI nor RHI"},
        {"a time cut short",
         replaced(old_entry, "last_time 2020-05-01T00:00:00Z", "last_time 2020-05-01T00:0"),
         "last_time is not a time"},
        {"an angle that is no number", replaced(old_entry, "0.5", "0,5"), "not a number"},
        {"a count that is no count", replaced(whole, "entries_in_file 2", "entries_in_file two"),
         "not a count"},
        {"counts that differ", replaced(whole, "entries_in_file 2", "entries_in_file 3"), "differs"},
        {"a key with keys of its own",
         replaced(old_entry, "    site A\n", "    site A\n    {\n        x 1\n    }\n"), "keys of its own"},
        {"a directive", "#include \"/etc/hostname\"\n" + old_entry, "directive"},
    };
    const auto start = at("2020-05-01T02:00:00Z");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remove_others();
        write_file(path_, c.text);
        {
            cfr2::state_step step(path_, "A", task(), 1, start);
            EXPECT_NE(step.damage(), "");
            EXPECT_NE(step.damage().find(c.why), std::string::npos) << step.damage();
            // Begun anew: no entry to continue, the sweep keeps its own start.
            EXPECT_EQ(step.volume_start(), start);
            // Installs the new state; a step that is dropped without this leaves the file as it
            // was.
            step.commit();
        }
        const auto kept = others();
        ASSERT_EQ(kept.size(), 1u);
        // rfind with position 0 can match only at the start, so this tests the prefix; the rest of
        // the name is left open.
        EXPECT_EQ(kept[0].rfind("cfr2volume.state.damaged-", 0), 0u) << kept[0];
        EXPECT_EQ(read_file(box_.path(kept[0])), c.text) << "kept byte for byte";
        const pt::ptree fresh = parse(read_file(path_));
        ASSERT_EQ(fresh.size(), 1u);
        EXPECT_EQ(fresh.get<std::string>("task_0.site"), "A");
        EXPECT_EQ(fresh.get<std::string>("task_0.start_time"), "2020-05-01T02:00:00Z");
        EXPECT_EQ(fresh.get<std::string>("task_0.entries_in_file"), "1");
    }
}

TEST_F(StateFile, WholeStatesReadAsBefore) {
    const std::string whole = whole_state();
    // As the build before the digest wrote it: with counts only.
    std::string counted;
    // Copies line by line, leaving out the digest lines. The text must end with a line end:
    // otherwise find gives npos, adding 1 wraps to 0, and the loop starts over. Here `at` is an
    // offset and hides the function of that name.
    for (std::size_t at = 0; at < whole.size();) {
        const std::size_t end = whole.find('\n', at) + 1;
        const std::string line = whole.substr(at, end - at);
        if (line.find("state_crc32c") == std::string::npos) counted += line;
        at = end;
    }
    // Three entries of which two carry the count 2: an entry without a count after counted ones is
    // accepted as a later addition and not taken for damage.
    const std::string appended_by_an_earlier_build =
        counted + "task_2\n{\n    site C\n    task VOL\n    type RHI\n    last_fixed_angle 2.5\n"
                  "    start_time 2020-05-01T03:00:00Z\n    last_time 2020-05-01T03:00:00Z\n}\n";
    struct Case {
        const char* what;
        std::string text;
        // Top-level keys, not entries: the case with the plain key note has two entries but three
        // children.
        std::size_t children;
        const char* b_start; // start_time of B's entry
    };
    const Case cases[] = {
        {"an earlier build's state", kOldState, 2, "2020-05-01T01:00:00Z"},
        {"this build's state", whole, 2, "2020-05-01T01:00:00Z"},
        {"the state of the build before the digest", counted, 2, "2020-05-01T01:00:00Z"},
        {"a plain key", "note \"kept\"\n" + kOldState, 3, "2020-05-01T01:00:00Z"},
        {"an entry of the oldest builds after one with counts", appended_by_an_earlier_build, 3,
         "2020-05-01T01:00:00Z"},
        {"blanks and tabs",
         "task_0\n{\n\tsite   B\n\ttask VOL\n\ttype PPI\n\tlast_fixed_angle  1.5 \n"
         "\tstart_time 2020-05-01T00:30:00.5Z\n\tlast_time 2020-05-01T00:31:00Z\n}\n",
         1, "2020-05-01T00:30:00.5Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remove_others();
        write_file(path_, c.text);
        const auto start = cfr2::record_sweep(path_, "B", task(), 1, at("2020-05-01T05:00:00Z"));
        EXPECT_EQ(start, at(c.b_start)) << "continues B's volume";
        EXPECT_TRUE(others().empty());
        const pt::ptree tree = parse(read_file(path_));
        // B's entry is updated in place, so the number of top-level keys stays the same, and a
        // plain key survives the rewrite.
        ASSERT_EQ(tree.size(), c.children);
        std::size_t entries = 0;
        for (const auto& [name, entry] : tree) {
            // A plain key such as note has no children and is not an entry, so it stays out of the
            // total.
            if (entry.empty()) continue;
            ++entries;
            if (entry.get<std::string>("site") == "B") {
                EXPECT_EQ(entry.get<std::string>("last_time"), "2020-05-01T05:00:00Z");
                EXPECT_EQ(entry.get<std::string>("last_fixed_angle"), "1.5");
            }
        }
        // Needs a second pass because the total is known only after the first. Entries that came
        // without a count must have one now: in the case with site C, all three say 3.
        for (const auto& [name, entry] : tree) {
            if (!entry.empty()) {
                EXPECT_EQ(entry.get<std::size_t>("entries_in_file"), entries) << name;
            }
        }
    }
}

TEST_F(StateFile, AStepNotInstalledChangesNothing) {
    const std::string whole = whole_state();
    {
        cfr2::state_step step(path_, "B", task(), 1, at("2020-05-01T05:00:00Z"));
        cfr2::commit_plan plan;
        // Writes the new state to a temporary and hands it over in the plan, but nothing here
        // installs it. Once the block ends, the temporary must be gone and the state unchanged.
        step.prepare(plan);
        ASSERT_EQ(plan.files.size(), 1u);
        EXPECT_TRUE(fs::exists(plan.files[0].temporary));
        EXPECT_GE(plan.lock, 0);
    }
    EXPECT_EQ(read_file(path_), whole);
    EXPECT_TRUE(others().empty());
}

TEST_F(StateFile, ALockHeldTooLongNamesItsHolder) {
    const std::string whole = whole_state();
    // Opens without O_CREAT because whole_state() has already made the lock file. A flock belongs
    // to the open file description, so the step's own open of the file conflicts even within one
    // process, and the holder named in the message is this process.
    const int fd = ::open(lock_path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    try {
        // The deadline of 30 ms spares the test the full wait for the lock.
        cfr2::state_step step(path_, "A", task(), 0, at("2020-05-01T00:00:00Z"),
                              std::chrono::steady_clock::now() + std::chrono::milliseconds(30));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_EQ(
            what.rfind("The state file " + path_ + " stayed locked by process " + std::to_string(::getpid()),
                       0),
            0u)
            << what;
        // The seconds waited vary from run to run, so only the text after the number is checked.
        EXPECT_NE(what.find(" s: the sweep is not recorded"), std::string::npos) << what;
    }
    ::close(fd);
    EXPECT_EQ(read_file(path_), whole);
}

TEST_F(StateFile, AStatePathThatIsNoRegularFileIsRefused) {
    const std::string elsewhere = box_.path("elsewhere");
    // The link's target is a valid state, so a link that was followed would be read and updated
    // without complaint; the last check of the test would then see the change.
    write_file(elsewhere, kOldState);
    struct Case {
        const char* what;
        void (*make)(const std::string& path, const std::string& target);
    };
    const Case cases[] = {
        {"a symbolic link", [](const std::string& p, const std::string& t) { fs::create_symlink(t, p); }},
        {"a directory", [](const std::string& p, const std::string&) { fs::create_directory(p); }},
        {"a FIFO", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes a link itself and not its target, so the file elsewhere survives into the next
        // case.
        fs::remove_all(path_);
        c.make(path_, elsewhere);
        try {
            // Opening a FIFO for reading normally blocks until a writer comes, so for that case
            // returning at all is part of what is tested.
            cfr2::record_sweep(path_, "A", task(), 0, at("2020-05-01T00:00:00Z"));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            // Compares the whole message, so the case's name is also the wording expected at its
            // end.
            EXPECT_EQ(std::string(e.what()),
                      "The state file " + path_ + " must be a regular file, not " + c.what);
        }
    }
    EXPECT_EQ(read_file(elsewhere), kOldState);
}

} // namespace
