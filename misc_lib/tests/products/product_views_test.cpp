// The typed product views: their records at the file's byte offsets, and
// each view mapped over a file of the test.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mapped_files.h"
#include "product_views.h"
#include "zarn/test/support.hpp"

namespace {

// The tests below build their expected words from these sizes. In the products with a protect
// block, results start at 1664 because 640 header bytes and 1024 setup bytes come first. A field
// that moves stops the build before a view is read.
static_assert(sizeof(product_hdr) == 640 && sizeof(misc_protect_setup) == 1024);
static_assert(sizeof(gage_results) == 40 && sizeof(vvp_results) == 84 && sizeof(sline_results) == 1000 &&
              sizeof(tdwr_results) == 100);
static_assert(offsetof(generic_product, body) == 640 && offsetof(cartesian_product, data) == 640);
static_assert(offsetof(gage_product, results) == 640 && offsetof(vvp_product, results) == 640);
static_assert(offsetof(sline_product, protect) == 640 && offsetof(sline_product, results) == 1664);
static_assert(offsetof(tdwr_product, protect) == 640 && offsetof(tdwr_product, results) == 1664);
static_assert(sizeof(raw_product_record) == 6144 && sizeof(raw_prod_bhdr) == 12);
static_assert(offsetof(raw_product_record, data.words) == 12 && offsetof(raw_product, records) == 0);

// Each file word names its own offset, so the value read through a member is that member's place
// in the file. open() leaves the length and handle in size_ and handle_, and close() hands them
// back.
class ProductViews : public zarn::test::SandboxTest {
protected:
    // A file whose every 32-bit word holds its own byte offset.
    std::string write(std::size_t bytes) {
        // bytes must be a multiple of 4: the vector holds bytes / 4 whole words, while the string
        // below takes bytes characters from it.
        std::vector<std::uint32_t> words(bytes / 4);
        for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint32_t>(4 * i);
        const std::string path = box_.path("product");
        zarn::test::write_file(path, std::string(reinterpret_cast<const char*>(words.data()), bytes));
        return path;
    }
    template <typename View>
    const View* open(const std::string& path) {
        const View* view = nullptr;
        // EXPECT rather than ASSERT, because a fatal gtest assertion cannot stand in a function
        // that returns a value.
        EXPECT_EQ(iprod_open(path.c_str(), &view, &size_, &handle_), 1u);
        return view;
    }
    // Fits the latest open() only, since the next one overwrites size_ and handle_. Each block
    // below therefore closes its view before another is opened.
    void close(const void* view) { EXPECT_EQ(imapclose(const_cast<void*>(view), size_, handle_), 1u); }
    static std::uint32_t word(const void* p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }

    std::int32_t size_ = 0;
    int handle_ = 0;
};

TEST_F(ProductViews, RecordsLieAtTheirFileOffsets) {
    // 22432 bytes: three full raw records and a tail, enough for the farthest word read below, at
    // 12304.
    const std::string path = write(3 * 6144 + 4000);
    {
        const auto* v = open<vvp_product>(path);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(size_, 3 * 6144 + 4000);
        EXPECT_EQ(word(&v->results[2]), 640u + 2 * 84);
        close(v);
    }
    {
        const auto* v = open<gage_product>(path);
        EXPECT_EQ(word(&v->results[3]), 640u + 3 * 40);
        close(v);
    }
    {
        const auto* v = open<sline_product>(path);
        EXPECT_EQ(word(&v->protect.regions[1]), 640u + 32);
        EXPECT_EQ(word(&v->results[1]), 1664u + 1000);
        close(v);
    }
    {
        const auto* v = open<tdwr_product>(path);
        EXPECT_EQ(word(&v->results[5]), 1664u + 500);
        close(v);
    }
    {
        const auto* v = open<generic_product>(path);
        EXPECT_EQ(word(v->body + 8), 648u);
        EXPECT_EQ(word(&v->hdr.product_end), 332u);
        close(v);
    }
    {
        const auto* v = open<cartesian_product>(path);
        EXPECT_EQ(word(v->data + 1000), 1640u);
        close(v);
    }
    {
        const auto* v = open<raw_product>(path);
        EXPECT_EQ(word(&v->records[1].ingest), 6144u);
        EXPECT_EQ(word(&v->records[2].data.bhdr), 12288u);
        // Two-byte words after the 12-byte header: words[2] lies at 12 + 2 * 2 = 16 in its record.
        EXPECT_EQ(word(&v->records[2].data.words[2]), 12288u + 16);
        close(v);
    }
    const product_hdr* missing = nullptr;
    EXPECT_NE(iprod_open(box_.path("none").c_str(), &missing, &size_, &handle_), 1u);
}

} // namespace
