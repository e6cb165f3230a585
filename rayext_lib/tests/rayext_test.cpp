// The plug-in loader with plug-ins built for the tests: refused versions,
// names and missing entry points, each forwarder of a full plug-in, and
// the loader's own needs.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rayext.h"
#include "zarn/test/support.hpp"

namespace {

using zarn::test::exists;

// Drives the loader through its public functions with several variants of a test plug-in, and
// compares results, handle slots and the text on standard error. load() pairs each handle with
// what was printed while it was made, so a test can judge both. A test that gets a handle releases
// it itself. The last test reads the built library's dynamic section instead of calling it.
struct Load {
    xh_handle* handle;
    std::string err;
};

// The capture spans xh_init alone and ends before the return, so messages of later calls are not
// in err.
Load load(const char* name) {
    testing::internal::CaptureStderr();
    xh_handle* h = xh_init(name);
    return {h, testing::internal::GetCapturedStderr()};
}

std::string path_of(const std::string& file) {
    return std::string(RAYEXT_TEST_PLUGINS) + "/" + file;
}

TEST(PluginLoader, RefusesOtherInterfaceVersions) {
    const Load l = load("v1");
    EXPECT_EQ(l.handle, nullptr);
    // Comparing the whole text also shows that no second message follows the refusal.
    EXPECT_EQ(l.err, "xh_init: Incompatible API version: 1\n");
}

TEST(PluginLoader, RefusesAPluginWithoutARequiredEntry) {
    const Load l = load("noheader");
    EXPECT_EQ(l.handle, nullptr);
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(l.err.rfind("xh_init: ", 0), 0u) << l.err;
    EXPECT_NE(l.err.find("__xh_get_header"), std::string::npos) << l.err;
    // The first newline is also the last character, so there is exactly one line. Empty text would
    // pass this check, as both sides wrap to npos, but it fails the prefix test above.
    EXPECT_EQ(l.err.find('\n'), l.err.size() - 1) << "one line";
}

TEST(PluginLoader, AMissingPluginIsOneLine) {
    const Load l = load("absent");
    EXPECT_EQ(l.handle, nullptr);
    EXPECT_EQ(l.err.rfind("xh_init: ", 0), 0u) << l.err;
    // The rest of the wording belongs to the system's loader, so only the file name is looked for.
    EXPECT_NE(l.err.find("absent.so"), std::string::npos) << l.err;
    EXPECT_EQ(l.err.find('\n'), l.err.size() - 1);
}

TEST(PluginLoader, RefusesNamesThatAreNoPlainFileName) {
    // Each name would reach a real plug-in file.
    ASSERT_TRUE(exists(path_of("../outside.so")));
    // Were the files absent, the load would return null even without the name check.
    ASSERT_TRUE(exists(path_of("sub/full.so")));
    ASSERT_TRUE(exists(path_of(".hidden.so")));
    struct Case {
        const char* name;
        const char* shown;
    };
    // The newline is shown as '?', while the space in "full .so" is refused yet printable and so
    // shown as it is.
    for (const Case& c :
         {Case{"../outside", "../outside"}, Case{"sub/full", "sub/full"}, Case{".hidden", ".hidden"},
          Case{"", ""}, Case{"full\n", "full?"}, Case{"full .so", "full .so"}}) {
        const Load l = load(c.name);
        EXPECT_EQ(l.handle, nullptr) << c.name;
        EXPECT_EQ(l.err, std::string("xh_init: Refused plug-in name '") + c.shown + "'\n");
    }
    const Load null = load(nullptr);
    EXPECT_EQ(null.handle, nullptr);
    EXPECT_EQ(null.err, "xh_init: Refused plug-in name ''\n");
}

TEST(PluginLoader, HalfAMonitorPairLoadsWithNeither) {
    const Load l = load("halfmonitor");
    ASSERT_NE(l.handle, nullptr) << l.err;
    EXPECT_EQ(l.err, "");
    EXPECT_EQ(l.handle->monitor_start, nullptr);
    EXPECT_EQ(l.handle->monitor_stop, nullptr);
    // The plug-in's start would answer 20 + 5 = 25, so 0 shows that it was not reached.
    EXPECT_EQ(xh_monitor_start(l.handle, nullptr, nullptr, nullptr, nullptr, reinterpret_cast<void*>(5)), 0);
    // Dropping the monitor pair leaves the other optional entry points in place.
    EXPECT_NE(l.handle->register_reader, nullptr);
    xh_release(l.handle);
}

TEST(PluginLoader, OptionalEntriesMayBeMissing) {
    const Load l = load("minimal");
    ASSERT_NE(l.handle, nullptr) << l.err;
    xh_handle* h = l.handle;
    EXPECT_EQ(h->context, nullptr);
    xh_navdata nav;
    // Bytes of 0xFF make each double a NaN, which equals nothing, so the zeros found below must
    // come from the loader.
    std::memset(&nav, 0xFF, sizeof nav);
    const unsigned char header[4] = {9, 0, 0, 0};
    EXPECT_EQ(xh_header2navdata(h, &nav, header), 0);
    for (double v : nav.value) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(xh_register_reader(h, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(xh_unregister_reader(h, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(xh_monitor_stop(h, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    xh_release(h); // no __xh_release to call
}

TEST(PluginLoader, EveryForwarderReachesAFullPlugin) {
    const Load l = load("full");
    ASSERT_NE(l.handle, nullptr) << l.err;
    xh_handle* h = l.handle;
    EXPECT_NE(h->context, nullptr);
    EXPECT_EQ(h->get_navdata, nullptr);

    const unsigned char source[4] = {1, 2, 3, 4};
    unsigned char header[4] = {};
    EXPECT_EQ(xh_get_header(h, source, header), 42);
    EXPECT_EQ(std::memcmp(header, source, 4), 0);

    // The plug-in adds 1000 for a non-null handle to 3 + 4. The L suffix makes each argument as
    // wide as the word the forwarder reads.
    EXPECT_EQ(xh_get_header_size(h, 3L, 4L), 1007);
    EXPECT_EQ(xh_get_reader_size(h, 5L), 2005);

    char text[32];
    std::memset(text, 'x', sizeof text);
    // 5 is the length of "hdr:1", whose digit is header[0], copied from source above. Any 'x' left
    // in the buffer would give -2.
    EXPECT_EQ(xh_header2text(h, text, header, sizeof text), 5); // the plug-in found the buffer cleared
    EXPECT_STREQ(text, "hdr:1");

    xh_navdata nav;
    std::memset(&nav, 0xFF, sizeof nav);
    EXPECT_EQ(xh_header2navdata(h, &nav, header), 3);
    EXPECT_EQ(nav.value[0], 7.5);
    // The last of the twelve values holds header[0] as a double, so the record is checked at both
    // ends.
    EXPECT_EQ(nav.value[11], 1.0);
    // Filled again, so that the zeros below are the work of xh_get_navdata and not left from the
    // call before.
    std::memset(&nav, 0xFF, sizeof nav);
    EXPECT_EQ(xh_get_navdata(h, source, &nav), 0);
    for (double v : nav.value) EXPECT_EQ(v, 0.0);

    // Carries a small number in a pointer argument; the plug-in casts it back, so 1 to 5 add up to
    // 15.
    auto w = [](long v) { return reinterpret_cast<void*>(v); };
    EXPECT_EQ(xh_register_reader(h, w(1), w(2), w(3), w(4), w(5)), 15);
    // Start adds its last argument to 20 and stop its first to 30, giving 26 and 37. A wrong
    // context would give -1.
    EXPECT_EQ(xh_monitor_start(h, w(0), w(0), w(0), w(0), w(6)), 26);
    EXPECT_EQ(xh_monitor_stop(h, w(7), nullptr, nullptr, nullptr, nullptr), 37);
    int released = 0;
    // This plug-in keeps the address in its context and writes 99 through it on release, so the
    // variable must still be alive at xh_release.
    EXPECT_EQ(xh_unregister_reader(h, &released, nullptr, nullptr, nullptr, nullptr), 10);
    xh_release(h);
    EXPECT_EQ(released, 99); // __xh_release had its context
}

TEST(PluginLoader, NoHandleAnswersWithoutAPlugin) {
    xh_navdata nav;
    char text[4] = {'a', 'b', 'c', 0};
    EXPECT_EQ(xh_get_header(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(xh_header2text(nullptr, text, nullptr, 4), -1);
    // Without a handle the forwarder returns before it clears the buffer.
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(xh_header2navdata(nullptr, &nav, nullptr), -1);
    EXPECT_EQ(xh_get_navdata(nullptr, nullptr, &nav), -1);
    EXPECT_EQ(xh_get_header_size(nullptr), 0);
    EXPECT_EQ(xh_get_reader_size(nullptr), 0);
    EXPECT_EQ(xh_register_reader(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(xh_monitor_start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    xh_release(nullptr);
    // It lives on the stack, so it must not reach free(); the null library makes xh_release return
    // first.
    xh_handle empty{}; // no library: left alone
    xh_release(&empty);
    EXPECT_EQ(xh_get_header(&empty, nullptr, nullptr), -1);
}

TEST(PluginLoader, NeedsNoLibraryOfTheSuite) {
    // readelf -d lists the dynamic section, with one NEEDED line for each library linked directly.
    const auto r = zarn::test::run_program({RAYEXT_READELF, "-d", RAYEXT_LIBRARY});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("librayext.so.10"), std::string::npos) << r.out; // the soname
    for (const char* suite : {"zarn", "vuveded", "radmath", "qorlog", "misc", "proddata"}) {
        std::size_t at = 0;
        // Each round cuts the text from "(NEEDED)" to the end of its line, where the library's
        // name stands, and goes on from there.
        while ((at = r.out.find("(NEEDED)", at)) != std::string::npos) {
            const std::size_t end = r.out.find('\n', at);
            EXPECT_EQ(r.out.substr(at, end - at).find(suite), std::string::npos)
                << r.out.substr(at, end - at);
            at = end;
        }
    }
}

} // namespace
