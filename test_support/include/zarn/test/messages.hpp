// Test support for libraries that report through the base library's
// message scheme: the messages raised while a capture lives, and the checks
// of a library's message table and of its translation from the build's
// catalogues. Link zarn::test_messages (beside the base library).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zarn::test {

// Messages raised through qor_signal while the object lives (the capture
// made last takes them; the callback is cleared when it ends): each code as
// raised, with its text formatted from its arguments.
class Messages {
public:
    struct Entry {
        std::uint32_t code;
        std::string text;
    };

    Messages();
    ~Messages();
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;

    const std::vector<Entry>& entries() const { return entries_; }
    // The codes as raised, and without their modifier slots.
    std::vector<std::uint32_t> codes() const;
    std::vector<std::uint32_t> bare_codes() const;
    void clear() { entries_.clear(); }

private:
    static int capture(std::uint32_t code, std::uint32_t count, va_list* args);
    std::vector<Entry> entries_;
};

// The text of a code with its count arguments, as the scheme formats it.
std::string text_of(std::uint32_t code, unsigned count = 0, ...);

// What a library's table registers: the numbers of the facility with a
// text (looked up through `lookup`, by default the registered translators),
// one text found alike in the given modifier slots, and codes that must
// have none (neighbouring facilities).
struct CatalogueTable {
    int (*init)();
    std::uint32_t facility;
    std::vector<unsigned> numbers;
    std::uint32_t slot_code;
    std::vector<unsigned> slots;
    const char* slot_text;
    std::vector<std::uint32_t> without_text;
    const char* (*lookup)(std::uint32_t) = nullptr;
};

// A suite about a library's catalogue. After each test the translators,
// LANGUAGE and the locale are again as the tests' environment set them up:
// the base library's texts, then those of each init given, in order.
class CatalogueTest : public ::testing::Test {
protected:
    explicit CatalogueTest(std::vector<int (*)()> inits) : inits_(std::move(inits)) {}
    void TearDown() override;

    // With the translators cleared, the table's init registers its texts
    // (0), a second call nothing (-1); then the table as it says.
    void expect_table(const CatalogueTable& table);
    // The C.UTF-8 locale and LANGUAGE=de; false when the system has no
    // C.UTF-8 (nothing changed).
    bool select_german();
    // The translators cleared and init run with ZARN_ROOT at the build's
    // catalogues (build_root()), which must succeed.
    void init_from_build(int (*init)());

private:
    std::vector<int (*)()> inits_;
};

} // namespace zarn::test
