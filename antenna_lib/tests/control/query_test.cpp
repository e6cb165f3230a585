// Status queries against fields the test writes into the segment.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ant_query.h"
#include "../support/ant_sandbox.hpp"
#include "binary_angles.h"
#include "qor_ipc.h"
#include "rayext.h"

namespace zarn::antenna::test {
namespace {

// Writes status fields, packet times and ring points straight into a powered-up segment and asks
// the query functions about them. Ages are made by setting times back from now_, a clock reading
// in milliseconds; as the clock runs on, tests near a limit take it again just before use.
// Position points carry 6 values and ship points 12, as many as the arrays the tests insert.
class Queries : public AntSandboxTest {
protected:
    void SetUp() override {
        AntSandboxTest::SetUp();
        ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
        ASSERT_EQ(init_sem_set(ANT_CLUSTER), MESSAGE_SUCCESS);
        g_ = antGlobal_c;
        getbtime(&now_);
        rtvecInitFirst(reinterpret_cast<rtvec_ring*>(g_->rt_position), 200, 6);
        rtvecInitFirst(reinterpret_cast<rtvec_ring*>(g_->rt_ship), 200, 12);
    }
    // The segment stores clock readings, so an age becomes now_ minus the age. The clock is read
    // anew, since time spent earlier in the test would add to the ages.
    void ages(uint32_t pkt, uint32_t pos, uint32_t ship) {
        getbtime(&now_);
        g_->ipacket_time = now_ - pkt;
        g_->ipos_time = now_ - pos;
        g_->iship_time = now_ - ship;
    }
    std::string state(int* severity) {
        char text[16];
        *severity = AntGetStateString(text);
        EXPECT_EQ(text[15], '\0');
        return text;
    }

