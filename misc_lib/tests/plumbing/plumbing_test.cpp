// The library's messages, the two list managers, text packing and the XDR
// records (checked against Python's xdrlib).
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "message_codes.h"
#include "misc_lib.h"
#include "zarn/test/support.hpp"

namespace {

// A message number with its English text. The rows come from misc_messages.def, so the catalogue
// test runs through that list without a copy to keep in step.
struct Row {
    std::uint32_t number;
    const char* text;
};
// The included file consists of ZARN_MESSAGE calls; this definition turns each into an initialiser
// and drops the name. It must be in force before the include, and nothing after the table sees it.
#define ZARN_MESSAGE(number, name, text) {number, text},
constexpr Row kRows[] = {
#include "misc_messages.def"
};
#undef ZARN_MESSAGE

// Translators, locale and LANGUAGE belong to the whole process, so they are reset around each test
// to keep one test's language out of the next.
class Messages : public zarn::test::SandboxTest {
protected:
    void SetUp() override {
        // Without this, misc_lib_nls_init could find the translator of an earlier test and return
        // -1 where the tests expect 0.
        erase_message_translators();
        // setlocale returns a pointer to storage that a later call may overwrite, so the name is
        // copied into a string.
        old_locale_ = std::setlocale(LC_ALL, nullptr);
    }
    void TearDown() override {
        erase_message_translators();
        std::setlocale(LC_ALL, old_locale_.c_str());
        ::unsetenv("LANGUAGE");
    }
    std::string old_locale_;
};

TEST_F(Messages, EveryTextThroughCatalogueBuiltWithMsgfmt) {
    // A catalogue that marks every text, so that each one is seen to pass
    // through the text domain.
    std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    // The texts go into the catalogue unescaped, so a double quote or a line break in one of them
    // would make msgfmt fail below.
    for (const Row& r : kRows) {
        po += "msgid \"" + std::string(r.text) + "\"\nmsgstr \"XX " + r.text + "\"\n\n";
    }
    zarn::test::write_file(box_.path("xx.po"), po);
    // The gettext layout: language, LC_MESSAGES, then a file named after the text domain. The test
    // relies on the library looking below bin/nls in the sandbox.
    const std::string dir = box_.path("bin/nls/xx/LC_MESSAGES");
    std::filesystem::create_directories(dir);
    const auto built = zarn::test::run_program(
        {MISC_MSGFMT, "--check-format", "-o", dir + "/ostrane-wr-common-.mo", box_.path("xx.po")});
    ASSERT_EQ(built.status, 0) << built.err;
    // gettext ignores LANGUAGE while the locale is plain C, so another locale has to be set for
    // the "xx" catalogue to be used at all. Where there is none the test is skipped.
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    ::setenv("LANGUAGE", "xx", 1);

    ASSERT_EQ(misc_lib_nls_init(), 0);
    EXPECT_EQ(misc_lib_nls_init(), -1) << "the facility has its translator";
    EXPECT_EQ(std::size(kRows), 29u);
    for (const Row& r : kRows) {
        // The facility forms the upper part of a code and the number the lower: number 0x1D gives
        // 0xCC001D, which is looked up again below.
        const std::uint32_t code = MISC_FACILITY | r.number;
        ASSERT_NE(strmessage(code), nullptr) << std::hex << code;
        EXPECT_EQ(std::string(strmessage(code)), std::string("XX ") + r.text);
        // 0xF800 sets bits 11 to 15, so 0xCC0001 becomes 0xCCF801 and must still find the first
        // text.
        EXPECT_STREQ(strmessage(code | 0xF800), strmessage(code)) << "the modifier slot is ignored";
    }
    EXPECT_STREQ(strmessage(0xCC001D), "XX Task '%s' data %s has threshold set to 'All Fail'");
    // A number without a text and a code of another facility both give a null pointer, so a caller
    // has to check before using the result.
    EXPECT_EQ(strmessage(0xCC000A), nullptr);
    EXPECT_EQ(strmessage(0xCC001E), nullptr);
    EXPECT_EQ(strmessage(0xCC0000), nullptr);
    EXPECT_EQ(strmessage(0x6B0001 | 0x1000000), nullptr) << "another facility";
}

TEST_F(Messages, ShippedGermanCatalogue) {
    const std::string built = zarn::test::build_root() + "/bin/nls/de/LC_MESSAGES/ostrane-wr-common-.mo";
    // The catalogue is taken from the build tree and copied to the sandbox. A build that did not
    // make it fails here and not later with an English text.
    ASSERT_TRUE(zarn::test::exists(built)) << built;
    const std::string dir = box_.path("bin/nls/de/LC_MESSAGES");
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(built, dir + "/ostrane-wr-common-.mo");
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    ::setenv("LANGUAGE", "de", 1);
    ASSERT_EQ(misc_lib_nls_init(), 0);
    EXPECT_STREQ(strmessage(0xCC0011), "Fehler beim Schreiben der RAW-Produktdatei");
}

TEST_F(Messages, EnglishWithoutCatalogue) {
    // The sandbox holds no catalogue now, and gettext then hands back the text it was asked to
    // translate.
    ASSERT_EQ(misc_lib_nls_init(), 0);
    EXPECT_STREQ(strmessage(0xCC0001), "Requested an invalid number of colors");
    EXPECT_STREQ(strmessage(0xCC0017), "Unrecognizable structure header passed to vcv_version()");
    EXPECT_EQ(strmessage(0xCD0001), nullptr);
}

// Linked list ----------------------------------------------------------------

struct LinkedBlock {
    // Builds a list in one block of memory: the header and, directly behind it, room for the given
    // number of entries. The capacity may be 0.
    explicit LinkedBlock(int capacity)
        : bytes(sizeof(linked_list) + sizeof(linked_list_entry) * static_cast<std::size_t>(capacity)) {
        linked_list_init_(list(), capacity);
    }
    linked_list* list() { return reinterpret_cast<linked_list*>(bytes.data()); }
    // The list numbers its entries from 1 and uses 0 for "none", so i must be at least 1.
    linked_list_entry& at(int i) { return list()->entries[i - 1]; }
    // Follows inext from ifirst until 0. The size limit ends the walk if damaged links form a
    // ring, and the comparison then fails where the test would otherwise hang.
    std::vector<int> forward() {
        std::vector<int> out;
        for (int i = list()->ifirst; i != 0 && out.size() <= bytes.size(); i = at(i).inext) out.push_back(i);
        return out;
    }
    // Follows iprev from ilast and puts each entry in front, so the result is in list order and
    // can be compared with that of forward().
    std::vector<int> backward() {
        std::vector<int> out;
        for (int i = list()->ilast; i != 0 && out.size() <= bytes.size(); i = at(i).iprev)
            out.insert(out.begin(), i);
        return out;
    }
    // Free entries are chained through the same inext field, starting at ifree.
    std::vector<int> free_chain() {
        std::vector<int> out;
        for (int i = list()->ifree; i != 0 && out.size() <= bytes.size(); i = at(i).inext) out.push_back(i);
        return out;
    }
    // 64-bit words keep the header and entries aligned. The constructor passes a byte count as the
    // number of words, so the block is larger than the list; comparing all of it also catches
    // writes behind the last entry.
    std::vector<std::uint64_t> bytes;
};

TEST(LinkedList, LayoutAndInit) {
    // The header takes 24 bytes and an entry 16, so a layout change that would upset other users
    // of the block is caught here.
    EXPECT_EQ(offsetof(linked_list, icapacity), 16u);
    EXPECT_EQ(offsetof(linked_list, entries), 24u);
    EXPECT_EQ(sizeof(linked_list_entry), 16u);
    LinkedBlock b(4);
    EXPECT_EQ(b.list()->ifirst, 0);
    EXPECT_EQ(b.list()->ilast, 0);
    EXPECT_EQ(b.list()->icount, 0);
    EXPECT_EQ(b.list()->icapacity, 4);
    EXPECT_EQ(b.free_chain(), (std::vector<int>{1, 2, 3, 4}));
    // iprev is set for free entries too: 0 for the first, then the index of the one before.
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(b.at(i).iprev, i - 1);
}

TEST(LinkedList, FullListRefusesAndDeletedMiddleIsNextOut) {
    LinkedBlock b(3);
    // Inserting after 0 means at the front, and the result is the index of the entry handed out.
    // Three such calls give out 1, 2 and 3 and leave the order 3, 2, 1.
    EXPECT_EQ(ilinked_list_insert_(0, b.list()), 1);
    EXPECT_EQ(ilinked_list_insert_(0, b.list()), 2);
    EXPECT_EQ(ilinked_list_insert_(0, b.list()), 3);
    EXPECT_EQ(b.forward(), (std::vector<int>{3, 2, 1}));
    // Keeps the whole block, because a refused insert must leave the free chain and the counters
    // alone as well as the order.
    const auto before = b.bytes;
    EXPECT_EQ(ilinked_list_insert_(0, b.list()), 0);
    EXPECT_EQ(b.bytes, before) << "a full list is left as it was";

    // Taking 2 out of 3, 2, 1 joins its neighbours: 3 now leads to 1 and 1 back to 3, while both
    // ends stay.
    linked_list_delete_(2, b.list());
    EXPECT_EQ(b.list()->icount, 2);
    EXPECT_EQ(b.at(3).inext, 1);
    EXPECT_EQ(b.at(1).iprev, 3);
    EXPECT_EQ(b.list()->ifirst, 3);
    EXPECT_EQ(b.list()->ilast, 1);
    // Entry 1 is the last one, so inserting after it also has to move ilast.
    EXPECT_EQ(ilinked_list_insert_(1, b.list()), 2) << "the deleted entry is handed out next";
    EXPECT_EQ(b.forward(), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(b.list()->ilast, 2);
}

// With no room at all, ifree must be 0 from the start; a 1 there would hand out an entry behind
// the end of the block.
TEST(LinkedList, WithoutEntriesNothingIsHandedOut) {
    LinkedBlock b(0);
    EXPECT_EQ(b.list()->ifree, 0) << "entry 1 does not exist";
    EXPECT_EQ(ilinked_list_insert_(0, b.list()), 0);
    EXPECT_EQ(b.list()->icount, 0);
}

// Two simple containers follow the list: order holds the entries in use, and free the order in
// which they will be handed out. All chains are compared after every step.
TEST(LinkedList, RandomSequencesAgainstModel) {
    std::mt19937 rng(25);
    for (int round = 0; round < 20; ++round) {
        const int capacity = 1 + static_cast<int>(rng() % 12);
        LinkedBlock b(capacity);
        std::vector<int> order;
        std::deque<int> free;
        for (int i = 1; i <= capacity; ++i) free.push_back(i);
        for (int step = 0; step < 200; ++step) {
            // Two thirds of the steps insert, so lists of at most 12 entries fill up often and the
            // refusal is tested too.
            if (rng() % 3 != 0) {
                // Insert after a random entry of the list, or at the front.
                const std::size_t pos = rng() % (order.size() + 1);
                // pos is the place of the new entry and after the entry before it: with the order
                // 5, 2, 7 and pos 2 the call inserts after 2.
                const int after = pos == 0 ? 0 : order[pos - 1];
                const int got = ilinked_list_insert_(after, b.list());
                if (free.empty()) {
                    ASSERT_EQ(got, 0);
                } else {
                    ASSERT_EQ(got, free.front());
                    free.pop_front();
                    order.insert(order.begin() + static_cast<std::ptrdiff_t>(pos), got);
                }
            } else if (!order.empty()) {
                const std::size_t pos = rng() % order.size();
                const int index = order[pos];
                linked_list_delete_(index, b.list());
                order.erase(order.begin() + static_cast<std::ptrdiff_t>(pos));
                // A deleted entry goes to the front of the free chain, so the last one freed is
                // the first to be used again.
                free.push_front(index);
            }
            ASSERT_EQ(b.forward(), order);
            ASSERT_EQ(b.backward(), order);
            ASSERT_EQ(b.free_chain(), std::vector<int>(free.begin(), free.end()));
            ASSERT_EQ(b.list()->icount, static_cast<int>(order.size()));
            if (!free.empty()) {
                // The head of the free chain has no predecessor, even when it has just come out of
                // the middle of the list.
                ASSERT_EQ(b.at(free.front()).iprev, 0);
            }
        }
    }
}

// Linear list ----------------------------------------------------------------

TEST(LinearList, EdgesAndRandomSequencesAgainstModel) {
    // Count 0 and capacity 5. The value array is one permutation of 0 to 4: the first icount
    // places are the list, the rest are the free values.
    linear_list list{0, 5};
    std::vector<int32_t> values(5, -1);
    linear_list_init(&list, values.data());
    EXPECT_EQ(values, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // The result is the count after the call, so deleting from an empty list gives 0 and changes
    // nothing.
    EXPECT_EQ(linear_list_delete(0, &list, values.data()), 0);
    EXPECT_EQ(ilinear_list_insert(1, &list, values.data()), 0) << "beyond the count";
    EXPECT_EQ(ilinear_list_insert(-1, &list, values.data()), 0);
    // Inserts behind position p and returns the new position p + 1, or 0 when refused. The first
    // free value, 0, already stands in the right place, so the array looks unchanged.
    EXPECT_EQ(ilinear_list_insert(0, &list, values.data()), 1);
    EXPECT_EQ(ilinear_list_insert(1, &list, values.data()), 2) << "position count appends";
    EXPECT_EQ(ilinear_list_insert(3, &list, values.data()), 0) << "count + 1";
    EXPECT_EQ(values, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // The first free value is 2, at index 2. It moves to the front and pushes 0 and 1 one place
    // on.
    EXPECT_EQ(ilinear_list_insert(0, &list, values.data()), 1);
    EXPECT_EQ(values, (std::vector<int32_t>{2, 0, 1, 3, 4}));
    // Position 2 holds the value 0. It moves behind the remaining list 2, 1 and becomes the first
    // free value; the result 2 is the new count.
    EXPECT_EQ(linear_list_delete(2, &list, values.data()), 2);
    EXPECT_EQ(values, (std::vector<int32_t>{2, 1, 0, 3, 4}));
    EXPECT_EQ(linear_list_delete(3, &list, values.data()), 2) << "beyond the count";

    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        const int capacity = 1 + static_cast<int>(rng() % 10);
        linear_list l{0, capacity};
        std::vector<int32_t> v(static_cast<std::size_t>(capacity));
        linear_list_init(&l, v.data());
        std::vector<int32_t> model = v; // the list, then the free values
        int count = 0;
        for (int step = 0; step < 200; ++step) {
            // Runs from -1 to capacity + 1, so positions beyond both ends come up as well.
            const int p = static_cast<int>(rng() % static_cast<unsigned>(capacity + 3)) - 1;
            if (rng() % 2 == 0) {
                const int got = ilinear_list_insert(p, &l, v.data());
                if (count >= capacity || p < 0 || p > count) {
                    ASSERT_EQ(got, 0);
                } else {
                    // The value at index count is the first free one. Removing it before inserting
                    // at p is a rotation of the places from p to count, which leaves the other
                    // free values where they were.
                    const int32_t value = model[static_cast<std::size_t>(count)];
                    model.erase(model.begin() + count);
                    model.insert(model.begin() + p, value);
                    ++count;
                    ASSERT_EQ(got, p + 1);
                }
            } else {
                const int got = linear_list_delete(p, &l, v.data());
                if (p >= 1 && p <= count) {
                    const int32_t value = model[static_cast<std::size_t>(p - 1)];
                    model.erase(model.begin() + (p - 1));
                    --count;
                    // count is already lowered here, so the deleted value lands directly behind
                    // the list.
                    model.insert(model.begin() + count, value);
                }
                ASSERT_EQ(got, count);
            }
            ASSERT_EQ(l.icount, count);
            ASSERT_EQ(v, model);
        }
    }
}

// Packing ----------------------------------------------------------------------

TEST(Packing, PartialWordsAndWholeWords) {
    struct Case {
        const char* text;
        // The largest number of characters to pack; the copy also ends at a NUL. "ab" with n = 10
        // therefore fills one word, and n = 0 writes none.
        int n;
        std::vector<std::uint32_t> words; // expected, then the untouched sentinel
    };
    const std::uint32_t s = 0xA5A5A5A5u;
    const Case cases[] = {
        {"abcdefgh", 6, {0x64636261u, 0x00006665u, s}},
        {"abcdefgh", 8, {0x64636261u, 0x68676665u, s}},
        {"abcdefgh", 9, {0x64636261u, 0x68676665u, 0u, s}}, // the NUL counts
        {"ab", 10, {0x00006261u, s}},                       // a, b and the NUL
        {"abcd", 20, {0x64636261u, 0u, s}},
        {"", 4, {0u, s}},
        {"abc", 0, {s}},
    };
    for (const Case& c : cases) {
        // The array is filled with the sentinel and is one word longer than the expected output,
        // so a word too many is noticed. The first character lands in the lowest byte: "abcd"
        // gives 0x64636261.
        std::vector<std::uint32_t> words(c.words.size(), s);
        pack_ncpy(words.data(), c.text, c.n);
        EXPECT_EQ(words, c.words) << c.text << " n=" << c.n;
    }
}

TEST(Packing, UnpackWritesWholeWordsOnlyAndInPlaceKeepsBytes) {
    const std::uint32_t words[2] = {0x64636261u, 0x00006665u};
    char text[8];
    std::memset(text, '#', sizeof text);
    // Six characters hold one whole word, so four bytes are written and the '#' signs behind them
    // stay. With 8 both words are written.
    unpack_ncpy(text, words, 6);
    EXPECT_EQ(std::string(text, 8), "abcd####");
    unpack_ncpy(text, words, 8);
    // The length is given explicitly because the text holds NUL bytes, at which a plain literal
    // would end.
    EXPECT_EQ(std::string(text, 8), std::string("abcdef\0\0", 8));

    char buffer[8] = {'w', 'x', 'y', 'z', '1', '2', 0, 0};
    pack_inplace(buffer, 7);
    std::uint32_t w[2];
    // Copied out by bytes, as a char array need not be aligned for 32-bit words.
    std::memcpy(w, buffer, sizeof w);
    EXPECT_EQ(w[0], 0x7A797877u);
    EXPECT_EQ(w[1], 0x00003231u);
    unpack_inplace(buffer, 7);
    EXPECT_EQ(std::string(buffer, 6), "wxyz12");
}

// XDR --------------------------------------------------------------------------

std::vector<char> encode_data(zarn_data record, bool* ok) {
    // 1024 bytes are ample for the short records encoded here; the buffer is then cut to the
    // position reached. After a failure it holds just what was written before, so the caller has
    // to look at ok.
    std::vector<char> buffer(1024);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    *ok = xdr_zarn_data(&xdrs, &record) != 0;
    buffer.resize(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return buffer;
}

// Gives the XDR tests a sandbox through which Python and the library exchange files.
class Xdr : public zarn::test::SandboxTest {};

TEST_F(Xdr, LibraryRecordsDecodeWithPython) {
    u_int array[3] = {1, 0xFFFFFFFFu, 70000};
    char name[] = "RAIN1ABCD";
    bool ok = false;
    // The two large values lie above the signed 32-bit range, so they come back as 2147483648 and
    // 4294967295 only if both sides treat the words as unsigned.
    const auto data = encode_data({name, 5, 0x80000000u, 3, array}, &ok);
    ASSERT_TRUE(ok);
    zarn::test::write_file(box_.path("data.xdr"), std::string(data.begin(), data.end()));

    std::vector<char> startup(256);
    XDR xdrs;
    xdrmem_create(&xdrs, startup.data(), static_cast<u_int>(startup.size()), XDR_ENCODE);
    char sname[] = "prod";
    zarn_startup_data s{sname, 42, -7};
    ASSERT_TRUE(xdr_zarn_startup_data(&xdrs, &s));
    startup.resize(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    zarn::test::write_file(box_.path("startup.xdr"), std::string(startup.begin(), startup.end()));

    // The filter silences the deprecation warning some Python releases give for xdrlib. done()
    // raises an error if bytes are left over, so the length of each record is checked along with
    // its fields.
    const auto lines = zarn::test::python_lines(
        "import warnings\nwarnings.simplefilter('ignore')\nimport xdrlib\n"
        "u = xdrlib.Unpacker(open('" +
        box_.path("data.xdr") +
        "', 'rb').read())\n"
        "print(u.unpack_string().decode(), u.unpack_uint(), u.unpack_uint(), u.unpack_array(u.unpack_uint))\n"
        "u.done()\n"
        "u = xdrlib.Unpacker(open('" +
        box_.path("startup.xdr") +
        "', 'rb').read())\n"
        "print(u.unpack_string().decode(), u.unpack_uint(), u.unpack_int())\n"
        "u.done()\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "RAIN1ABCD 5 2147483648 [1, 4294967295, 70000]");
    EXPECT_EQ(lines[1], "prod 42 -7");
}

TEST_F(Xdr, PythonRecordsDecodeWithLibrary) {
    zarn::test::python_lines(
        "import warnings\nwarnings.simplefilter('ignore')\nimport xdrlib\n"
        "p = xdrlib.Packer()\n"
        "p.pack_string(b'x' * 50); p.pack_uint(7); p.pack_uint(8); p.pack_array([3, 2, 1], p.pack_uint)\n"
        "open('" +
        box_.path("data.xdr") +
        "', 'wb').write(p.get_buffer())\n"
        "p = xdrlib.Packer()\n"
        "p.pack_string(b'startup'); p.pack_uint(4000000000); p.pack_int(-2000000000)\n"
        "open('" +
        box_.path("startup.xdr") + "', 'wb').write(p.get_buffer())\n");
    // xdrmem_create reads straight from this string, so it must stay unchanged until xdr_destroy.
    std::string bytes = zarn::test::read_file(box_.path("data.xdr"));
    XDR xdrs;
    xdrmem_create(&xdrs, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
    // The zeroed pointers matter: on decoding, XDR allocates the name and the array when it finds
    // null there and would write through any other value.
    zarn_data d{};
    ASSERT_TRUE(xdr_zarn_data(&xdrs, &d));
    EXPECT_EQ(std::string(d.sName), std::string(50, 'x'));
    EXPECT_EQ(d.iWord1, 7u);
    EXPECT_EQ(d.iWord2, 8u);
    ASSERT_EQ(d.iDataLen, 3u);
    EXPECT_EQ(d.pData[0], 3u);
    EXPECT_EQ(d.pData[2], 1u);
    // Gives back the memory that decoding allocated for the name and the array; the struct itself
    // stays on the stack.
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_zarn_data), reinterpret_cast<char*>(&d));
    xdr_destroy(&xdrs);

    bytes = zarn::test::read_file(box_.path("startup.xdr"));
    xdrmem_create(&xdrs, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
    zarn_startup_data s{};
    ASSERT_TRUE(xdr_zarn_startup_data(&xdrs, &s));
    EXPECT_STREQ(s.sName, "startup");
    // 4000000000 does not fit a signed word, and the next value is negative, so a mix-up of the
    // two fields or their signs would show.
    EXPECT_EQ(s.iUnsigned, 4000000000u);
    EXPECT_EQ(s.iSigned, -2000000000);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_zarn_startup_data), reinterpret_cast<char*>(&s));
    xdr_destroy(&xdrs);
}

TEST_F(Xdr, LimitsOfNameAndArray) {
    bool ok = true;
    std::string long_name(51, 'n');
    // The limit applies when encoding too: 50 characters pass and 51 fail. A count of 0 allows the
    // null array pointer.
    encode_data({long_name.data(), 0, 0, 0, nullptr}, &ok);
    EXPECT_FALSE(ok) << "51 characters";
    std::string name50(50, 'n');
    encode_data({name50.data(), 0, 0, 0, nullptr}, &ok);
    EXPECT_TRUE(ok);

    // A count above the limit fails and prints the two lines.
    const auto r = zarn::test::run_in_child([] {
        // name "x", two words, count 10,000,001 and no elements
        char bytes[] = {0, 0, 0, 1, 'x', 0, 0, 0,          0,          0,
                        0, 1, 0, 0, 0,   2, 0, char(0x98), char(0x96), char(0x81)};
        XDR xdrs;
        xdrmem_create(&xdrs, bytes, sizeof bytes, XDR_DECODE);
        // Zeroed for the same reason as above. The name is decoded before the count is refused, so
        // xdr_free still has something to release.
        zarn_data d{};
        const bool_t result = xdr_zarn_data(&xdrs, &d);
        std::fflush(stdout);
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_zarn_data), reinterpret_cast<char*>(&d));
        // The child reports through its exit status: 0 if the record was refused, 3 if it was
        // accepted.
        std::exit(result == 0 ? 0 : 3);
    });
    EXPECT_EQ(r.status, 0);
    // The last four bytes, 0x00989681, are 10,000,001, one above the limit. The output is compared
    // exactly, so the wording of both lines is fixed as well.
    EXPECT_EQ(r.out, "Error in xdr_zarn_data: xdr_array\niDataLen 10000001 Max 10000000\n");
}

} // namespace
