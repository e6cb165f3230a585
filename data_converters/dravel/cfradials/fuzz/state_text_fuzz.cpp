// Fuzz target of the volume state's text: whatever the INFO text reader
// takes is written back to a text that reads to the same tree (and is
// written again to the same text); whatever the state reader takes as a
// whole state is written, with its count and digest, to a state that reads
// to the same entries. A broken round trip aborts.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "state_text.hpp"
#include "volume_state.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace pt = boost::property_tree;

namespace {

// The entries without the keys the writer puts in.
pt::ptree entries_of(pt::ptree tree) {
    for (auto& child : tree) {
        child.second.erase("entries_in_file");
        child.second.erase("state_crc32c");
    }
    return tree;
}

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    pt::ptree tree;
    if (cfr2::read_info_text(text, tree).empty()) {
        const std::string written = cfr2::write_info_text(tree);
        pt::ptree again;
        check(cfr2::read_info_text(written, again).empty());
        check(again == tree);
        check(cfr2::write_info_text(again) == written);
    }

    pt::ptree state;
    if (cfr2::read_state_text(text, state).empty()) {
        pt::ptree copy = state;
        const std::string written = cfr2::write_state_text(copy);
        pt::ptree again;
        check(cfr2::read_state_text(written, again).empty());
        check(entries_of(again) == entries_of(state));
        check(cfr2::write_state_text(again) == written);
    }
    return 0;
}
