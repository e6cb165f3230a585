// Switching the effective user, and the clock and priority that need root,
// through the identity seam of the test program.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <string>
#include <sys/resource.h>
#include <vector>

#include <gtest/gtest.h>

#include "../support/ipc_support.hpp"
#include "process_seam.hpp"
#include "qor_process.h"
#include "zarn/test/support.hpp"

namespace {

namespace seam = usertest::process_seam;
using Calls = std::vector<std::string>;
using usertest::text_of;

// Runs the library's identity, clock and priority functions against a pretended process that
// starts with effective user and group 0, and compares the exact list of system calls they make.
// Each fixture test starts and stops the seam, sets refusals in its state, calls the library, then
// reads back the recorded calls and ids. The recorded id calls read as real, effective and saved
// id, where -1 leaves an id as it is. Clearing the call list between steps keeps the ids reached
// so far.
class Identity : public ::testing::Test {
protected:
    void SetUp() override { seam::start(); }
    void TearDown() override { seam::stop(); }
};

TEST_F(Identity, OperatorKeepsRootAsTheSavedIds) {
    EXPECT_EQ(qor_run_as_operator(), 1u);
    // The group goes first because changing it needs root, which the user switch gives up. The
    // saved 0 is what allows the later return.
    EXPECT_EQ(seam::state().calls, (Calls{"setresgid -1 100 0", "setresuid -1 4242 0"}));
    EXPECT_EQ(seam::state().euid, seam::kOperatorUid);
    EXPECT_EQ(seam::state().egid, 100u);
    seam::state().calls.clear();
    EXPECT_EQ(qor_run_as_root(), 1u);
    EXPECT_EQ(seam::state().calls, (Calls{"setresgid -1 0 -1", "setresuid -1 0 -1"}));
    seam::state().calls.clear();
    EXPECT_EQ(qor_run_as_real(), 1u) << "the test runs as root";
    // The real id, here 0, becomes the saved one too, unlike the switch to root above, which
    // leaves the saved id alone with -1.
    EXPECT_EQ(seam::state().calls, (Calls{"setresgid -1 0 0", "setresuid -1 0 0"}));
}

TEST_F(Identity, SwitchFallsBackAndFails) {
    struct Case {
        const char* what;
        bool refuse_saved, refuse_gid, refuse_uid;
        message_code code;
        Calls calls;
    };
    const Case cases[] = {
        {"saved root refused",
         true,
         false,
         false,
         1,
         {"setresgid -1 100 0", "setresgid -1 100 -1", "setresuid -1 4242 0", "setresuid -1 4242 -1"}},
        {"group refused", false, true, false, 0x6b000a, {"setresgid -1 100 0", "setresgid -1 100 -1"}},
        {"user refused",
         false,
         false,
         true,
         0x6b0005,
         {"setresgid -1 100 0", "setresuid -1 4242 0", "setresuid -1 4242 -1"}},
    };
    // Each refused call with saved id 0 is tried once more with -1. If the second try passes, the
    // switch goes on and answers 1; if not, it stops there with a code for the group or for the
    // user. A refused group therefore shows no setresuid at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting again drops the ids, refusals and calls of the case before.
        seam::start();
        seam::state().refuse_saved_root = c.refuse_saved;
        seam::state().refuse_gid = c.refuse_gid;
        seam::state().refuse_uid = c.refuse_uid;
        EXPECT_EQ(qor_run_as_operator(), c.code);
        EXPECT_EQ(seam::state().calls, c.calls);
    }
    seam::state().refuse_uid = true;
    // A refused return to root has its own code, distinct from the two for the operator.
    EXPECT_EQ(qor_run_as_root(), 0x6b000bu);
}

TEST(IdentityLookup, UnknownOperatorAccount) {
    // In a child: the account, once found, is kept for the process.
    const auto r = zarn::test::run_in_child([] {
        seam::start();
        // Must be set before the first lookup in this process, since an account already found
        // would hide the missing one.
        seam::state().operator_exists = false;
        std::fprintf(stderr, "%x", qor_run_as_operator());
        seam::stop();
    });
    EXPECT_EQ(r.err, "6b000c");
}

TEST_F(Identity, ClockIsSetFromTheRecord) {
    ymds_time t{};
    t.iyear = 2024;
    t.imon = 3;
    t.iday = 5;
    t.isec = 12 * 3600;
    t.imills = 250 | 0x800; // UTC
    EXPECT_EQ(SetTimeYmds(&t), 1u);
    // 5 March 2024 at 43200 s into the day is 1709640000, and 250 ms become 250000 microseconds.
    EXPECT_EQ(seam::state().calls, (Calls{"settimeofday 1709640000.250000"}));
}

TEST_F(Identity, ClockAndPrioritySwitchToRootWhenRefused) {
    ymds_time t{};
    t.iyear = 2024;
    t.imon = 3;
    t.iday = 5;
    t.imills = 0x800;
    seam::state().euid = seam::kOperatorUid;
    EXPECT_EQ(SetTimeYmds(&t), 1u);
    // The first try fails as the operator, so the library becomes root, group before user, repeats
    // the call and switches back. Midnight gives 1709596800, which is 43200 less than noon in the
    // test above.
    EXPECT_EQ(seam::state().calls,
              (Calls{"settimeofday 1709596800.000000", "setresgid -1 0 -1", "setresuid -1 0 -1",
                     "settimeofday 1709596800.000000", "setresgid -1 100 0", "setresuid -1 4242 0"}));
    EXPECT_EQ(seam::state().euid, seam::kOperatorUid) << "back to the operator";

    seam::state().calls.clear();
    EXPECT_EQ(qor_setpriority(-5), 1u);
    EXPECT_EQ(seam::state().calls,
              (Calls{"setpriority 0 0 -5", "setresgid -1 0 -1", "setresuid -1 0 -1", "setpriority 0 0 -5",
                     "setresgid -1 100 0", "setresuid -1 4242 0"}));
}

TEST_F(Identity, FailuresKeepTheirCodes) {
    seam::state().euid = seam::kOperatorUid;
    seam::state().refuse_uid = true; // no root to be had
    ymds_time t{};
    t.iyear = 2024;
    t.imon = 1;
    t.iday = 1;
    const message_code clock = SetTimeYmds(&t);
    // With root refused, the clock reports the errno of its own call, while the priority below
    // returns the code of the failed switch.
    EXPECT_TRUE(is_message_errno(clock, EPERM));
    EXPECT_NE(text_of(clock).find("<SetTimeYmds()>"), std::string::npos) << text_of(clock);
    EXPECT_EQ(qor_setpriority(3), 0x6b000bu) << "the refusal of root";

    seam::state().refuse_uid = false;
    // The switch to root works now but the call is refused even then, so the error must come from
    // the call and the way back must still be taken.
    seam::state().clock_always_fails = true;
    seam::state().clock_errno = EACCES;
    const message_code p = qor_setpriority(-5);
    EXPECT_TRUE(is_message_errno(p, EACCES));
    EXPECT_NE(text_of(p).find("<qor_setpriority(-5)>"), std::string::npos) << text_of(p);
    EXPECT_EQ(seam::state().euid, seam::kOperatorUid) << "back to the operator after the failed try";
}

} // namespace
