// The RAW writer against an independent reader of the records, block
// headers and ray code, on ingest files made here.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_types.h"
#include "detail/byte_fields.hpp"
#include "dsp_lib.h"
#include "header_builders.h"
#include "../hex_text.hpp"
#include "product_files.h"
#include "raw_writer.h"
#include "zarn/test/support.hpp"

namespace {

using zarn::misc::detail::get;
using zarn::misc::detail::put;

// pad: each ray starts on a whole word, as the writer of ingest files
// leaves them; without it a ray after an odd length starts at an odd byte.
std::vector<unsigned char> ingest_file(int type, int slots, std::mt19937& rng, int max_bins,
                                       bool pad = true) {
    // Bytes per bin. The resolution comes in bits, so an 8-bit type gives 1 and a 16-bit type 2; 8
    // * b goes back into the header at byte 36.
    const int b = idata_resolution(type) / 8;
    std::vector<unsigned char> area;
    std::vector<std::int32_t> table;
    int present = 0;
    for (int r = 0; r < slots; ++r) {
        // About one slot in five is left out. It still gets a table entry, 0, so the table has one
        // entry per slot whatever the number of rays.
        if (rng() % 5 == 0) {
            table.push_back(0);
            continue;
        }
        ++present;
        // Offsets count from 1 at the start of the ray area, which keeps 0 free for a missing ray.
        // After a first ray of 12 header bytes and 3 one-byte bins, padded to 16, the next entry
        // is 17.
        table.push_back(static_cast<std::int32_t>(area.size() + 1));
        unsigned char head[12] = {};
        // The count runs from 0 to max_bins - 1, so a ray can be a bare 12-byte header. max_bins
        // must be at least 1 for the remainder to be defined.
        const int bins = static_cast<int>(rng() % static_cast<unsigned>(max_bins));
        put<std::uint16_t>(head, 0, static_cast<std::uint16_t>(rng()));
        put<std::uint16_t>(head, 8, static_cast<std::uint16_t>(bins));
        area.insert(area.end(), head, head + 12);
        // A third of the bytes are forced to zero, so zeros often stand side by side between
        // random values, which plain random bytes would rarely give the ray code.
        for (int i = 0; i < bins * b; ++i)
            area.push_back(rng() % 3 == 0 ? 0 : static_cast<unsigned char>(rng()));
        // The padding byte belongs to no bin and is not counted in the ray header, so the bin
        // count alone does not tell where the next ray starts; the table does.
        if (pad && area.size() % 2) area.push_back(0);
    }
    // 76 header bytes, then 4 for each slot. The rays are appended last: the byte count below adds
    // area.size() to this size and would count them twice if they were already in.
    std::vector<unsigned char> file(76 + 4 * table.size());
    put<std::uint16_t>(file.data(), 0, 24);
    put<std::uint32_t>(file.data(), 4, static_cast<std::uint32_t>(file.size() + area.size()));
    put<std::uint16_t>(file.data(), 30, static_cast<std::uint16_t>(slots));
    // Slots and present rays are separate fields: 40 slots with 9 missing give 40 at byte 30 and
    // 31 here.
    put<std::uint16_t>(file.data(), 32, static_cast<std::uint16_t>(present));
    put<std::uint16_t>(file.data(), 36, static_cast<std::uint16_t>(8 * b));
    put<std::uint16_t>(file.data(), 38, static_cast<std::uint16_t>(type));
    std::memcpy(file.data() + 76, table.data(), 4 * table.size());
    file.insert(file.end(), area.begin(), area.end());
    return file;
}

// Keeps the files of a test in a sandbox directory. Ingest files share one base name, the writer
// gets that name or pointers to the same bytes, and a Python reader that is given the base name
// too judges the result.
class RawWriter : public zarn::test::SandboxTest {
protected:
    // The common stem of the ingest files; sIngestEnd(type, sweep) supplies the rest of a name,
    // while the writer is passed the bare stem.
    std::string base() { return box_.path("TST"); }
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // writer opens it. An existing file of that name is truncated, which is how
    // EmptyMaskAndBadFiles swaps in a bad one.
    void write(const std::string& name, const std::vector<unsigned char>& bytes) {
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Yields text of the form "1=A,2=B" with the library's name for each type; the comma goes in
    // only once something stands before it.
    std::string names(const std::vector<int>& types) {
        std::string out;
        for (int t : types) out += (out.empty() ? "" : ",") + std::to_string(t) + "=" + sdata_name6(t);
        return out;
    }
    // {1, 2, 3} gives "1,2,3", and an empty list gives an empty string.
    std::string join(const std::vector<int>& v) {
        std::string out;
        for (int x : v) out += (out.empty() ? "" : ",") + std::to_string(x);
        return out;
    }
    // What the independent reader says of a RAW file: "ok\n" or its errors.
    std::string read_back(const std::string& raw, const std::vector<int>& sweeps,
                          const std::vector<int>& types, int slots) {
        // The arguments are pasted into single-quoted Python literals, so a path or name with a
        // quote or a backslash would break the program. sys.argv is set before exec runs the
        // script in the same interpreter, and the script therefore sees these arguments as its
        // own.
        const auto lines = zarn::test::python_lines(
            std::string("import sys\nsys.argv = ['', '") + raw + "', '" + base() + "', '" + join(sweeps) +
            "', '" + join(types) + "', '" + std::to_string(slots) + "', '" + names(types) +
            "']\nexec(open('" MISC_TEST_SCRIPTS "/ingest/raw_reader.py').read())\n");
        // All lines are kept, so a further line next to "ok" makes the comparison with "ok\n" fail
        // and shows up in the test's output.
        std::string all;
        for (const auto& l : lines) all += l + "\n";
        return all;
    }
};

TEST_F(RawWriter, RandomSweepsReadBackByAnIndependentReader) {
    // With a fixed seed the files are the same in every run, since the C++ standard fixes the
    // output of std::mt19937.
    std::mt19937 rng(108);
    // A 16-bit type of up to 4000 bins makes rays longer than a record.
    const std::vector<int> types{1, 2, 3, idata_alt_type(3)};
    const int slots = 40;
    const int sweep_count = 3;
    for (int s = 1; s <= sweep_count; ++s)
        for (int t : types) {
            // The mask still names type 3 and the reader is still asked for sweep 2, so writer and
            // reader both have to get along without this one file.
            if (s == 2 && t == 3) continue; // a missing file
            // In the third sweep a ray can reach 3999 bins; at two bytes each plus 12 of header
            // that is 8010 bytes, more than the 6144 of one record. The other sweeps stop at 300
            // bins.
            write(base() + sIngestEnd(t, s), ingest_file(t, slots, rng, s == 3 ? 4000 : 301));
        }
    ingest_header ingest{};
    dsp_data_mask mask{};
    for (int t : types) DspMaskSet(&mask, t);
    // The mask of recorded types lies at byte 628, from where ConversionModesChangeTheTaskMask
    // reads back what the writer made of it. The sweep count goes to 1430 and the slots per sweep
    // to 196.
    std::memcpy(reinterpret_cast<unsigned char*>(&ingest) + 628, &mask, sizeof mask);
    put<std::int16_t>(&ingest, 1430, sweep_count);
    put<std::int16_t>(&ingest, 196, slots);
    product_hdr product{};
    put<std::int16_t>(&product, 24, 15);
    // One entry for each of the three sweeps, all non-zero; the reader below is told to expect
    // sweeps 1, 2 and 3.
    const std::uint8_t sweeps[] = {1, 1, 1};
    const std::string raw = box_.path("out.raw");
    // The writer returns 1 for success. A failure ends the test here, because the checks that
    // follow need a product to read.
    ASSERT_EQ(RawFromIngest(raw.c_str(), base().c_str(), &product, &ingest, sweeps, "site", 100), 1u);
    // 3 sweeps of 4 types less the skipped one. The writer puts this count into the caller's own
    // header.
    EXPECT_EQ(get<std::int16_t>(&ingest, 92), 11); // eleven data files
    EXPECT_EQ(read_back(raw, {1, 2, 3}, types, slots), "ok\n");
    // Nothing but the product is left beside it.
    int entries = 0;
    // rfind with position 0 tests for a prefix, and the bool adds 0 or 1. A leftover whose name
    // starts with that of the product, say out.raw.1, would make the count 2.
    for (const auto& e : std::filesystem::directory_iterator(box_.path("")))
        entries += e.path().filename().string().rfind("out.raw", 0) == 0;
    EXPECT_EQ(entries, 1);
}

// Rays at odd bytes, files at odd addresses and a product of many records
// give the same RAW file as the reader expects, by name and by pointer.
TEST_F(RawWriter, RaysAtOddBytesAndManyRecords) {
    std::mt19937 rng(1081);
    const std::vector<int> types{2, idata_alt_type(2)};
    // About four fifths of the slots hold rays, some 1920, with 700 bins on average. At 1 and 2
    // bytes a bin the two types come to roughly 4 million bytes, above the 600 * 6144 = 3,686,400
    // asked for below.
    const int slots = 2400;
    ingest_sweep_files files{};
    std::vector<std::vector<unsigned char>> shifted;
    for (int t : types) {
        const auto file = ingest_file(t, slots, rng, 1401, false);
        write(base() + sIngestEnd(t, 1), file);
        // Makes a vector of one zero byte and puts the file behind it. C++17 evaluates the object
        // expression before the arguments, so shifted.back() is already the new vector. The lead
        // byte moves the file to an odd address, as the heap block itself starts at an even one.
        shifted.emplace_back(1, 0).insert(shifted.back().end(), file.begin(), file.end());
    }
    for (std::size_t i = 0; i < types.size(); ++i) {
        // Both arrays are indexed by type number. The pointer skips the lead byte and the size
        // leaves it out. files holds bare pointers, so shifted must stay alive until
        // RawFromIngestPtrs has returned.
        files.data[types[i]] = shifted[i].data() + 1;
        files.size[types[i]] = static_cast<std::int32_t>(shifted[i].size() - 1);
    }
    dsp_data_mask mask{};
    for (int t : types) DspMaskSet(&mask, t);
    ingest_header ingest{};
    std::memcpy(reinterpret_cast<unsigned char*>(&ingest) + 628, &mask, sizeof mask);
    put<std::int16_t>(&ingest, 1430, 1);
    put<std::int16_t>(&ingest, 196, slots);
    product_hdr product{};
    put<std::int16_t>(&product, 24, 15);
    const std::uint8_t sweeps[] = {1};
    const std::string by_name = box_.path("name.raw"), by_pointer = box_.path("pointer.raw");
    ASSERT_EQ(RawFromIngest(by_name.c_str(), base().c_str(), &product, &ingest, sweeps, "s", 0), 1u);
    // More than 3 MiB: several batches of records, and writing started on the way.
    EXPECT_GT(std::filesystem::file_size(by_name), 600u * 6144);
    EXPECT_EQ(read_back(by_name, {1}, types, slots), "ok\n");
    // The headers go in as the first call left them, with the writer's changes, and the product
    // still has to come out the same byte for byte.
    ASSERT_EQ(RawFromIngestPtrs(by_pointer.c_str(), &files, sweeps, "s", 0, &product, &ingest), 1u);
    EXPECT_EQ(read_back(by_pointer, {1}, types, slots), "ok\n");
    std::ifstream a(by_name, std::ios::binary), b(by_pointer, std::ios::binary);
    // The form with four iterators compares the lengths as well; {} stands for the end iterator of
    // a stream buffer.
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b), {}));
}

