// The C boundary every plain-function library shares: the exception guard
// and the message table, against the base library's own codes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "detail/capi/capi_guard.hpp"
#include "detail/capi/capi_messages.hpp"
#include "message_codes.h"

namespace {

// Drives the exception guard and the message table through their public results, with no
// registered translators. Each guarded() call runs a lambda that returns, fails or throws. The
// test then checks the code that comes out and, through text_of(), the detail text the guard
// attached to it. The table tests use a small constant table whose order is checked while
// compiling, so a wrong sorted() stops the build.
constexpr message_code kInternal = 0x6b0035;

// The guard stores its detail in a modifier slot, and the slot number depends on how many
// modifiers were made before. Codes are therefore compared with the slot bits cleared.
std::uint32_t without_slot(std::uint32_t code) {
    return code & ~MESSAGE_SLOT_MASK;
}

// The string is built from buf before the function returns, so no pointer into the dead buffer
// gets out.
std::string text_of(std::uint32_t code) {
    char buf[160];
    return message_to_text_r(code, buf, sizeof buf, 0, nullptr);
}

TEST(CapiGuard, ExceptionsBecomeTheLibrarysStatusWord) {
    using zarn::capi::guarded;
    EXPECT_EQ(guarded(kInternal, "demo()", [] { return MESSAGE_SUCCESS; }), MESSAGE_SUCCESS);
    EXPECT_EQ(guarded(kInternal, "demo()", [] { return message_code{0x6b0021}; }), 0x6b0021u);

    const message_code failure =
        guarded(kInternal, "demo()", []() -> message_code { zarn::capi::fail(0x6b0071, "empty"); });
    EXPECT_EQ(failure, 0x6b0071u) << "a Failure keeps its code";

    const message_code no_memory =
        guarded(kInternal, "demo()", []() -> message_code { throw std::bad_alloc(); });
    EXPECT_EQ(without_slot(no_memory), ERRNO_FACILITY | ENOMEM);
    EXPECT_NE(text_of(no_memory).find("<demo()>"), std::string::npos) << text_of(no_memory);

    const message_code runtime =
        guarded(kInternal, "demo()", []() -> message_code { throw std::runtime_error("bad index 7"); });
    EXPECT_EQ(without_slot(runtime), kInternal);
    EXPECT_NE(text_of(runtime).find("<demo(): bad index 7>"), std::string::npos) << text_of(runtime);

    // A thrown int has no what(), so the text can carry only the call's name.
    const message_code anything = guarded(kInternal, "demo()", []() -> message_code { throw 42; });
    EXPECT_EQ(without_slot(anything), kInternal);
    EXPECT_NE(text_of(anything).find("<demo()>"), std::string::npos) << text_of(anything);
}

// A result type that is not a status word needs a second callable, which gets the code and picks
// the value to return. On success its -1 is not used and the 5 passes through.
TEST(CapiGuard, OtherResultsComeFromTheFailureHandler) {
    message_code seen = 0;
    const char* result = zarn::capi::guarded(
        kInternal, "list()", []() -> const char* { throw std::bad_alloc(); },
        [&](message_code code) -> const char* {
            seen = code;
            return nullptr;
        });
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(without_slot(seen), ERRNO_FACILITY | ENOMEM);
    EXPECT_EQ(zarn::capi::guarded(
                  kInternal, "n()", [] { return 5; }, [](message_code) { return -1; }),
              5);
}

// The gaps between the numbers are deliberate: 0x02 and 0x04 lie between rows and 0x11 lies past
// the last one, so each kind of miss is looked up below.
constexpr zarn::capi::MessageRow kRows[] = {{0x01, "One"}, {0x03, ""}, {0x07, "%s"}, {0x10, "Sixteen %d"}};
constexpr zarn::capi::MessageTable kTable(kRows, 0xC80000);
static_assert(kTable.sorted());
constexpr zarn::capi::MessageRow kUnsorted[] = {{0x02, "b"}, {0x01, "a"}};
static_assert(!zarn::capi::MessageTable(kUnsorted, 0xC80000).sorted());

TEST(MessageTable, LooksUpNumbersOfItsFacilityOnly) {
    EXPECT_STREQ(kTable.text(0xC80001), "One");
    EXPECT_STREQ(kTable.text(0xC80010 | (5u << MESSAGE_SLOT_SHIFT)), "Sixteen %d")
        << "the slot does not matter";
    EXPECT_EQ(kTable.text(0xC80002), nullptr);
    EXPECT_EQ(kTable.text(0xC80011), nullptr);
    EXPECT_EQ(kTable.text(0xC90001), nullptr);
    // Without a catalogue the texts are their own translation; the empty
    // text and "%s" never reach the catalogue.
    EXPECT_STREQ(kTable.translate(0xC80001), "One");
    EXPECT_STREQ(kTable.translate(0xC80003), "");
    EXPECT_STREQ(kTable.translate(0xC80007), "%s");
    EXPECT_EQ(kTable.translate(0xC80004), nullptr);
}

} // namespace
