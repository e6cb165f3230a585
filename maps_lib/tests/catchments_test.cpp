// Catchment files and their inventory: keywords, the store step, limits,
// offsets by number, joined files, WARNING values and the checked view.
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "maps_test_env.hpp"

namespace {

// Tests write small catchment files, load them and compare codes, raised messages and stored
// bytes. load_catch returns one file's result as a Catch, whose heap is a copy, so record and
// point can read it after the loaded memory is freed. The inventory tests work on whole
// directories and run the loader in a child process, which passes results back as printed text or
// as an image file that a Python script reads by byte offset. That image is then damaged one field
// at a time to see that the view is refused.
struct Catch {
    std::uint32_t code = 0;
    int lines = 0;
    catch_file_header8 header{};
    std::string heap;
    std::vector<std::uint32_t> raised;
    // Offsets in the header count from 1, so offset 1 is the first byte of the heap.
    const one_catch_header8& record(int i) const {
        return *reinterpret_cast<const one_catch_header8*>(heap.data() + header.catch_offset[i] - 1);
    }
    // Points of 32 bytes follow the 64-byte record: with offset 1, point 1 starts at byte 1 - 1 +
    // 64 + 32 = 96.
    const overlay_point8& point(int i, int p) const {
        return *reinterpret_cast<const overlay_point8*>(heap.data() + header.catch_offset[i] - 1 + 64 +
                                                        32 * p);
    }
};

Catch load_catch(const std::string& text) {
    const std::string path = mapstest::fresh_dir("cat") + "area.cat";
    zarn::test::write_file(path, text);
    Catch c;
    zarn::test::Messages messages;
    void* heap = nullptr;
    std::int32_t size = 0;
    c.code = LoadCatchFile(path.c_str(), &c.header, &heap, &size, &c.lines);
    // When the load gives no memory the string stays empty, which FileCases checks after a
    // failure.
    if (heap != nullptr) c.heap.assign(static_cast<const char*>(heap), static_cast<std::size_t>(size));
    std::free(heap);
    c.raised = messages.bare_codes();
    return c;
}

// The type-37 packing of a rain accumulation in millimetres.
std::uint16_t packed_mm(double mm) {
    const double count = std::floor(mm * 1000 + 0.5);
    // Counts are thousandths of a millimetre; below 4096 they stand as they are, so 3.0 mm is
    // 3000.
    if (count < 4096) return static_cast<std::uint16_t>(count < 0 ? 0 : count);
    const auto n = static_cast<std::uint64_t>(count);
    // 134217728 counts or more share one top value; 200000 mm, with 200000000 counts, lands here.
    if (n >= (1ull << 27)) return 0xFFFE;
    for (int e = 1; e <= 15; ++e) {
        // e is the exponent in the top 4 bits, and the mask drops the leading 1 it implies. 10.5
        // mm is 10500 counts: e = 2, 10500 >> 1 = 5250, less 4096 is 1154, so the result is 8192 +
        // 1154 = 9346.
        if (n < (1ull << (12 + e))) return static_cast<std::uint16_t>(e * 4096 + ((n >> (e - 1)) & 0xFFF));
    }
    return 0xFFFE;
}

const std::string kPad(200, ' '); // room in the point limit (file size / 10)

TEST(Catchments, FileCases) {
    constexpr std::uint32_t kDuplicate = 0x720003, kEmpty = 0x720004, kNoLabel = 0x720005;
    struct Case {
        std::string text;
        std::uint32_t code;
        std::vector<std::uint32_t> raised;
        std::function<void(const Catch&)> check;
    };
    // A case expects code 1 for success. raised lists the messages signalled during the load, in
    // order and apart from the returned code.
    const Case cases[] = {
        {"", kEmpty, {}, nullptr},
        {"; only a comment\n\n", kEmpty, {}, nullptr},
        {"1 2\n3 4\nLABEL 1 1\nEND\n" + kPad,
         1,
         {},
         [](const Catch& c) {
             // Points without a START belong to a catchment named Default with number 0.
             ASSERT_EQ(c.header.catch_count, 1);
             EXPECT_STREQ(c.record(0).name, "Default");
             EXPECT_EQ(c.record(0).number, 0u);
             EXPECT_EQ(c.record(0).point_count, 2);
             EXPECT_EQ(c.record(0).size, 10);
             EXPECT_DOUBLE_EQ(c.point(0, 1).lon, 3 * 0.017453292519943278);
             EXPECT_DOUBLE_EQ(c.point(0, 1).lat, 4 * 0.017453292519943278);
             // END is the fourth line, and the padding behind it is not counted.
             EXPECT_EQ(c.lines, 4);
         }},
        {"START 7 seven\nPOINT 1 1\nLABEL 1 1\nS 12\nSTART 3 \"three and more\"\nPOINTS 2 2\nLABEL 0 0\n"
         "start 5 abcdefghijklmnopqrst\nWARN 10.5\n1 1\nLABEL 2 2\nST 3\n4 4\nLABEL 1 1\n" +
             kPad,
         1,
         {kNoLabel, kDuplicate},
         [](const Catch& c) {
             // Records come back sorted by number, not in file order. Catchment 3 is stored
             // although its LABEL 0 0 counts as none and raises kNoLabel; the second 3, opened by
             // the short form ST, raises kDuplicate and is dropped.
             ASSERT_EQ(c.header.catch_count, 3);
             EXPECT_EQ(c.record(0).number, 3u);
             EXPECT_STREQ(c.record(0).name, "three and more");
             EXPECT_EQ(c.record(1).number, 5u);
             EXPECT_EQ(std::string(c.record(1).name), "abcdefghijklmno");
             EXPECT_EQ(c.record(2).number, 7u);
             EXPECT_EQ(c.header.catch_offset[2], 1); // 7 lies first in the heap
             // S (SIZE) before the next START reaches 7 and everything after it
             EXPECT_EQ(c.record(0).size, 12);
             EXPECT_EQ(c.record(2).size, 12);
             EXPECT_EQ(c.record(1).warning, packed_mm(10.5));
             // Catchment 3 was closed before the WARN line and keeps 0.
             EXPECT_EQ(c.record(0).warning, 0);
         }},
        {"START -1\n1 1\n", 0x720002, {}, nullptr},
        {"START 1024\n1 1\n", 0x720002, {}, nullptr},
        {"POINT 1\n" + kPad, 0x720002, {}, nullptr},
        {"DRAW_CENTER 10 x\n", 0x720002, {}, nullptr},
        {"1 1\n", 0x720016, {}, nullptr}, // 4 bytes: no point allowed
        {"DRAW_CENTER 10 50\n1 1\nLABEL 1 1\n" + kPad,
         1,
         {},
         [](const Catch& c) { EXPECT_DOUBLE_EQ(c.header.draw_center.lat, 50 * 0.017453292519943278); }},
        // a failure closes the catchment read so far with the store step
        {"1 1\n" + std::string(100, 'x') + " 1\n" + kPad,
         0x720002,
         {kNoLabel},
         [](const Catch& c) { EXPECT_EQ(c.lines, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const Catch r = load_catch(c.text);
        EXPECT_EQ(mapstest::bare(r.code), c.code);
        EXPECT_EQ(r.raised, c.raised);
        // A failing load must hand back no heap, even when points were read before it.
        if (r.code != 1) {
            EXPECT_TRUE(r.heap.empty());
        }
        if (c.check) c.check(r);
    }
}

TEST(Catchments, WarningValuesPackedAsRainAccumulation) {
    // The values cover the ranges of packed_mm: 0.0 and 3.0 stay unscaled, 4.096 is the first
    // count with an exponent, and 200000.0 exceeds the range.
    for (const double mm : {0.0, 3.0, 4.096, 10.5, 1000.25, 200000.0}) {
        SCOPED_TRACE(mm);
        std::ostringstream text;
        // 17 digits let a double read back unchanged.
        text.precision(17);
        text << "WARNING " << mm << "\n1 1\nLABEL 1 1\n" << kPad;
        const Catch c = load_catch(text.str());
        ASSERT_EQ(c.code, 1u);
        EXPECT_EQ(c.record(0).warning, packed_mm(mm));
    }
}

TEST(Catchments, PointLimitIsFileSizeOverTen) {
    std::string text;
    for (int i = 0; i < 10; ++i) text += "1 1 \n"; // 5 bytes a line
    text += std::string(49, ';') + "\n";           // 100 bytes in all
    // Ten points at a limit of ten load; the eleventh below fails.
    EXPECT_EQ(load_catch(text).code, 1u);
    const auto more = load_catch(text + "1 1\n"); // 104 bytes: still 10
    EXPECT_EQ(mapstest::bare(more.code), 0x720016u);
}

TEST(Catchments, InventoryOfJoinedFilesAndItsView) {
    mapstest::OverlayDir dir("cats");
    // One file more than the 20 the inventory takes. Each holds catchment i with two points and
    // 1000 with one: 128 + 96 = 224 bytes of heap, 4480 for 20 files.
    for (int i = 0; i < 21; ++i) {
        std::ostringstream s;
        s << "START " << i << "\n" << i << " 1\n1 1\nLABEL 1 1\nSTART 1000\n2 2\nLABEL 2 2\n" << kPad;
        dir.put("c" + std::to_string(i) + ".cat", s.str());
    }
    const auto child = zarn::test::run_in_child([&] {
        static unsigned char raw[CATCH_IMAGE_BYTES];
        auto* inv = reinterpret_cast<catch_inventory*>(raw);
        void* heap = nullptr;
        const std::int32_t total = LoadCatchInventory(inv, &heap, 0);
        std::printf("%d %d %d\n", total, inv->file_count, inv->heap_size);
        // The image is the fixed part followed directly by the heap, as the script below reads it.
        std::string image(reinterpret_cast<const char*>(raw), CATCH_FIXED);
        image.append(static_cast<const char*>(heap), static_cast<std::size_t>(inv->heap_size));
        char path[349];
        GetCatchInvPath(path);
        zarn::test::write_file(path, image);
        std::fflush(stdout);
    });
    ASSERT_EQ(child.status, 0) << child.err;
    EXPECT_NE(child.out.find("Exceeded catch file count"), std::string::npos);
    EXPECT_NE(child.out.find(std::to_string(CATCH_FIXED + 20 * (128 + 96)) + " 20 4480\n"), std::string::npos)
        << child.out;

    const std::string path = std::string(std::getenv("ZARN_TEMP")) + "CatchInventory.dat";
    // The script uses its own offsets: headers 4152 bytes apart, 20 of them ending at 83040, and
    // the heap from 83056. Comparing each file name with the number and longitude found through
    // its offsets shows that these were raised to fit the joined heap, in whatever order the files
    // were taken.
    const auto lines = zarn::test::python_lines(R"(
import struct
d = open(')" + path + R"(', 'rb').read()
total, count, heap = struct.unpack_from('<iii', d, 83040)
print(len(d) == total, count, heap)
ok = True
for f in range(count):
    h = 4152 * f
    n = struct.unpack_from('<i', d, h + 48)[0]
    offs = struct.unpack_from('<%di' % n, d, h + 56)
    nums = [struct.unpack_from('<I', d, 83056 + o - 1 + 16)[0] for o in offs]
    east = struct.unpack_from('<d', d, 83056 + offs[0] - 1 + 64 + 8)[0] / 0.017453292519943278
    name = d[h:h + 16].split(b'\0')[0].decode()
    ok = ok and n == 2 and nums[1] == 1000 and name == 'c%d' % nums[0] and round(east) == nums[0]
print(ok)
)");
    EXPECT_EQ(lines, (std::vector<std::string>{"True 20 4480", "True"}));

    // Each call uses a new process, so a view kept by an earlier one cannot answer.
    auto view = [] {
        return zarn::test::run_in_child([] {
            zarn::test::Messages messages;
            const catch_inventory* v = GetCatchInvPtr();
            std::printf("%s %s", v ? "view" : "null", GetCatchInvPtr() == v ? "same" : "differs");
            for (const auto& e : messages.entries()) std::printf(" [%s]", e.text.c_str());
            std::printf("\n");
            std::fflush(stdout);
        });
    };
    EXPECT_EQ(view().out, "view same\n");
    const std::string good = zarn::test::read_file(path);
    auto i32 = [](std::string& d, std::size_t at, std::int32_t v) { std::memcpy(&d[at], &v, 4); };
    // One field per case leaves its range: 1025 catchments, where numbers end at 1023; offset 0,
    // where offsets start at 1; offset 5120 in a heap of 4480 bytes; 1000 points, 32000 bytes, in
    // the first record.
    const std::pair<const char*, std::function<void(std::string&)>> planted[] = {
        {"total_size", [&](std::string& d) { i32(d, 83040, 100); }},
        {"catch_count", [&](std::string& d) { i32(d, 48, 1025); }},
        {"offset 0", [&](std::string& d) { i32(d, 56, 0); }},
        {"offset past the heap", [&](std::string& d) { i32(d, 56, 5120); }},
        {"point count", [&](std::string& d) { i32(d, CATCH_FIXED + 20, 1000); }},
    };
    for (const auto& [what, spoil] : planted) {
        std::string bad = good;
        spoil(bad);
        zarn::test::write_file(path, bad);
        const auto r = view();
        // Both calls return null, hence "same".
        EXPECT_EQ(r.out.substr(0, 10), "null same ") << what;
        EXPECT_NE(r.out.find("Problem reading overlay file"), std::string::npos) << what;
    }
    ::unlink(path.c_str());
    EXPECT_EQ(view().out.substr(0, 10), "null same ");
    zarn::test::EnvScope env;
    env.unset("ZARN_TEMP");
    const auto unset = view();
    EXPECT_NE(unset.out.find("ZARN_TEMP"), std::string::npos) << unset.out;
    char p[349];
    EXPECT_EQ(GetCatchInvPath(p), mapstest::kVariableNotDefined);
}

TEST(Catchments, AFailingFileLeavesNoSlot) {
    mapstest::OverlayDir dir("cats");
    dir.put("a.cat", "1 1\n2 2\nLABEL 1 1\n" + kPad);
    dir.put("b.cat", "");
    dir.put("north basin.cat", "START 4\n1 1\nLABEL 1 1\n" + kPad); // a blank is a name's character
    const auto child = zarn::test::run_in_child([&] {
        static unsigned char raw[CATCH_IMAGE_BYTES];
        auto* inv = reinterpret_cast<catch_inventory*>(raw);
        void* heap = nullptr;
        zarn::test::Messages messages;
        LoadCatchInventory(inv, &heap, 0);
        std::printf("%d %d %s %d %d\n", inv->file_count, inv->heap_size, inv->files[1].name,
                    inv->files[1].catch_offset[0], static_cast<int>(messages.bare_codes().size()));
        std::fflush(stdout);
        std::free(heap);
    });
    EXPECT_NE(child.out.find("Catch file error: " + dir.dir() + "b.cat"), std::string::npos) << child.out;
    // a (128 bytes) and north basin (96) in either order: the second's
    // offset is raised by the first's size
    const bool a_first = child.out.find("2 224 north basin 129 1\n") != std::string::npos;
    const bool c_first = child.out.find("2 224 a 97 1\n") != std::string::npos;
    EXPECT_TRUE(a_first || c_first) << child.out;
}

} // namespace