// What the path named is replaced, whatever it was, and left alone where
// the product cannot take its place; a file replaced while the last one is
// still being let go is let go too.
TEST_F(RawWriter, ReplacesWhatThePathNamed) {
    std::mt19937 rng(61);
    dsp_data_mask mask{};
    DspMaskSet(&mask, 2);
    ingest_header ingest{};
    std::memcpy(reinterpret_cast<unsigned char*>(&ingest) + 628, &mask, sizeof mask);
    put<std::int16_t>(&ingest, 1430, 1);
    put<std::int16_t>(&ingest, 196, 30);
    product_hdr product{};
    put<std::int16_t>(&product, 24, 15);
    const std::uint8_t sweeps[] = {1};
    write(base() + sIngestEnd(2, 1), ingest_file(2, 30, rng, 900));
    const std::string old_text = "the last product";
    // Reads a file as raw bytes up to its end; one that cannot be opened gives an empty string.
    const auto text_of = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        // A plain function pointer accepts only lambdas without captures, so the two paths and the
        // old text are passed in as arguments.
        void (*make)(const std::string& path, const std::string& other, const std::string& text);
        // False where the call has to fail and leave in place what was there.
        bool replaced;
    };
    const Case cases[] = {
        {"nothing", [](const std::string&, const std::string&, const std::string&) {}, true},
        {"a file with a second link",
         [](const std::string& path, const std::string& other, const std::string& text) {
             // The unnamed stream is closed by the end of this statement, so the text is in the
             // file before the second name is made.
             std::ofstream(path, std::ios::binary) << text;
             // Both names now lead to the same file. Writing into it would change the text under
             // both, so the later check of other passes only if path is given a new file.
             fs::create_hard_link(path, other);
         },
         true},
        {"a link to a file",
         [](const std::string& path, const std::string& other, const std::string& text) {
             std::ofstream(other, std::ios::binary) << text;
             // The target comes first: path becomes the link and other holds the text. A writer
             // that followed the link would overwrite other.
             fs::create_symlink(other, path);
         },
         true},
        {"a directory",
         [](const std::string& path, const std::string&, const std::string&) { fs::create_directory(path); },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = box_.path("r" + std::to_string(n) + ".raw");
        // n is raised here, after path was built from it, so the names pair up as r0 with o0, r1
        // with o1 and so on.
        const std::string other = box_.path("o" + std::to_string(n++));
        c.make(path, other, old_text);
        const message_code code =
            RawFromIngest(path.c_str(), base().c_str(), &product, &ingest, sweeps, "s", 0);
        // Some code other than 1 is enough here, but the directory must still stand. The remaining
        // checks need a product and are skipped.
        if (!c.replaced) {
            EXPECT_NE(code, 1u);
            EXPECT_TRUE(fs::is_directory(path));
            continue;
        }
        ASSERT_EQ(code, 1u);
        // is_symlink looks at the name itself without following it, so this tells a new file from
        // a write through the link.
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(read_back(path, {1}, {2}, 30), "ok\n");
        // Only the two link cases make other; in the first case there is no old text to compare.
        if (fs::exists(other)) {
            EXPECT_EQ(text_of(other), old_text);
        }
    }
    // Products written over each other in a row: each one whole.
    const std::string again = box_.path("again.raw");
    ASSERT_EQ(RawFromIngest(again.c_str(), base().c_str(), &product, &ingest, sweeps, "s", 0), 1u);
    // The inputs stay the same, so the five later products must equal this one. That holds only
    // while nothing that varies from call to call, such as the time of day, goes into the file.
    const std::string first = text_of(again);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(RawFromIngest(again.c_str(), base().c_str(), &product, &ingest, sweeps, "s", 0), 1u);
        EXPECT_EQ(text_of(again), first);
    }
}

