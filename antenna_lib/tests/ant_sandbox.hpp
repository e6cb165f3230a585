// A sandbox for the tests that use the real System V objects: the key
// files, the stand-in programs under their outside names, and at the end
// the stand-in daemons ended and every object of the sandbox removed.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>
#include <vector>

#include "ant_global.h"
#include "zarn/test/support.hpp"

namespace zarn::antenna::test {

class AntSandboxTest : public zarn::test::SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string dir(const std::string& sub) const;
    void write_setup(const std::string& lines);
    // The lines of the stand-ins' record whose first word is what.
    std::vector<std::string> records(const std::string& what) const;
    // The alert codes waiting in the queue, taken out of it.
    std::vector<uint32_t> take_alerts() const;
    // Size of the antenna segment and semaphore count of the cluster, -1
    // when absent.
    long segment_bytes(const char* name = ANT_SEGMENT_NAME) const;
    long cluster_semaphores() const;
    // Runs the stand-in as a plain client of that type: its code.
    uint32_t client_power_up(uint32_t type) const;

    zarn::test::EnvScope env_;
};

uint32_t plain(uint32_t code);

} // namespace zarn::antenna::test
