// Reports per second of the METAR and SYNOP parsers over the real reports
// of shared/data (the METAR cases and the SYNOP bulletins).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/property_tree/json_parser.hpp>

#include "obz/metar_parser.hpp"
#include "obz/synop_parser.hpp"

namespace {

using Corpus = std::vector<std::vector<std::string>>;

// Splits at runs of white space, so line breaks inside a report do not matter and blank text gives
// no tokens.
std::vector<std::string> tokens_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    return tokens;
}

const std::filesystem::path kData = OBZ_SHARED_DATA;

Corpus metar_corpus() {
    Corpus corpus;
    const auto file = kData / "metar" / "pymetdecoder_metar_cases.json";
    // A missing file gives an empty corpus, which parse_corpus reports as a skipped benchmark;
    // read_json would throw instead.
    if (!std::filesystem::exists(file)) return corpus;
    boost::property_tree::ptree cases;
    boost::property_tree::read_json(file.string(), cases);
    for (const auto& c : cases.get_child("cases"))
        corpus.push_back(tokens_of(c.second.get<std::string>("report")));
    return corpus;
}

// Each AAXX report of the bulletins, up to its "=".
Corpus synop_corpus() {
    Corpus corpus;
    const auto dir = kData / "synop" / "bulletins";
    if (!std::filesystem::is_directory(dir)) return corpus;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".csv") continue;
        std::ifstream in(entry.path());
        // Declared per file, so neither a header nor an unfinished report carries over into the
        // next file.
        std::vector<std::string> head, report;
        for (std::string t; in >> t;) {
            if (t == "AAXX") {
                // Starts a new header; the token after it completes the pair that the reports
                // below it share.
                head = {t};
            } else if (head.size() == 1) {
                head.push_back(t);
            } else if (head.size() == 2) {
                // Noted before the "=" is cut off, since the token no longer shows it afterwards.
                // A lone "=" becomes empty and closes the report without adding a group.
                const bool last = t.ends_with('=');
                if (last) t.pop_back();
                if (!t.empty()) report.push_back(t);
                if (last) {
                    // The head stays in place for the next report: "AAXX 01004 02974 11582= 02975
                    // 11480=" gives two reports, each starting with AAXX 01004.
                    report.insert(report.begin(), head.begin(), head.end());
                    corpus.push_back(report);
                    report.clear();
                }
            }
        }
    }
    return corpus;
}

template <class Parser>
void parse_corpus(benchmark::State& state, const Corpus& corpus) {
    if (corpus.empty()) {
        state.SkipWithError("shared/data is not there");
        return;
    }
    for (auto _ : state) {
        for (const auto& tokens : corpus) {
            Parser parser(tokens);
            // Keeps the compiler from dropping a parse whose tree is otherwise unread.
            benchmark::DoNotOptimize(parser.tree);
        }
    }
    // Counts reports, not passes: 1000 iterations over 50 reports are 50000 items.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
}

void BM_MetarReports(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the files are read once, outside the timed loop.
    static const Corpus corpus = metar_corpus();
    parse_corpus<tzk::zarn::MetarParser>(state, corpus);
}
BENCHMARK(BM_MetarReports);

void BM_SynopReports(benchmark::State& state) {
    static const Corpus corpus = synop_corpus();
    parse_corpus<tzk::zarn::SynopParser>(state, corpus);
}
BENCHMARK(BM_SynopReports);

} // namespace
