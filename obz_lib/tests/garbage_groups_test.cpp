// Reports of random groups built from report characters: every one is
// parsed or refused with one of the parsers' errors, never anything else.
#include <random>
#include <stdexcept>

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include "obz/conversion.hpp"
#include "obz/metar_parser.hpp"
#include "obz/report.hpp"
#include "obz/synop_parser.hpp"
#include "report_test_helpers.hpp"

using namespace tzk::zarn;

namespace {

std::vector<std::string> random_report(std::mt19937& rng, const char* type) {
    static const std::string alphabet = "0123456789/MKTPSGQAVRBCFENWLDZ+-$";
    std::uniform_int_distribution<int> groups(0, 12), length(0, 9), pick(0, alphabet.size() - 1);
    std::vector<std::string> tokens{type};
    for (int g = groups(rng); g > 0; --g) {
        std::string t;
        for (int n = length(rng); n > 0; --n) t += alphabet[pick(rng)];
        tokens.push_back(t);
    }
    return tokens;
}

template <class Parser>
void parse_or_refuse(const std::vector<std::string>& tokens, int& parsed) {
    try {
        Parser p(tokens);
        (void)obz::Report(p.tree);
        ++parsed;
    } catch (const BadConversion&) {
    } catch (const std::out_of_range&) {       // also the calendar's bad day, month or year
    } catch (const boost::bad_lexical_cast&) { // an unreadable time in Report
    }
}

} // namespace

TEST(GarbageGroups, AreParsedOrRefusedWithTheParsersErrors) {
    obz_test::FixedClock clock("20261210T120000");
    std::mt19937 rng(20261210);
    int metars = 0, synops = 0;
    for (int i = 0; i < 3000; ++i) {
        const auto metar = random_report(rng, "METAR");
        parse_or_refuse<MetarParser>(metar, metars);
        parse_or_refuse<SynopParser>(random_report(rng, "AAXX"), synops);
    }
    // Enough of them get through to reach the group tests.
    EXPECT_GT(metars, 300);
    EXPECT_GT(synops, 100);
}
