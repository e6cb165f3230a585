// What the engine's tests share: the messages raised, recorded as code and
// text; an ingest header built field by field; and the fixture that gives
// each test a fresh rig, a sandbox and the engine's translator.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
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
    // A field by its offset in the whole header.
    template <class T>
    IngestBytes& put(std::size_t header_offset, T value) {
        std::memcpy(bytes_.data() + header_offset, &value, sizeof value);
        return *this;
    }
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

// One ray of a block.
struct RayView {
    std::uint16_t az_start, el_start, az_end, el_end;
    std::int16_t bins;
    std::uint16_t seconds;
    const unsigned char* data; // the bins
};

// A block of a sweep buffer, read as an ingest data block.
class BlockView {
public:
    explicit BlockView(const unsigned char* block) : b_(block) {}
    template <class T>
    T get(std::size_t offset) const {
        T v;
        std::memcpy(&v, b_ + offset, sizeof v);
        return v;
    }
    int rays_per_sweep() const { return get<std::int16_t>(30); }
    std::int32_t entry(int slot) const { return get<std::int32_t>(76 + 4 * static_cast<std::size_t>(slot)); }
    // The ray of a filled slot.
    RayView ray(int slot) const;

private:
    const unsigned char* b_;
};

// A PPI task (scan mode 1 sector or 4 full turn) at 1 degree resolution
// (360 rays a turn), 20 output bins, the given data types, sweeps at 0.5,
// 1.5, ... degrees, at speed degrees per second; the rig's processor
// computes those types, delivers 20 bins and starts out at azimuth 0.
IngestBytes ppi_task(int scan_mode, double left, double right, const std::vector<int>& types, int sweeps,
                     double speed);

// The time of the rig's clock as the calling program passes it.
full_time_spec rig_start_time();

// An engine opened on the rig (Init succeeded), for the sweeps and tasks.
class EngineTest : public RigTest {
protected:
    void SetUp() override;
    zarn::test::EnvScope env_;
    std::unique_ptr<ZarnScan> scan_;
};

} // namespace scantest
