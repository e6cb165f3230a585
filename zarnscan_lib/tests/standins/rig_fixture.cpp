// The message recorder, the ingest header builder and the rig fixture.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "rig_fixture.hpp"

#include <algorithm>
#include <cstdarg>

#include "binary_angles.h"
#include "message_codes.h"
#include "ymds_time.h"

namespace scantest {

namespace {

// One static list behind each MessageLog: the callback record() gets no object to work on, so it
// can only reach static storage. Two logs alive together would share it, and clearing or
// constructing one empties what the other shows.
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
    // Codes come out without the bits of MESSAGE_SLOT_MASK, so tests compare them with plain
    // constants; raised() keeps the full code.
    for (const Raised& r : records()) out.push_back(r.code & ~MESSAGE_SLOT_MASK);
    return out;
}

void MessageLog::clear() {
    records().clear();
}

IngestBytes& IngestBytes::name(const std::string& name) {
    // The field is blanked first so that a shorter name leaves nothing of an earlier one; a name
    // over 12 characters is cut, and no NUL is written.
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
    // messages_ is already recording while the steps above run, so whatever they raised is dropped
    // here.
    messages_.clear();
}

RayView BlockView::ray(int slot) const {
    // Entries count from 1, starting where the slot table ends: with 41 slots the table ends at
    // byte 240, and entry 1 is byte 240. Entry 0 marks an empty slot, so call this only for filled
    // ones.
    const std::size_t at = 76 + 4 * static_cast<std::size_t>(rays_per_sweep()) + entry(slot) - 1;
    RayView r{};
    // Only the six 16-bit words come from the block; the pointer member is set separately.
    std::memcpy(&r, b_ + at, 12);
    r.data = b_ + at + 12;
    return r;
}

IngestBytes ppi_task(int scan_mode, double left, double right, const std::vector<int>& types, int sweeps,
                     double speed) {
    IngestBytes t;
    t.name("PPI_TEST")
        .set<int32_t>(268, 1000)
        .set<int32_t>(272, 80)
        .set<int16_t>(282, 64)
        .set<int32_t>(308, 1)
        .set<int16_t>(782, 20)
        .set<int32_t>(784, 25000)
        .set<uint16_t>(932, static_cast<uint16_t>(scan_mode))
        .set<int16_t>(934, 1000)
        .set<uint16_t>(936, iBin2FromFDeg(speed))
        .set<int16_t>(938, static_cast<int16_t>(sweeps))
        .set<uint16_t>(940, iBin2FromFDeg(left))
        .set<uint16_t>(942, iBin2FromFDeg(right))
        .set<uint8_t>(1139, 1);
    for (int k = 0; k < sweeps && k < 40; ++k)
        t.set<uint16_t>(944 + 2 * static_cast<std::size_t>(k), iBin2FromFDeg(0.5 + k));
    dsp_data_mask mask{};
    for (int code : types) DspMaskSet(&mask, code);
    t.set(136, mask);
    const full_time_spec start = rig_start_time();
    t.set(1676, start.Ymds);
    // The rig offers exactly the types the task asks for. A test that wants a mismatch changes
    // rig().dsp after this call.
    Rig& r = rig();
    r.dsp.available = mask;
    r.dsp.mode_mask = mask;
    r.dsp.types = types;
    r.dsp.bins = 20;
    r.dsp.block.word[1] = 20;
    return t;
}

full_time_spec rig_start_time() {
    const std::int64_t us = rig().usec;
    struct timeval tv {};
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    full_time_spec out{};
    TimeFullFromTimeval(&out, &tv, 1);
    return out;
}

void EngineTest::SetUp() {
    RigTest::SetUp();
    env_.set("ZARN_CONFIG", "/opt/radar/config/");
    scan_ = std::make_unique<ZarnScan>();
    ASSERT_EQ(scan_->Init(), 1u);
    // Drops the calls Init made, so counts and traces start with the test's own run.
    rig().forget();
}

void RigTest::TearDown() {
    erase_message_translators();
    zarn::test::SandboxTest::TearDown();
}

} // namespace scantest