TEST_F(RawWriter, EmptyMaskAndBadFiles) {
    std::mt19937 rng(7);
    ingest_header ingest{};
    put<std::int16_t>(&ingest, 1430, 1);
    put<std::int16_t>(&ingest, 196, 4);
    product_hdr product{};
    put<std::int16_t>(&product, 24, 15);
    const std::uint8_t sweeps[] = {1};
    const std::string raw = box_.path("empty.raw");
    // First a file with data, then an empty task: still two records.
    dsp_data_mask mask{};
    DspMaskSet(&mask, 2);
    std::memcpy(reinterpret_cast<unsigned char*>(&ingest) + 628, &mask, sizeof mask);
    // Four rays of at most 19 one-byte bins come to 124 bytes before coding and fit into one data
    // record. With the two leading records that makes the 3 * 6144 = 18432 bytes expected below.
    write(base() + sIngestEnd(2, 1), ingest_file(2, 4, rng, 20));
    ASSERT_EQ(RawFromIngest(raw.c_str(), base().c_str(), &product, &ingest, sweeps, "s", 0), 1u);
    EXPECT_EQ(std::filesystem::file_size(raw), 3u * 6144);
    // With the mask cleared no type is recorded. The path stays the same, so the file has to
    // shrink from 18432 to 2 * 6144 = 12288 bytes, a size the writer also reports at byte 4 of the
    // product header.
    std::memset(reinterpret_cast<unsigned char*>(&ingest) + 628, 0, sizeof mask);
    ASSERT_EQ(RawFromIngest(raw.c_str(), base().c_str(), &product, &ingest, sweeps, "s", 0), 1u);
    EXPECT_EQ(get<std::int32_t>(&product, 4), 12288);
    EXPECT_EQ(std::filesystem::file_size(raw), 12288u);

    // A data file whose byte count claims more than it holds.
    std::memcpy(reinterpret_cast<unsigned char*>(&ingest) + 628, &mask, sizeof mask);
    auto bad = ingest_file(2, 4, rng, 20);
    // Raises the byte count at 4 to 100 more than the true length and leaves the rest of the file
    // valid, so this field alone causes the failure.
    put<std::uint32_t>(bad.data(), 4, static_cast<std::uint32_t>(bad.size() + 100));
    write(base() + sIngestEnd(2, 1), bad);
    // A fresh name, so a file found there could only come from the failed call.
    const std::string failed = box_.path("bad.raw");
    EXPECT_EQ(RawFromIngest(failed.c_str(), base().c_str(), &product, &ingest, sweeps, "s", 0), 0xCC0008u);
    EXPECT_FALSE(std::filesystem::exists(failed));
    // Counts the product itself as well as names that go on after it, so 0 means the failed call
    // left no partial file behind.
    int left = 0;
    for (const auto& e : std::filesystem::directory_iterator(box_.path("")))
        left += e.path().filename().string().rfind("bad.raw", 0) == 0;
    EXPECT_EQ(left, 0);
    // A directory that does not exist.
    EXPECT_EQ(
        RawFromIngest(box_.path("no/such.raw").c_str(), base().c_str(), &product, &ingest, sweeps, "s", 0),
        0xCC0012u);
}

