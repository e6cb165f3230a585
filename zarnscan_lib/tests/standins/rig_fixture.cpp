// The message recorder, the ingest header builder and the rig fixture.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "rig_fixture.hpp"

#include <algorithm>
#include <cstdarg>

#include "message_codes.h"

namespace scantest {

namespace {

std::vector<Raised>& records() {
    static std::vector<Raised> r;
    return r;
}

int record(uint32_t code, uint32_t count, va_list* args) {
    char text[160];
    message_to_text_r(code, text, sizeof text, count, args);
    records().push_back(Raised{code, text});
    return 1;
}

} // namespace

MessageLog::MessageLog() {
    records().clear();
    qor_establish_opt(record, "zarnscan_test", 0);
}

MessageLog::~MessageLog() {
    qor_establish_opt(nullptr, "zarnscan_test", 0);
}

const std::vector<Raised>& MessageLog::raised() const {
    return records();
}

std::vector<std::uint32_t> MessageLog::codes() const {
    std::vector<std::uint32_t> out;
    for (const Raised& r : records()) out.push_back(r.code & ~MESSAGE_SLOT_MASK);
    return out;
}

void MessageLog::clear() {
    records().clear();
}

IngestBytes& IngestBytes::name(const std::string& name) {
    unsigned char* p = bytes_.data() + kTask + 1576;
    std::fill(p, p + 12, ' ');
    std::memcpy(p, name.data(), std::min<std::size_t>(name.size(), 12));
    return *this;
}

void RigTest::SetUp() {
    zarn::test::SandboxTest::SetUp();
    reset();
    erase_message_translators();
    // The base library's texts too: the engine passes its codes on.
    user_lib_nls_init();
    ASSERT_EQ(zarnscan_lib_nls_init(), 0);
    messages_.clear();
}

void RigTest::TearDown() {
    erase_message_translators();
    zarn::test::SandboxTest::TearDown();
}

} // namespace scantest
