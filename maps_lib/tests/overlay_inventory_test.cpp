// The overlay inventory: the joined image written as its file, decoded by a
// Python struct reader of its own, and the checked once-only view.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "mapped_files.h"
#include "maps_test_env.hpp"

namespace {

namespace fs = std::filesystem;

// ZARN_TEMP is joined without a separator, so its value must be set and end in a slash.
std::string inventory_path(const std::string& name) {
    return std::string(std::getenv("ZARN_TEMP")) + "OverlayInventory." + name;
}

// Builds the inventory file of name from the current ZARN_OVERLAY in a
// child (its entry is released there); what the child printed.
zarn::test::ProcessResult build_file(const std::string& name) {
    // The loader's printed messages and its exit status are both wanted, hence the child. The
    // parent process holds no mapping or descriptor of the file afterwards.
    return zarn::test::run_in_child([&] {
        void* data = nullptr;
        std::int32_t size = 0, fd = -1;
        const message_code code = LoadOverlayIntoFile(&data, &size, &fd, name.c_str(), 0);
        std::printf("code %x\n", code);
        // The pointer, size and descriptor are handed back only after a success code; on failure
        // they may still hold the starting values, which must not be closed.
        if (code == MESSAGE_SUCCESS) imapclose(data, size, fd);
        std::fflush(stdout);
    });
}

// Puts 21 readable overlays before a limit of 20, with contents worked out from the file's number.
// File 5, for example, has layer l2 (5 % 3), six points, one text (5 % 4) and the comment c5, so a
// decoded entry can be checked from its name alone.
TEST(OverlayInventory, TwentyJoinedFilesDecodedFromTheirOffsets) {
    mapstest::OverlayDir dir("inv");
    for (int i = 0; i < 21; ++i) {
        std::ostringstream s;
        s << "PROJECTION LATLON\n;c" << i << "\nLAYER l" << i % 3 << "\n";
        for (int p = 0; p <= i; ++p) s << "POINT " << i << ' ' << p << "\n";
        for (int t = 0; t < i % 4; ++t) s << "TEXT 1 1 t" << t << "\n";
        dir.put("f" + std::to_string(i) + ".ovr", s.str());
    }
    dir.put("broken.ovr", "NONSENSE 1\n"); // left out, and its slot reused
    // Gives the icon directory one entry, whose name the script prints last from offset 4288.
    fs::copy_file(MAPS_XBITMAPS "/star", dir.dir() + "star.xbm");
    const auto child = build_file("twenty");
    ASSERT_EQ(child.status, 0) << child.err;
    EXPECT_NE(child.out.find("Exceeded overlay file count"), std::string::npos);
    // Going over the limit is reported but is no failure: the first twenty files are still written
    // and the code is still 1.
    EXPECT_NE(child.out.find("code 1\n"), std::string::npos);
    // Masking and comparing for equality also rules out extra bits such as group write or execute,
    // so the mode must be exactly 0644.
    EXPECT_EQ(fs::status(inventory_path("twenty")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);

    // The reader below knows only the offsets of the file format.
    const std::string script = R"(
import struct, math
d = open(')" + inventory_path("twenty") +
                               R"(', 'rb').read()
total, count, heap = struct.unpack_from('<iii', d, 33896)
print(len(d) == total, count, total == 33912 + heap)
ends = 0
for i in range(count):
    h = 176 * i
    name = d[h + 72:h + 84].decode().rstrip()
    tc, to, fc, fo, pc, po, uc, uo = struct.unpack_from('<8i', d, h + 88)
    com = struct.unpack_from('<12i', d, h + 120)
    offs = [to, fo, po, uo] + list(com[1::2])
    aligned = all(o % 8 == 0 for o in offs)
    # first point: east is the file's number (degrees)
    lat, lon = struct.unpack_from('<2d', d, 33912 + po)
    flags, layer = struct.unpack_from('<2B', d, 33912 + po + 24)
    lname = d[3520 + 24 * layer:3520 + 24 * layer + 20].split(b'\0')[0].decode()
    text = d[33912 + com[1]:33912 + com[1] + com[0] - 1].decode() if com[0] else ''
    ends = max(ends, com[11] + ((com[10] + 7) // 8) * 8)
    print(name, pc, tc, round(lon / 0.017453292519943278), aligned, lname, text.strip())
print(ends == heap, d[4288:4288 + 20].split(b'\0')[0].decode())
)";
    // Offsets in an entry count from the start of the heap at 33912, so the script adds that base
    // before it reads points or comments. It prints one line of totals, one line for each file and
    // one closing line, which makes the 22 lines expected below.
    const auto lines = zarn::test::python_lines(script);
    ASSERT_EQ(lines.size(), 22u);
    // The three values say that the file length equals the stored total, that 20 files are
    // counted, and that the total is 33912 plus the heap size.
    EXPECT_EQ(lines[0], "True 20 True");
    for (std::size_t k = 1; k <= 20; ++k) {
        std::istringstream l(lines[k]);
        std::string name, aligned, layer, comment;
        int points = 0, texts = 0, east = 0;
        l >> name >> points >> texts >> east >> aligned >> layer >> comment;
        // Checked before the number is parsed, because std::stoi throws on a name that has no
        // digits after its first letter.
        ASSERT_EQ(name[0], 'f') << lines[k];
        // The expected values come from the name and not from k, so the test does not depend on
        // the order of the directory or on which of the 21 files was left out.
        const int i = std::stoi(name.substr(1));
        EXPECT_EQ(points, i + 1) << lines[k];
        EXPECT_EQ(texts, i % 4) << lines[k];
        // The first point of file i is written as "POINT i 0"; its longitude is stored in radians
        // and the script turns it back into degrees and rounds it.
        EXPECT_EQ(east, i) << lines[k];
        EXPECT_EQ(aligned, "True");
        EXPECT_EQ(layer, "l" + std::to_string(i % 3));
        EXPECT_EQ(comment, "c" + std::to_string(i));
    }
    // True means that the furthest sixth comment block, with its length rounded up to a multiple
    // of 8, ends exactly where the heap does. Nothing unused trails behind the last file.
    EXPECT_EQ(lines[21], "True star.xbm");
}

// The other side of the limit: comparing the whole output shows that the count message stays away
// at exactly twenty files.
TEST(OverlayInventory, ExactlyTwentyFilesPrintNothing) {
    mapstest::OverlayDir dir("exact");
    for (int i = 0; i < 20; ++i) dir.put("f" + std::to_string(i) + ".ovr", "1 1\n");
    const auto child = build_file("exact");
    EXPECT_EQ(child.out, "code 1\n");
    // A file with the single line "1 1" holds one point of 32 bytes and no comment, so the heap is
    // 20 * 32 = 640 bytes.
    EXPECT_EQ(fs::file_size(inventory_path("exact")),
              static_cast<std::uintmax_t>(OVERLAY_HEAP_START + 20 * 32));
}

TEST(OverlayInventory, EmptyDirectoryAndEarlyFailures) {
    mapstest::OverlayDir dir("empty");
    mapstest::Image image;
    // Starts as a non-null pointer, so that the null found afterwards must have been written by
    // the call.
    void* heap = &image;
    EXPECT_EQ(LoadOverlayInventory(image.inv, &heap, 0), OVERLAY_IMAGE_BYTES);
    EXPECT_EQ(heap, nullptr);
    EXPECT_EQ(image.inv->file_count, 0);
    ASSERT_EQ(build_file("empty").out, "code 1\n");
    EXPECT_EQ(fs::file_size(inventory_path("empty")), static_cast<std::uintmax_t>(OVERLAY_IMAGE_BYTES));

    // An image off the 8-byte boundary, and no overlay directory.
    alignas(8) static unsigned char raw[OVERLAY_IMAGE_BYTES + 8];
    // The array is aligned to 8, so adding 4 puts the image off the boundary; the 8 spare bytes
    // keep the shifted image inside the array.
    zarn::test::Messages messages;
    LoadOverlayInventory(reinterpret_cast<overlay_inventory*>(raw + 4), &heap, 0);
    EXPECT_EQ(messages.bare_codes(), std::vector<std::uint32_t>{mapstest::kHeapAlignment});
    zarn::test::EnvScope env;
    env.unset("ZARN_OVERLAY");
    void* data = nullptr;
    std::int32_t size = 0, fd = 0;
    // Without ZARN_OVERLAY the call must fail before it leaves an inventory file behind, which the
    // next check looks for.
    EXPECT_EQ(LoadOverlayIntoFile(&data, &size, &fd, "none", 0), mapstest::kDetailsSignalled);
    EXPECT_FALSE(fs::exists(inventory_path("none")));
}

// The name rule is narrow: a slash or two dots in a row are refused, even in "a..b", while blanks,
// line ends, quotes and the empty name pass.
TEST(OverlayInventory, PathsRefuseBadNamesAndHaveNoFallback) {
    char path[OVERLAY_INV_PATH_BYTES];
    // Any name that keeps the path inside ZARN_TEMP.
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"a-b_c.1", true},        {"radar west", true}, {"x\n", true},  {"", true},   {".x.", true},
        {"\xC3\xBC'$(q)*", true}, {"../x", false},      {"a/b", false}, {"/", false}, {"..", false},
        {"a..b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            EXPECT_EQ(GetOverlayInvPath(path, c.name), 1u);
            EXPECT_EQ(path, inventory_path(c.name));
        } else {
            EXPECT_EQ(mapstest::bare(GetOverlayInvPath(path, c.name)), mapstest::kEinval);
            // The same buffer serves all cases, so the path of an accepted name would still be
            // there if a refusal did not empty it.
            EXPECT_STREQ(path, "");
        }
    }
    EXPECT_EQ(mapstest::bare(GetOverlayInvPath(path, std::string(400, 'n').c_str())), mapstest::kNameTooLong);
    zarn::test::EnvScope env;
    // The directory has 333 characters; with the 17 of "OverlayInventory." and the name "a" the
    // path needs 351 and a NUL. A one-letter name can therefore fail too, as the limit is on the
    // whole path.
    env.set("ZARN_TEMP", "/" + std::string(331, 't') + "/");
    EXPECT_EQ(mapstest::bare(GetOverlayInvPath(path, "a")), mapstest::kNameTooLong);
    env.unset("ZARN_TEMP");
    EXPECT_EQ(GetOverlayInvPath(path, "a"), mapstest::kVariableNotDefined);
}

// GetOverlayInvPtr of a fresh process: prints "view" or "null", the
// messages raised, and whether a second call with another name gives the
// same view.
zarn::test::ProcessResult view(const std::string& name, bool temp = true) {
    // The view is kept for the life of the process, so each name needs a process of its own;
    // otherwise an earlier result would answer for a later file.
    return zarn::test::run_in_child([&] {
        if (!temp) ::unsetenv("ZARN_TEMP");
        zarn::test::Messages messages;
        const overlay_inventory* v = GetOverlayInvPtr(name.c_str());
        // No inventory called "other" is built in this test, so "view same" can only come from the
        // view opened first. After a null, "same" just says that the second call gave null too.
        std::printf("%s %s", v != nullptr ? "view" : "null",
                    GetOverlayInvPtr("other") == v ? "same" : "differs");
        for (const auto& e : messages.entries()) std::printf(" [%s]", e.text.c_str());
        std::printf("\n");
        std::fflush(stdout);
    });
}

TEST(OverlayInventory, ViewIsCheckedAndOpenedOnce) {
    mapstest::OverlayDir dir("view");
    dir.put("a.ovr", "LAYER x\nPOINT 1 1\nFILL 2 2\nTEXT 1 1 a\nUNDERLAY_FILE u.gif\n;note\n");
    dir.put("b c.ovr", "TEXT 1 1 b\nFILL 1 1\n"); // the heap starts with a text either way
    ASSERT_EQ(build_file("good").out, "code 1\n");
    EXPECT_EQ(view("good").out, "view same\n");
    // A name with a blank is built and viewed like any other.
    ASSERT_EQ(build_file("radar west").out, "code 1\n");
    // The name of an inventory is not part of its contents, so the same directory gives identical
    // bytes under both names.
    EXPECT_EQ(zarn::test::read_file(inventory_path("radar west")),
              zarn::test::read_file(inventory_path("good")));
    EXPECT_EQ(view("radar west").out, "view same\n");
    // The ten characters include the blank before the first bracket, so this also demands at least
    // one message; without one a line end would stand there.
    EXPECT_EQ(view("missing").out.substr(0, 10), "null same ");
    const auto unset = view("good", false);
    EXPECT_EQ(unset.out.substr(0, 10), "null same ");
    EXPECT_NE(unset.out.find("ZARN_TEMP"), std::string::npos);

    const std::string good = zarn::test::read_file(inventory_path("good"));
    std::int32_t files = 0;
    // Copied out bytewise, since the string's storage need not be aligned for an int32.
    std::memcpy(&files, &good[33900], sizeof files);
    EXPECT_EQ(files, 2) << "both overlays, the one with a blank in its name too";
    // Overwrites four bytes at a file offset. The first entry has count and offset pairs from 88
    // on, for texts, fills, points and underlays, so 104 and 108 are the point count and point
    // offset, and 120 is the first comment length.
    auto i32 = [](std::string& d, std::size_t at, std::int32_t v) { std::memcpy(&d[at], &v, 4); };
    // Each planted image breaks one rule of the layout.
    const std::pair<const char*, std::function<void(std::string&)>> planted[] = {
        {"cut short", [](std::string& d) { d.resize(d.size() - 8); }},
        {"total_bytes", [&](std::string& d) { i32(d, 33896, 1 << 30); }},
        {"file_count", [&](std::string& d) { i32(d, 33900, 21); }},
        {"heap_bytes", [&](std::string& d) { i32(d, 33904, 8); }},
        {"point offset", [&](std::string& d) { i32(d, 108, 1 << 20); }},
        {"point count", [&](std::string& d) { i32(d, 104, 1 << 20); }},
        {"negative count", [&](std::string& d) { i32(d, 88, -1); }},
        {"odd offset", [&](std::string& d) { i32(d, 92, 4); }},
        {"comment length", [&](std::string& d) { i32(d, 120, 4096); }},
        {"icon index", [](std::string& d) { d[OVERLAY_HEAP_START + 118] = char(200); }},
        {"text layer", [](std::string& d) { d[OVERLAY_HEAP_START + 25] = char(32); }},
        {"storage used", [&](std::string& d) { i32(d, 4288 + 29600, 20001); }},
        {"layer name", [](std::string& d) { std::memset(&d[3520], 'x', 20); }},
    };
    int serial = 0;
    for (const auto& [what, spoil] : planted) {
        // Every image starts again from the good bytes, so a refusal is due to that one change.
        std::string bad = good;
        spoil(bad);
        const std::string name = "bad" + std::to_string(++serial);
        zarn::test::write_file(inventory_path(name), bad);
        const auto r = view(name);
        EXPECT_EQ(r.out.substr(0, 10), "null same ") << what;
        // A null alone would also come from a file that could not be found, so the message is
        // checked as well.
        EXPECT_NE(r.out.find("Problem reading overlay file"), std::string::npos) << what << ": " << r.out;
    }
}

} // namespace