TEST_F(RawWriter, ConversionModesChangeTheTaskMask) {
    std::mt19937 rng(12);
    // The 16-bit partner of type 2, and the type to which conversion mode 1 takes it.
    const int wide = idata_alt_type(2);
    const auto dbz = ingest_file(2, 6, rng, 31);
    const auto dbz16 = ingest_file(wide, 6, rng, 31);
    struct Case {
        bool with16;
        std::uint16_t total_files;
    };
    // Both cases end with one file: type 2 alone is converted to the wide type, and where both are
    // recorded the wide one is taken as it is.
    for (const Case c : {Case{false, 1}, Case{true, 1}}) {
        ingest_sweep_files files{};
        files.data[2] = dbz.data();
        files.size[2] = static_cast<std::int32_t>(dbz.size());
        dsp_data_mask mask{};
        DspMaskSet(&mask, 2);
        if (c.with16) {
            files.data[wide] = dbz16.data();
            files.size[wide] = static_cast<std::int32_t>(dbz16.size());
            DspMaskSet(&mask, wide);
        }
        ingest_header ingest{};
        std::memcpy(reinterpret_cast<unsigned char*>(&ingest) + 628, &mask, sizeof mask);
        put<std::int16_t>(&ingest, 1430, 1);
        put<std::int16_t>(&ingest, 196, 6);
        product_hdr product{};
        put<std::int16_t>(&product, 24, 15);
        // Byte 176 begins the part that GetRawPsiMask reads in the next test. Eight bytes into it
        // lies the conversion mode: 1 here for 16-bit data, 2 there for 8-bit data.
        put<std::int32_t>(&product, 176 + 8, 1);
        const std::uint8_t sweeps[] = {1};
        const std::string raw = box_.path("mode1.raw");
        ASSERT_EQ(RawFromIngestPtrs(raw.c_str(), &files, sweeps, "s", 0, &product, &ingest), 1u);
        dsp_data_mask after;
        std::memcpy(&after, reinterpret_cast<unsigned char*>(&ingest) + 628, sizeof after);
        // The mask in the caller's header is rewritten to name what went into the file, so a
        // caller who uses the header again starts from the changed set.
        EXPECT_FALSE(lDspMaskTest(&after, 2));
        EXPECT_TRUE(lDspMaskTest(&after, wide));
        EXPECT_EQ(get<std::uint16_t>(&ingest, 92), c.total_files);
        // The one data header in the RAW file is of the 16-bit type.
        std::ifstream in(raw, std::ios::binary);
        // Room for the two leading records and the first data record; if the file were shorter,
        // the rest would stay zero.
        std::vector<char> bytes(3 * 6144);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Skips two records and the 12 bytes that stand before the data header; 38 is the type
        // field, as ingest_file fills it.
        EXPECT_EQ(get<std::uint16_t>(bytes.data(), 2 * 6144 + 12 + 38), wide);
        // Only the 16-bit file was read when both were recorded: its header
        // is the caller's one.
        if (c.with16) {
            EXPECT_EQ(std::memcmp(bytes.data() + 2 * 6144 + 12, dbz16.data(), 76), 0);
        }
    }
}

