// The GIF files of the map library's malformed-file corpus: the underlay
// reader refuses each of them and leaves the record as it was.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "gif_reader.h"

namespace {

TEST(GifCorpus, EveryMalformedPictureIsRefused) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(MAPS_CORPUS)) {
        if (entry.path().extension() != ".gif") continue;
        SCOPED_TRACE(entry.path().filename().string());
        PICINFO p{};
        p.width = 77;
        EXPECT_EQ(ReadGIFFilename(entry.path().c_str(), &p), 0);
        EXPECT_EQ(p.width, 77);
        EXPECT_EQ(p.pixels, nullptr);
        ++files;
    }
    EXPECT_EQ(files, 8);
}

} // namespace
