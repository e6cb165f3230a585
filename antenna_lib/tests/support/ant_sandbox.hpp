// A sandbox for the tests that use the real System V objects: the key
// files, the stand-in programs under their outside names, the sandbox as
// working directory (its "progfile" keys the alert queue), and at the end
// the stand-in daemons ended, every object of the sandbox removed and the
// working directory put back.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>
#include <sys/types.h>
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
    // The alert codes waiting in the sandbox's alert queue, or in the queue
    // of that key, taken out of it.
    std::vector<uint32_t> take_alerts() const;
    static std::vector<uint32_t> take_alerts(key_t key);
    static void remove_queue(key_t key);
    // Size of the antenna segment and semaphore count of the cluster, -1
    // when absent.
    long segment_bytes(const char* name = ANT_SEGMENT_NAME) const;
    long cluster_semaphores() const;
    // Runs the stand-in as a plain client of that type: its code.
    uint32_t client_power_up(uint32_t type) const;

    zarn::test::EnvScope env_;
    key_t alert_key_ = -1;
    // Set by a test that sends alerts without "progfile": the queue of the
    // failed key is removed at the end as well.
    bool failed_key_used_ = false;

private:
    std::string old_cwd_;
};

uint32_t plain(uint32_t code);

} // namespace zarn::antenna::test
