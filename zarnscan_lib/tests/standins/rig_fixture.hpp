// What the engine's tests share: the messages raised, recorded as code and
// text; an ingest header built field by field; and the fixture that gives
// each test a fresh rig, a sandbox and the engine's translator.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rig.hpp"
#include "zarn/test/support.hpp"
#include "zarnscan.hpp"

namespace scantest {

struct Raised {
    std::uint32_t code;
    std::string text;
};

// The messages raised while it lives (qor_signal's callback).
class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;
    const std::vector<Raised>& raised() const;
    std::vector<std::uint32_t> codes() const;
    void clear();
};

// An ingest header (4884 bytes) with its task's fields set by their offset
// within task_configuration.
class IngestBytes {
public:
    static constexpr std::size_t kSize = 4884;
    static constexpr std::size_t kTask = 492;

    template <class T>
    IngestBytes& set(std::size_t task_offset, T value) {
        std::memcpy(bytes_.data() + kTask + task_offset, &value, sizeof value);
        return *this;
    }
    // The 12-character task name, blank-padded.
    IngestBytes& name(const std::string& name);
    template <class T>
    T get(std::size_t header_offset) const {
        T v;
        std::memcpy(&v, bytes_.data() + header_offset, sizeof v);
        return v;
    }
    ingest_header* header() { return reinterpret_cast<ingest_header*>(bytes_.data()); }
    const task_configuration* task() const {
        return reinterpret_cast<const task_configuration*>(bytes_.data() + kTask);
    }

private:
    std::vector<unsigned char> bytes_ = std::vector<unsigned char>(kSize);
};

class RigTest : public zarn::test::SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;
    MessageLog messages_;
};

} // namespace scantest