TEST_F(RawWriter, ModeTwoConvertsSixteenBitData) {
    std::mt19937 rng(13);
    const int wide = idata_alt_type(2);
    const auto dbz16 = ingest_file(wide, 5, rng, 33); // odd bin counts padded after conversion
    ingest_sweep_files files{};
    files.data[wide] = dbz16.data();
    files.size[wide] = static_cast<std::int32_t>(dbz16.size());
    dsp_data_mask mask{};
    DspMaskSet(&mask, wide);
    ingest_header ingest{};
    std::memcpy(reinterpret_cast<unsigned char*>(&ingest) + 628, &mask, sizeof mask);
    put<std::int16_t>(&ingest, 1430, 1);
    put<std::int16_t>(&ingest, 196, 5);
    product_hdr product{};
    put<std::int16_t>(&product, 24, 15);
    put<std::int32_t>(&product, 176 + 8, 2);
    const std::uint8_t sweeps[] = {1};
    const std::string raw = box_.path("mode2.raw");
    ASSERT_EQ(RawFromIngestPtrs(raw.c_str(), &files, sweeps, "s", 0, &product, &ingest), 1u);
    dsp_data_mask after;
    std::memcpy(&after, reinterpret_cast<unsigned char*>(&ingest) + 628, sizeof after);
    EXPECT_TRUE(lDspMaskTest(&after, 2));
    EXPECT_FALSE(lDspMaskTest(&after, wide));
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes(3 * 6144);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The data header is rewritten along with the data: the source has the wide type at 38 and 16
    // bits at 36, and the file has to say 2 and 8.
    EXPECT_EQ(get<std::uint16_t>(bytes.data(), 2 * 6144 + 12 + 38), 2);
    EXPECT_EQ(get<std::uint16_t>(bytes.data(), 2 * 6144 + 12 + 36), 8);
    // The product header records the converted set as well.
    dsp_data_mask raw_mask;
    GetRawPsiMask(&raw_mask, bytes.data() + 176);
    EXPECT_TRUE(lDspMaskTest(&raw_mask, 2));
}

} // namespace

