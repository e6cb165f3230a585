// Every SYNOP report of real bulletins (shared/data/synop/bulletins) is
// parsed into a report or refused with one of the parser's errors.
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <gtest/gtest.h>

#include "obz/conversion.hpp"
#include "obz/report.hpp"
#include "obz/synop_parser.hpp"
#include "report_test_helpers.hpp"

using namespace tzk::zarn;

namespace {

// Splits bulletin text into reports: a land station's section marker (AAXX)
// and its day-hour group head every report up to the next "="; a ship's or
// mobile station's marker (BBXX, OOXX) alone heads each of its reports, which
// give their own day-hour groups after the call sign.
std::vector<std::vector<std::string>> reports_of(const std::string& text) {
    std::vector<std::vector<std::string>> reports;
    std::vector<std::string> head, groups;
    bool moving = false;
    std::istringstream in(text);
    for (std::string t; in >> t;) {
        if (t == "ZCZC" || t == "NNNN") {
            head.clear();
            groups.clear();
        } else if (t == "AAXX" || t == "BBXX" || t == "OOXX") {
            head = {t};
            moving = t != "AAXX";
            groups.clear();
        } else if (head.size() == 1 && !moving) {
            head.push_back(t);
        } else if (!head.empty()) {
            const bool last = t.ends_with('=');
            if (last) t.pop_back();
            if (!t.empty()) groups.push_back(t);
            if (last) {
                std::vector<std::string> report = head;
                report.insert(report.end(), groups.begin(), groups.end());
                reports.push_back(report);
                groups.clear();
            }
        }
    }
    return reports;
}

struct Tally {
    int parsed = 0, refused = 0;
};

void parse_all(const std::filesystem::path& file, Tally& tally) {
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& tokens : reports_of(text)) {
        SCOPED_TRACE(file.filename().string() + ": " + [&] {
            std::string s;
            for (auto& t : tokens) s += t + ' ';
            return s;
        }());
        try {
            SynopParser p(tokens);
            const obz::Report report(p.tree); // the tree must also make a report
            EXPECT_EQ(report.type, obz::ReportType::synop);
            EXPECT_FALSE(p.source_id().empty());
            ++tally.parsed;
        } catch (const BadConversion& e) {
            ++tally.refused;
        } catch (const std::out_of_range& e) { // also the calendar's bad day of month
            ++tally.refused;
        } catch (const std::length_error& e) {
            ++tally.refused;
        }
    }
}

} // namespace

TEST(BulletinCorpus, EveryReportIsParsedOrRefused) {
    const auto data = obz_test::shared_data();
    if (data.empty()) GTEST_SKIP() << "shared/data is not there";
    obz_test::FixedClock clock("20230118T130000");
    Tally tally;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data / "synop" / "bulletins")) {
        if (!entry.is_regular_file() || entry.path().extension() == ".csv") continue;
        ++files;
        parse_all(entry.path(), tally);
    }
    EXPECT_EQ(files, 14);
    RecordProperty("parsed", tally.parsed);
    RecordProperty("refused", tally.refused);
    std::cout << "bulletin reports: " << tally.parsed << " parsed, " << tally.refused << " refused\n";
    // Counts of today's parser: a change that refuses more must show here.
    EXPECT_EQ(tally.parsed, 257);
    EXPECT_EQ(tally.refused, 0);
}

TEST(BulletinCorpus, SplitterFindsReportsAndHeads) {
    const auto reports =
        reports_of("ZCZC 123\nSMCU20 MUHV 310000\nAAXX 31001\n78310 01470 70303=\n78328 nil=\nNNNN\n");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], (std::vector<std::string>{"AAXX", "31001", "78310", "01470", "70303"}));
    EXPECT_EQ(reports[1], (std::vector<std::string>{"AAXX", "31001", "78328", "nil"}));
    const auto ships =
        reports_of("SMVD01 KWBC 190000\nBBXX\nZDLP 19004 99607 50455=\nWDD95 19001 99170 71577=\n");
    ASSERT_EQ(ships.size(), 2u);
    EXPECT_EQ(ships[1], (std::vector<std::string>{"BBXX", "WDD95", "19001", "99170", "71577"}));
}