    ant_global* g_ = nullptr;
    uint32_t now_ = 0;
};

TEST_F(Queries, StateStringsAndSeverities) {
    ant_manual_setup& s = g_->setup;
    s.lAntAvailable = 1;
    s.iAngleSource = 1;
    s.bMovingPlatform = 1;
    int severity = -1;
    // Packets and ship data are too old while the position is fresh, so the two late ones are
    // named after DEAD. With all three late the text is DEAD alone.
    ages(6000, 0, 7000);
    const uint32_t before = g_->iactivity;
    char probe[16];
    AntGetStateString(probe);
    EXPECT_EQ(g_->iactivity, before + 1);
    EXPECT_EQ(state(&severity), "DEAD PKT INU");
    EXPECT_EQ(severity, 2);
    ages(6000, 6000, 6000);
    EXPECT_EQ(state(&severity), "DEAD");
    EXPECT_EQ(severity, 2);
    // The clock runs on between setting the ages and reading them.
    EXPECT_GE(iAntAgeSummary(), 6000u);
    EXPECT_LT(iAntAgeSummary(), 7000u);

    ages(0, 0, 0);
    // Shutdown, from 0x80, wins over Local, from 0x1, when both bits are set. Marking 0x80
    // critical brings the returned number from 3 down to 2.
    g_->istat_mask = 0x81;
    g_->istat_word = 0x81;
    EXPECT_EQ(state(&severity), "Shutdown");
    EXPECT_EQ(severity, 3);
    g_->istat_critical = 0x80;
    state(&severity);
    EXPECT_EQ(severity, 2);
    g_->istat_word = 0x1;
    EXPECT_EQ(state(&severity), "Local");
    EXPECT_EQ(severity, 1);
    g_->istat_word = 0;
    g_->icmd_mask = 0x80000;
    g_->icmd_word = 0x80000;
    char text[16];
    // Filled with x to show that the rest of the 16 bytes is written with nulls, not left as it
    // was.
    std::memset(text, 'x', sizeof text);
    AntGetStateString(text);
    EXPECT_EQ(std::string(text, 16), std::string("ZARN", 4) + std::string(12, '\0'));
    g_->icmd_word = 0;
    EXPECT_EQ(state(&severity), "Computer");
    // Only the packets matter without an angle source; old ones are dead.
    s.iAngleSource = 0;
    ages(6000, 60000, 60000);
    EXPECT_EQ(state(&severity), "DEAD");
    s.lAntAvailable = 0;
    EXPECT_EQ(state(&severity), "Computer");
    EXPECT_EQ(severity, 0);
    EXPECT_STREQ(AntGetDdqzModeString(2), "B-Sys");
    EXPECT_STREQ(AntGetDdqzModeString(4), "???");
}

TEST_F(Queries, SetTimeWindowAndZone) {
    // One limit at a time is crossed: an age of one hour, an offset of one week either way, 7 *
    // 86400000 = 604800000 ms, or the busy flag. The limits themselves are refused; an offset one
    // millisecond short of the week is accepted.
    struct Case {
        uint32_t age;
        int32_t offset;
        int busy;
        int okay;
    };
    // Ages just below the hour leave room for the clock running on meanwhile.
    const Case cases[] = {{3599000, 0, 0, 1},    {3600000, 0, 0, 0},     {10, 604799999, 0, 1},
                          {10, 604800000, 0, 0}, {10, -604800000, 0, 0}, {10, 0, 1, 0}};
    g_->itime_status = 1;
    for (const Case& c : cases) {
        getbtime(&now_);
        g_->itime_btime = now_ - c.age;
        g_->itime_offset = c.offset;
        g_->itime_busy = c.busy;
        EXPECT_EQ(lant_okay_to_set_time(), c.okay) << c.age << " " << c.offset;
    }
    char zone[8];
    int32_t age = 0, offset = 0;
    int16_t status = 0;
    g_->setup.lTimePacketUtc = 1;
    ant_get_time(nullptr, zone, &age, &offset, &status);
    EXPECT_STREQ(zone, "UTC");
    EXPECT_EQ(status, 1);
    g_->setup.lTimePacketUtc = 0;
    // A ten-letter zone name, cut to the seven letters that fit zone[8] with their null.
    env_.set("TZ", "ABCDEFGHIJ-1");
    ant_get_time(nullptr, zone, nullptr, nullptr, nullptr);
    EXPECT_STREQ(zone, "ABCDEFG");
    // The C library keeps the zone it last read, so tzset has to run after TZ is put back, or
    // later tests would see this zone.
    env_.restore();
    ::tzset();
}

TEST_F(Queries, RstModeByPacketAge) {
    std::strcpy(g_->setup.sreport_mode[2], "SURVEILLANCE");
    std::strcpy(g_->setup.sreport_mode[5], "DEAD MODE");
    g_->setup.iDeadModeReq = 5;
    g_->irstmode = 2;
    struct Case {
        uint32_t age;
        int size;
        const char* text;
        int32_t index;
    };
    // The answer depends on the packet's age: fresh gives the reported mode, 10 s old the mode
    // chosen by iDeadModeReq, 20 s old an empty name and 0. A size of 5 leaves room for four
    // letters and the null.
    const Case cases[] = {
        {0, 40, "SURVEILLANCE", 2}, {0, 5, "SURV", 2}, {10000, 40, "DEAD MODE", 5}, {20000, 40, "", 0}};
    for (const Case& c : cases) {
        getbtime(&now_);
        g_->ipacket_time = now_ - c.age;
        char text[40];
        int32_t index = -1;
        ant_get_rstmode(text, c.size, &index);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(index, c.index);
    }
    g_->irstmode = 9;
    g_->ipacket_time = now_;
    int32_t index = -1;
    char text[4];
    ant_get_rstmode(text, sizeof text, &index);
    EXPECT_EQ(index, 0);
}

TEST_F(Queries, HostTable) {
    for (uint32_t h = 1; h <= 5; ++h) AntRegisterNetHost(h * 10);
    AntRegisterNetHost(60); // a sixth host: nothing changes
    ant_net_host hosts[7];
    // Filled with ones so that the two places past the table's five must be written as zeros, not
    // left alone.
    std::memset(hosts, 0xff, sizeof hosts);
    AntGetNetActivity(hosts, 7);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(hosts[k].ihost, 10u * (k + 1));
    EXPECT_EQ(hosts[5].ihost, 0u);
    EXPECT_EQ(hosts[6].iseen, 0u);

    // Hosts 20 and 40 are made 70 s old. The first prune takes out 20 and leaves 10, 30, 40, 50;
    // the second takes out 40 and leaves 10, 30, 50, so host 60 then finds the fourth place free.
    g_->net_hosts[1].iseen = now_ - 70000;
    g_->net_hosts[3].iseen = now_ - 70000;
    AntPruneNetHost(now_);
    AntGetNetActivity(hosts, 5);
    EXPECT_EQ(hosts[1].ihost, 30u); // one stale entry a call, the rest moved up
    EXPECT_EQ(hosts[2].ihost, 40u);
    EXPECT_EQ(hosts[4].ihost, 0u);
    AntPruneNetHost(now_);
    AntGetNetActivity(hosts, 5);
    EXPECT_EQ(hosts[2].ihost, 50u);
    AntRegisterNetHost(60);
    AntGetNetActivity(hosts, 5);
    EXPECT_EQ(hosts[3].ihost, 60u);
}

TEST_F(Queries, PositionsThroughTheRing) {
    const uint32_t t0 = now_ - 3000;
    for (int k = 0; k < 5; ++k) {
        const double v[6] = {350.0 + k, 265.0, 1.5, -0.5, 0, 0};
        rtvecInsertPoint(&antClient_c.position, t0 + 100 * k, v);
    }
    g_->ipos_time = t0 + 400;
    double values[6];
    // 5 s after the newest point: answered for the newest point's time.
    EXPECT_EQ(ant_get_rtpedx(values, t0 + 5400) & RTVEC_EMPTY, 0);
    EXPECT_NEAR(values[0], 354.0, 1e-6);
    uint16_t az = 0, el = 0;
    ant_get_azel_pos_btime(&az, &el, t0 + 200);
    EXPECT_EQ(az, iBin2FromFDeg(352.0));
    float azv = 0, elv = 0;
    ant_get_azel_vel(&azv, &elv);
    EXPECT_FLOAT_EQ(azv, 1.5f);

    // Errors now (more than 1 s after the newest point, so at it): azimuth
    // across north, elevation across
    // the 270/-90 wrap held to 16 bits.
    g_->iazmode_cmd = 2;
    // The error is actual minus commanded: 354 - 4 = 350 degrees, which in 16 signed bits is -10,
    // the short way across north.
    g_->iazpos_cmd = iBin2FromFDeg(4.0);
    g_->ielmode_cmd = 2;
    // Elevation does not wrap: 265 - (-80) = 345 degrees is too much for 16 signed bits and is
    // held at 0x7fff, where a plain cast would give -15.
    g_->ielpos_cmd = iBin2FromFDeg(-80.0);
    const uint32_t before = g_->iactivity;
    int16_t eaz = 0, eel = 0;
    ant_get_azel_err(&eaz, &eel);
    EXPECT_EQ(eaz, static_cast<int16_t>(static_cast<uint16_t>(iBin2FromFDeg(354.0) - iBin2FromFDeg(4.0))));
    EXPECT_EQ(eel, 0x7fff);
    g_->ielpos_cmd = iBin2FromFDeg(260.0);
    ant_get_azel_err(&eaz, &eel);
    EXPECT_EQ(eel, static_cast<int16_t>(iBin2FromFDeg(5.0)));
    EXPECT_GE(g_->iactivity, before + 4);
    // Mode 1 commands a speed, so there is no position error to give.
    g_->ielmode_cmd = 1;
    ant_get_azel_err(&eaz, &eel);
    EXPECT_EQ(eel, 0);

    // The first ship point of a start-up, and a ring with nothing.
    double ship[12] = {};
    // Values 6 and 7 come back in the other order: ship[7] is pos[0] and ship[6] is pos[1].
    ship[6] = 45.0;
    ship[7] = -120.0;
    ship[8] = 30.0;
    rtvecInsertPoint(&antClient_c.ship, now_, ship);
    g_->iship_time = now_;
    double pos[3];
    ant_get_inu_pos(pos);
    EXPECT_DOUBLE_EQ(pos[0], -120.0);
    EXPECT_DOUBLE_EQ(pos[1], 45.0);
    EXPECT_DOUBLE_EQ(pos[2], 30.0);
}

// The position query estimates azimuth and elevation alone: the same
// angles as the whole lookup, on a ring typed as the first power-up types
// it, across north and the elevation wrap, before, inside and after it.
TEST_F(Queries, PositionQueryMatchesTheWholeLookup) {
    auto* ring = reinterpret_cast<rtvec_ring*>(g_->rt_position);
    const uint8_t types[6] = {1, 3, 0, 0, 1, 3};
    std::memcpy(ring->types, types, sizeof types);
    std::mt19937 gen(22);
    std::uniform_real_distribution<double> step(-4.0, 4.0);
    const uint32_t t0 = now_ - 30000;
    double v[6] = {355.0, -88.0, 0, 0, 10.0, 0};
    uint32_t t = t0;
    int compared = 0;
    for (int k = 0; k < 120; ++k) {
        if (k > 0) {
            v[0] = std::fmod(v[0] + step(gen) + 360.0, 360.0);
            v[1] += step(gen);
            // Elevation is kept from -90 up to 270, so a step below -90 comes in again near 270.
            // Starting at -88 puts the walk close to that wrap.
            if (v[1] < -90) v[1] += 360;
            if (v[1] >= 270) v[1] -= 360;
            v[2] = step(gen);
            v[4] = std::fmod(v[4] + step(gen) + 360.0, 360.0);
            rtvecInsertPoint(&antClient_c.position, t, v);
            g_->ipos_time = t;
        }
        // From well before the newest point to 1.5 s after it, where the estimate no longer runs
        // on.
        for (const int32_t dt : {-3000, -250, -60, -20, 0, 15, 80, 900, 1500}) {
            const uint32_t at = t + static_cast<uint32_t>(dt);
            double whole[6];
            ant_get_rtpedx(whole, at);
            uint16_t az = 1, el = 1;
            ant_get_azel_pos_btime(&az, &el, at);
            // Compared for equality after the same conversion: the shorter lookup has to give
            // identical angles, not close ones.
            ASSERT_EQ(az, iBin2FromFDeg(whole[0])) << k << " " << dt;
            ASSERT_EQ(el, iBin2FromFDeg(whole[1])) << k << " " << dt;
            ++compared;
        }
        // The spacing runs from 60 to 180 ms with a 5 ms step once in nine, so the estimate meets
        // both wide and very narrow gaps.
        t += static_cast<uint32_t>(k % 9 == 4 ? 5 : 60 + k % 7 * 20);
    }
    EXPECT_EQ(compared, 120 * 9);

    // A ring not yet made (a segment before its first power-up): zeros,
    // never what the caller's memory held.
    std::memset(ring, 0, sizeof(rtvec_ring));
    double values[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(ant_get_rtpedx(values, now_), RTVEC_EMPTY);
    for (const double x : values) EXPECT_EQ(x, 0.0);
    uint16_t az = 1, el = 1;
    ant_get_azel_pos(&az, &el);
    EXPECT_EQ(az, 0);
    EXPECT_EQ(el, 0);
}

// Another process holding the position lock keeps the query waiting: it
// answers with what the ring holds when the lock is given back.
TEST_F(Queries, PositionQueryWaitsForThePositionLock) {
    const double first[6] = {10, 5, 0, 0, 0, 0};
    // Equal points make the estimate 10 and 5 at whatever time is asked, so a different answer can
    // come only from the jump below.
    for (uint32_t k = 0; k < 5; ++k) rtvecInsertPoint(&antClient_c.position, now_ - 1000 + 100 * k, first);
    g_->ipos_time = now_ - 600;
    int go[2], answer[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char c = 0;
        // Waits for the byte that tells the lock is held; without it the child could ask before
        // the parent has the lock and answer 10 and 5.
        if (::read(go[0], &c, 1) != 1) ::_exit(2);
        uint16_t azel[2] = {0, 0};
        ant_get_azel_pos_btime(&azel[0], &azel[1], now_ - 600);
        ::_exit(::write(answer[1], azel, sizeof azel) == sizeof azel ? 0 : 3);
    }
    lock_sem(ANT_LOCK_POSITION);
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    int32_t key = 0;
    // The semaphore set is found again by the key of its name, so that the system can be asked who
    // waits on it; the low 16 bits of the lock's number are the semaphore's place in the set.
    ASSERT_EQ(qor_ftok(ANT_CLUSTER_NAME, &key), MESSAGE_SUCCESS);
    const int set = ::semget(key, 0, 0);
    ASSERT_GE(set, 0);
    const int number = static_cast<int>(ANT_LOCK_POSITION & 0xFFFF);
    // GETNCNT counts the processes asleep until the semaphore rises. Polling it, for 10 s at most,
    // shows that the child has reached the lock before the ring moves.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::semctl(set, number, GETNCNT) < 1 && std::chrono::steady_clock::now() < give_up) ::sched_yield();
    EXPECT_EQ(::semctl(set, number, GETNCNT), 1) << "the query waits on the position lock";
    // Moved while the lock is held, without the handle's callbacks.
    rtvec_handle bare{};
    rtvecAttach(&bare, reinterpret_cast<rtvec_ring*>(g_->rt_position), nullptr, nullptr);
    const double offsets[6] = {20, 1, 0, 0, 0, 0};
    rtvecJumpData(&bare, offsets);
    // The jump of 20 and 1 is complete before the lock goes back, so the child must answer 30 and
    // 6; a query that read the ring before it had the lock would give 10 and 5.
    unlock_sem(ANT_LOCK_POSITION);
    uint16_t azel[2] = {0, 0};
    EXPECT_EQ(::read(answer[0], azel, sizeof azel), static_cast<ssize_t>(sizeof azel));
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(azel[0], iBin2FromFDeg(30.0));
    EXPECT_EQ(azel[1], iBin2FromFDeg(6.0));
    for (int fd : {go[0], go[1], answer[0], answer[1]}) ::close(fd);
}

TEST_F(Queries, ExtendedHeaderOffsetsOutsideTheData) {
    // The tests' plug-in copies 4 bytes of the source and answers 42.
    xh_handle* probe = xh_init("full");
    ASSERT_NE(probe, nullptr) << "the tests' plug-in directory";
    xh_release(probe);
    std::memcpy(g_->setup.sCustomRayHeader, "full", 5);
    std::memcpy(g_->xh_data, "ABCD", 4);
    g_->xh_data[1023] = 'Z';
    for (int32_t offset : {1024, -1, 5000}) {
        g_->ixh_offset = offset;
        EXPECT_EQ(AntGetXhData(g_->xh_data), -1) << offset;
    }
    // The source is fixed by a process's first call: one process an offset.
    for (int32_t offset : {0, 1023}) {
        g_->ixh_offset = offset;
        const auto r = zarn::test::run_in_child([offset] {
            char header[4] = {};
            if (AntGetXhData(header) != 42 || header[0] != (offset == 0 ? 'A' : 'Z')) std::_Exit(3);
        });
        EXPECT_EQ(r.status, 0) << offset;
    }
    // No plug-in named: no header.
    std::memset(g_->setup.sCustomRayHeader, 0, 16);
    g_->ixh_offset = 0;
    EXPECT_EQ(AntGetXhData(g_->xh_data), -1);
    // Sixteen characters fill the field with no null. The call copies just those, and byte 16
    // still holds '#', so a caller has to end the text itself.
    std::memcpy(g_->setup.sCustomRayHeader, "0123456789abcdefXYZ", 16);
    char name[20];
    std::memset(name, '#', sizeof name);
    AntGetXhName(name, 20);
    EXPECT_EQ(std::string(name, 17), "0123456789abcdef#");
}

TEST_F(Queries, SmallQueries) {
    g_->icmd_word = 0x30000;
    g_->icmd_mask = 0x10000;
    g_->istat_word = 0x8000001;
    g_->istat_mask = 0x1;
    g_->ipolar = 5;
    std::memcpy(g_->setup.sreport_sites[0], "ABCD", 4);
    g_->setup.iplatform_offset[1] = -250;
    EXPECT_EQ(iant_cmd(), 0x10000u);
    EXPECT_EQ(iant_stat(), 0x1u);
    uint8_t bit = 0;
    EXPECT_EQ(iant_polar(&bit), 5);
    EXPECT_EQ(bit, 1);
    char names[4][4];
    uint32_t flags = 0;
    ant_get_nst_cmd(names, &flags);
    EXPECT_STREQ(names[0], "ABC");
    float off[3];
    ant_get_pedestal_off(off);
    EXPECT_FLOAT_EQ(off[1], -2.5f);
    std::memcpy(g_->chan[0].sodiagnostic, "motor", 5);
    g_->chan[0].iodiagnostic_len = 5;
    char text[8];
    int32_t length = 0;
    // Reading the diagnostic empties it: the length in the segment goes back to 0.
    ant_get_odiagnostic(text, sizeof text, &length);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(g_->chan[0].iodiagnostic_len, 0);
    EXPECT_EQ(iant_get_chat(), -1); // not a chatting client
    const uint32_t before = g_->iactivity;
    lAntControllingHost();
    ant_get_nst_timeout();
    EXPECT_EQ(g_->iactivity, before);
}

// The axis model against an independent reading of its steps in Python.
TEST(AxisModel, MatchesAReimplementation) {
    std::mt19937 random(7);
    // Each case goes as a line of text to the Python script and, in results, through
    // antAxisModelUpdate; position, velocity and dead band of both must agree exactly.
    std::ostringstream cases;
    std::vector<ant_axis_model> results;
    for (int n = 0; n < 300; ++n) {
        ant_axis_model m{};
        m.ipos = random();
        m.ivel = static_cast<int32_t>(random() % 60000000) - 30000000;
        m.imode = static_cast<uint8_t>(random() % 3);
        m.llimits = static_cast<uint8_t>(random() % 2);
        m.lelevation = static_cast<uint8_t>(random() % 2);
        m.ldeadband = static_cast<uint8_t>(random() % 2);
        // One case in four puts the command within 15 counts of the position, where the dead band
        // and the small-error thresholds work; random commands would seldom come that close.
        m.ipos_cmd = static_cast<uint16_t>(n % 4 == 0 ? (m.ipos >> 16) + random() % 30 - 15 : random());
        m.ivel_cmd = static_cast<int16_t>(random() % 8000 - 4000);
        m.ivel_max = static_cast<int16_t>(random() % 4000);
        m.ilimit_low = static_cast<uint16_t>(random());
        m.ilimit_high = static_cast<uint16_t>(random());
        const float dt = static_cast<float>(random() % 2200) / 1000.0f;
        cases << m.ipos << ' ' << m.ivel << ' ' << int(m.imode) << ' ' << int(m.llimits) << ' '
              << int(m.lelevation) << ' ' << int(m.ldeadband) << ' ' << m.ipos_cmd << ' ' << m.ivel_cmd << ' '
              << m.ivel_max << ' ' << m.ilimit_low << ' ' << m.ilimit_high << ' ' << (random() % 2200)
              << "\n";
        (void)dt;
        results.push_back(m);
    }
    // Each line's dt is its last number in milliseconds.
    std::istringstream in(cases.str());
    std::string line;
    size_t k = 0;
    while (std::getline(in, line)) {
        // Up to 2.199 s, so the range reaches past the 2 s beyond which the model leaves the axis
        // as it is.
        const float dt = static_cast<float>(std::stoi(line.substr(line.rfind(' ') + 1))) / 1000.0f;
        antAxisModelUpdate(&results[k++], dt);
    }
    // Positions are 32-bit binary angles whose upper 16 bits are the unit of commands and limits.
    // The profile turns a position error into a speed, an error of 100 giving 30 * (sqrt(125) -
    // 5), about 185. Eight times the speed error is the acceleration asked for, held to 20 degrees
    // per second squared, and the velocity stops at its target. f32 rounds to single precision at
    // the steps that must match float arithmetic bit for bit.
    const std::string script = R"PY(
import math, struct
def f32(x): return struct.unpack('f', struct.pack('f', x))[0]
def s16(x): x &= 0xffff; return x - 0x10000 if x >= 0x8000 else x
def s32(x): x &= 0xffffffff; return x - 0x100000000 if x >= 0x80000000 else x
def bin4(d):
    if d != d or d in (float('inf'), float('-inf')): return 0
    d = math.fmod(d, 360.0)
    if d < 0: d += 360.0
    return (2 * math.floor(d * 5965232.355555556 + 0.5)) & 0xffffffff
def midpt(a, b): return (a + ((b - a) & 0xffff) // 2) & 0xffff
def in_row(a, b, c): return ((b - a) & 0xffff) <= ((c - a) & 0xffff)
def profile(e, st, dead):
    b = abs(e); thr = 12
    if dead:
        if b < 5: st[0] = 1
        if b > 12: st[0] = 0
        thr = 12 if st[0] else 5
    if b < thr: return 0
    s = 1.0 if e > 0 else -1.0
    return int(math.floor(s * 30.0 * (math.sqrt(b + 25.0) - 5.0) + 0.5))
for line in CASES.strip().split('\n'):
    ipos, ivel, mode, lim, elev, dead, pcmd, vcmd, vmax, lo, hi, dtms = map(int, line.split())
    dt = f32(dtms / 1000.0)
    st = [dead]
    pos = ipos >> 16
    if dt < 0 or dt > 2.0:
        print(ipos, ivel, dead); continue
    v = 0
    if mode == 1: v = vcmd
    elif mode == 2:
        if elev:
            e = ((pcmd + 0x4000) & 0xffff) - ((pos + 0x4000) & 0xffff)
            e = max(-0x8000, min(0x7fff, e))
        else:
            e = s16(pcmd - pos)
        v = profile(e, st, True)
    v = s16(v)
    if lim:
        m1 = midpt(lo, hi); m2 = midpt(hi, lo)
        if in_row(m2, pos, m1): v = max(v, profile(s16(lo - pos), [0], False))
        if in_row(m1, pos, m2): v = min(v, profile(s16(hi - pos), [0], False))
    v = max(-vmax, min(vmax, v))
    target = v * 65536
    d = 8.0 * ((target - ivel) / (4294967296.0 / 360.0))
    vel = ivel
    if -20 < d < 20:
        vel = s32(vel + bin4(d * dt))
        if d > 0 and vel > target: vel = target
        if d < 0 and vel < target: vel = target
    elif d >= 20:
        vel = s32(vel + bin4(20.0 * dt)); vel = min(vel, target)
    else:
        vel = s32(vel + bin4(-20.0 * dt)); vel = max(vel, target)
    step = math.floor(f32(f32(f32(float(vel)) * dt) + 0.5))
    print((ipos + step) & 0xffffffff, vel, st[0])
)PY";
    const auto lines = zarn::test::python_lines("CASES = '''" + cases.str() + "'''\n" + script);
    ASSERT_EQ(lines.size(), results.size());
    for (size_t i = 0; i < results.size(); ++i) {
        std::ostringstream got;
        got << results[i].ipos << ' ' << results[i].ivel << ' ' << int(results[i].ldeadband);
        EXPECT_EQ(got.str(), lines[i]) << "case " << i;
    }
}

TEST(AxisModel, DeadBandAndLongSteps) {
    ant_axis_model m{};
    m.imode = 2;
    m.ivel_max = 2000;
    // The position's upper 16 bits are compared with the command, so the errors here are 4, then
    // 11, then 12.
    m.ipos = 100u << 16;
    m.ipos_cmd = 104;
    antAxisModelUpdate(&m, 0.1f);
    EXPECT_EQ(m.ipos, 100u << 16); // an error of 4: no motion, dead band set
    EXPECT_EQ(m.ldeadband, 1);
    m.ipos_cmd = 111;
    // With the dead band clear an error of 5 would already move the axis; once it is set, 12 is
    // needed.
    antAxisModelUpdate(&m, 0.1f);
    EXPECT_EQ(m.ivel, 0); // held until the error reaches 12
    const ant_axis_model before = m;
    // A step longer than 2 s changes nothing, not even the dead band.
    antAxisModelUpdate(&m, 2.5f);
    EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
    m.ipos_cmd = 112;
    antAxisModelUpdate(&m, 0.1f);
    EXPECT_GT(m.ivel, 0);
}

} // namespace
} // namespace zarn::antenna::test