namespace {

// The value conversion of a task against the same quantities computed by
// Python from the task's bytes.
TEST(FillDataConvertTask, MatchesAnIndependentComputation) {
    std::mt19937 rng(1108);
    // Twelve rounds take the four values at byte 276 and the three at 1278 through each of their
    // pairs once, since 3 and 4 share no factor.
    for (int round = 0; round < 12; ++round) {
        std::vector<unsigned char> task(sizeof(task_configuration));
        // The whole task is random before single fields are set, so a value read from a wrong
        // place would most likely come out wrong.
        for (auto& b : task) b = static_cast<unsigned char>(rng());
        // Copies as many bytes as the argument's type has, so the casts at the calls decide how
        // much of the task is overwritten.
        const auto set = [&](std::size_t at, auto v) { std::memcpy(task.data() + at, &v, sizeof v); };
        set(268, static_cast<std::int32_t>(250 + rng() % 2000));
        set(276, static_cast<std::uint16_t>(round % 4));
        set(1252, static_cast<std::int32_t>(300 + rng() % 1000));
        set(1278, static_cast<std::uint16_t>(round % 3));
        // Clears the byte in rounds 0, 5 and 10. It can be 0 by chance in others too; the Python
        // side tests the same byte, so the expected list still fits.
        if (round % 5 == 0) task[332 + 2] = 0; // first class without bits: the default list
        // With 500 at byte 1252 and 1000 at 268 the width is 500 * 1000 / 40000 = 12.5. The
        // velocity is 1 to 4 times that by the value at 276, so 25 for a 1, and both are halved
        // when 1278 holds 2. repr keeps the full precision of a double.
        const auto lines = zarn::test::python_lines(
            "import struct\n"
            "t = bytes.fromhex('" +
            hex(task) +
            "')\n"
            "prf, = struct.unpack_from('<i', t, 268); case, = struct.unpack_from('<H', t, 276)\n"
            "wl, = struct.unpack_from('<i', t, 1252); mode, = struct.unpack_from('<H', t, 1278)\n"
            "v = wl * prf / 40000 * (1, 2, 3, 4)[case] / (2 if mode == 2 else 1)\n"
            "w = wl * prf / 40000 / (2 if mode == 2 else 1)\n"
            "c = t[332:356] if t[334] != 0 else bytes([0, 0, 8, 0]) + bytes([255, 0, 0, 0]) * 5\n"
            "print(repr(v)); print(repr(w)); print(repr(wl / 100)); print(c.hex())\n");
        ASSERT_EQ(lines.size(), 4u);
        data_convert convert;
        FillDataConvertTask(&convert, reinterpret_cast<const task_configuration*>(task.data()));
        EXPECT_NEAR(convert.nyquist_velocity, std::stod(lines[0]), 1e-6 * std::stod(lines[0])) << round;
        EXPECT_NEAR(convert.nyquist_width, std::stod(lines[1]), 1e-6 * std::stod(lines[1])) << round;
        EXPECT_NEAR(convert.wavelength, std::stod(lines[2]), 1e-9) << round;
        EXPECT_EQ(convert.unit_flags, 0);
        std::string classes;
        // A class is four bytes, written as eight hex digits in field order to match the 24 bytes
        // Python prints from 332 on. The default list reads 00000800 and then ff000000 five times.
        for (const auto& e : convert.classes)
            for (unsigned b : {e.class_type, e.first_bit, e.bit_count, e.spare}) {
                static const char* d = "0123456789abcdef";
                classes += d[b >> 4];
                classes += d[b & 15];
            }
        EXPECT_EQ(classes, lines[3]) << round;
    }
}

} // namespace
