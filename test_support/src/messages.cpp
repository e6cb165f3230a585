// Messages captured through the base library's callback, and the catalogue
// checks; see zarn/test/messages.hpp.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "zarn/test/messages.hpp"

#include <cerrno>
#include <clocale>
#include <cstdlib>

#include "message_codes.h"
#include "zarn/test/support.hpp"

namespace zarn::test {

namespace {

// The callback gets no object pointer, so capture finds its object here. The constructor
// overwrites the pointer and the destructor clears it without restoring an earlier one, so only
// one Messages may be alive at a time.
Messages* g_active = nullptr;

} // namespace

Messages::Messages() {
    g_active = this;
    qor_establish_opt(&Messages::capture, program_invocation_short_name, 0);
}

Messages::~Messages() {
    g_active = nullptr;
    qor_establish_opt(nullptr, program_invocation_short_name, 0);
}

int Messages::capture(std::uint32_t code, std::uint32_t count, va_list* args) {
    char text[160];
    // Only the low 16 bits of count are passed on as the number of arguments: 0x00010002 becomes
    // 2.
    message_to_text_r(code, text, sizeof text, count & 0xFFFF, args);
    if (g_active != nullptr) g_active->entries_.push_back({code, text});
    return 0;
}

std::vector<std::uint32_t> Messages::codes() const {
    std::vector<std::uint32_t> c;
    for (const Entry& e : entries_) c.push_back(e.code);
    return c;
}

std::vector<std::uint32_t> Messages::bare_codes() const {
    std::vector<std::uint32_t> c;
    // With the slot bits cleared, codes that differ only in their slot compare equal.
    for (const Entry& e : entries_) c.push_back(e.code & ~MESSAGE_SLOT_MASK);
    return c;
}

std::string text_of(std::uint32_t code, unsigned count, ...) {
    char buf[160];
    va_list ap;
    va_start(ap, count);
    message_to_text_r(code, buf, sizeof buf, count, &ap);
    va_end(ap);
    return buf;
}

void CatalogueTest::TearDown() {
    // The catalogues are dropped and the language reset before the inits run again, so that they
    // register under the "C" locale and not under the one the test chose.
    erase_message_translators();
    ::unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, "C");
    user_lib_nls_init();
    for (int (*init)() : inits_) init();
}

void CatalogueTest::expect_table(const CatalogueTable& table) {
    const auto lookup =
        table.lookup != nullptr ? table.lookup : [](std::uint32_t code) { return strmessage(code); };
    // Starts from no registered table, so that the first init must return 0 and the second,
    // finding its table there, -1.
    erase_message_translators();
    ASSERT_EQ(table.init(), 0);
    EXPECT_EQ(table.init(), -1);
    std::vector<unsigned> found;
    // The whole number range is tried, so a text too many fails as surely as a missing one.
    // Numbers are found in rising order, and table.numbers must be listed that way.
    for (unsigned n = 0; n <= MESSAGE_NUMBER_MASK; ++n) {
        if (lookup(table.facility | n) != nullptr) found.push_back(n);
    }
    EXPECT_EQ(found, table.numbers);
    for (unsigned slot : table.slots) {
        EXPECT_STREQ(strmessage(table.slot_code | (slot << MESSAGE_SLOT_SHIFT)), table.slot_text) << slot;
    }
    for (std::uint32_t code : table.without_text) EXPECT_EQ(lookup(code), nullptr) << std::hex << code;
}

bool CatalogueTest::select_german() {
    // GNU gettext ignores LANGUAGE while the locale is plain "C", so another locale has to be
    // selected first. On false the environment is untouched.
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) return false;
    ::setenv("LANGUAGE", "de", 1);
    return true;
}

void CatalogueTest::init_from_build(int (*init)()) {
    EnvScope env;
    env.set("ZARN_ROOT", build_root());
    erase_message_translators();
    ASSERT_EQ(init(), 0);
}

} // namespace zarn::test
