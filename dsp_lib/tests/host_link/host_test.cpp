// The processor host over loopback TCP: the greeting and its version
// check, the host's setup and calibration, the reply format, the
// requests of the transports, the keepalive answer and the calibration
// stored on the host.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "config_lib.h"
#include "dsp_io.h"
#include "dsp_open.h"
#include "dsp_seams.hpp"
#include "../support/dsp_test_support.hpp"
#include "qor_sockets.h"
#include "sim/sim_processor.hpp"

namespace {

using zarn::dsp::sim::Host;
using zarn::dsp::test::bare;
using zarn::dsp::test::DspTest;
using zarn::dsp::test::text_of;
using zarn::dsp::test::write_setup;

// Points the library at the simulated host: interface 4 goes through TCP, and the port is taken
// from the running Host, so the Host has to be constructed before this call. The items in more are
// appended behind the five fixed ones.
void tcp_setup(const Host& host, const std::vector<std::string>& more = {}) {
    std::vector<std::string> items = {"ldsp_available = 1", "interface = 4", "sdevice = \"127.0.0.1\"",
                                      "iPortNumber = " + std::to_string(host.port()), "itype = 9"};
    items.insert(items.end(), more.begin(), more.end());
    write_setup(items);
}

// One greeting line from the host and what DspOpen must make of it. In the refused case info is
// empty and is not compared.
struct GreetingCase {
    const char* name;
    const char* greeting;
    bool accepted;
    const char* info; // the INFO text the host then receives
};

class Greeting : public DspTest, public ::testing::WithParamInterface<GreetingCase> {};

// Runs the whole handshake: the Host sends the greeting, DspOpen judges it and, if it is
// acceptable, sends INFO, then SETU, then RCAL. The test fixes that order by index, so a request
// inserted earlier in the open breaks it.
TEST_P(Greeting, DecidesVersionAndCompression) {
    const GreetingCase& c = GetParam();
    Host::Options o;
    o.greeting = c.greeting;
    Host host(o);
    tcp_setup(host);
    zarn::dsp::test::Reports reports;
    message_code status = 0;
    dsp_info* info = DspOpen(&status);
    if (c.accepted) {
        ASSERT_NE(info, nullptr) << text_of(status);
        // Has to be an ASSERT: the three index accesses below would run past the end of a shorter
        // list.
        ASSERT_GE(host.requests().size(), 3u);
        EXPECT_EQ(host.requests()[0], c.info);
        EXPECT_EQ(host.requests()[1], "SETU|");
        EXPECT_EQ(host.requests()[2], "RCAL|");
        // The expected flag is derived from the INFO text of the case, so what the library tells
        // the host and what it then assumes about compression cannot drift apart.
        EXPECT_EQ(lServerCompressed_c, std::strstr(c.info, "WillCompress=1") ? 1 : 0);
    } else {
        EXPECT_EQ(info, nullptr);
        // Compared through bare because the status also carries a modifier, here the wanted and
        // the found version, which the next check looks for in the text.
        EXPECT_EQ(bare(status), 0x650038u);
        EXPECT_NE(text_of(status).find("Wanted at least 8.05 Found:8.4"), std::string::npos)
            << text_of(status);
        ASSERT_EQ(reports.texts().size(), 1u); // also reported at once
        // Waiting for the close first makes the empty request list meaningful: nothing more can
        // arrive afterwards, so the refusal came before INFO was sent.
        EXPECT_TRUE(host.wait_closed(3000));
        EXPECT_TRUE(host.requests().empty());
    }
}

constexpr const char* kInfo0 = "INFO|ByteOrder=LittleEndian,WillCompress=0,Version=10.1";
constexpr const char* kInfo1 = "INFO|ByteOrder=LittleEndian,WillCompress=1,Version=10.1";

// The minor version counts as a whole number, not as a decimal fraction: 8.05 and 8.5 both give 5
// and pass, 8.10 gives 10 and passes, 8.4 gives 4 and is refused. A missing or empty version is
// accepted. A nonzero CanCompress such as 7 means yes, while a missing or malformed one leads to
// WillCompress=0.
INSTANTIATE_TEST_SUITE_P(
    Host, Greeting,
    ::testing::Values(GreetingCase{"Compress805", "Ack|CanCompress=1,Version=8.05", true, kInfo1},
                      GreetingCase{"NoCompress810", "Ack|CanCompress=0,Version=8.10", true, kInfo0},
                      GreetingCase{"Version9", "Ack|Version=9.0", true, kInfo0},
                      GreetingCase{"Version85IsAs805", "Ack|Version=8.5,CanCompress=1", true, kInfo1},
                      GreetingCase{"NoVersion", "Ack|CanCompress=7", true, kInfo1},
                      GreetingCase{"PairsWithoutParts", "Ack|CanCompress,=1,Version=,x=y", true, kInfo0},
                      GreetingCase{"Old84", "Ack|CanCompress=1,Version=8.4", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The host's text names the four connection items with other values, and these must lose to the
// local file, since they describe how this machine reaches the host. The remaining items must win.
TEST_F(DspTest, HostSetupReplacesAllButTheLocalItems) {
    Host::Options o;
    // An older processor: type 6 lies below the setup file's limits.
    o.setup_text = "dsp_manual_setup.ldsp_available = 0\n"
                   "dsp_manual_setup.interface = 3\n"
                   "dsp_manual_setup.sdevice = \"elsewhere\"\n"
                   "dsp_manual_setup.iPortNumber = 2000\n"
                   "dsp_manual_setup.itype = 6\n"
                   "dsp_manual_setup.iwidcnt = 3\n"
                   "dsp_manual_setup.lPolarAvailable = 1\n"
                   "dsp_manual_setup.iwavelength = 20000\n";
    o.rcal_text = "dsp_refl_cal.sCurrentSiggenId = \"gen-7\"\n";
    Host host(o);
    // The local pulse width count and polar flag differ from the host's on purpose: the 3 in
    // iPwCount and the set mask bit 5 below can then come from the host alone.
    tcp_setup(host, {"iwidcnt = 1", "lPolarAvailable = 0"});
    zarn::dsp::test::Reports reports;
    message_code status = 0;
    const dsp_info* info = DspOpen(&status);
    ASSERT_NE(info, nullptr) << text_of(status);
    const dsp_manual_setup* s = DspGetSetupPointer();
    EXPECT_EQ(s->ldsp_available, 1);
    EXPECT_EQ(s->interface, 4);
    EXPECT_STREQ(s->sdevice, "127.0.0.1");
    EXPECT_EQ(s->iPortNumber, static_cast<uint32_t>(host.port()));
    // Type 6 is outside the file's limits, yet it is kept and the open succeeds. The limit check
    // just produces a report, which the search through the collected texts confirms.
    EXPECT_EQ(s->itype, 6);
    EXPECT_EQ(s->iwavelength, 20000); // reported, not changed
    EXPECT_EQ(info->iDspType, 6);
    EXPECT_EQ(info->iPwCount, 3);
    EXPECT_TRUE(lDspMaskTest(&info->AvailMask, 5)); // ZDR from the host's polar flag
    EXPECT_STREQ(DspGetZcalPointer()->sCurrentSiggenId, "gen-7");
    std::string all;
    // The reports are joined into one string, so the checks do not depend on how many there are or
    // on their order.
    for (const auto& t : reports.texts()) all += t + "\n";
    EXPECT_NE(all.find("dsp_manual_setup.itype"), std::string::npos) << all;
    EXPECT_NE(all.find("dsp_manual_setup.iwavelength"), std::string::npos) << all;
    EXPECT_EQ(all.find("dsp_manual_setup.iPortNumber"), std::string::npos) << all;
}

// An Err reply to SETU makes the open fail after an accepted greeting. The host's own words must
// reach the caller in the status text, and the socket must not stay open.
TEST_F(DspTest, ErrorRepliesOfTheHandshake) {
    Host::Options o;
    o.replies["SETU"] = "Err|no setup here";
    Host host(o);
    tcp_setup(host);
    message_code status = 0;
    EXPECT_EQ(DspOpen(&status), nullptr);
    EXPECT_EQ(bare(status), 0x6b0003u);
    EXPECT_NE(text_of(status).find("no setup here"), std::string::npos) << text_of(status);
    EXPECT_TRUE(host.wait_closed(3000));
}

TEST_F(DspTest, HostNotListening) {
    int port = 0;
    {
        // The inner block destroys this Host at its end, which leaves a port number that was in
        // use a moment ago and now has no listener. The connection attempt is then expected to
        // fail with the address in the text.
        Host gone(Host::Options{});
        port = gone.port();
    }
    write_setup({"ldsp_available = 1", "interface = 4", "sdevice = \"127.0.0.1\"",
                 "iPortNumber = " + std::to_string(port)});
    message_code status = 0;
    EXPECT_EQ(DspOpen(&status), nullptr);
    EXPECT_EQ(bare(status), 0x6b002bu);
    EXPECT_NE(text_of(status).find("127.0.0.1"), std::string::npos);
}

// ReadSocket over a socket pair: one packet written, one reply read.
struct ReplyCase {
    const char* name;
    std::string payload;
    // Capacity handed to ReadSocket, in bytes of payload after the four-byte tag. It may be
    // smaller than what the host sends.
    int size;
    // Count of bytes stored, or -1 on failure. Zero is a success with an empty reply.
    int result;
    message_code status;
    std::string data;     // the bytes stored
    const char* modifier; // part of the status text
};

// Compresses with zlib for the AkC cases. The string is first sized to compressBound, the worst
// case, and n is both input and output: it goes in as the room available and comes back as the
// real length, to which the string is cut.
std::string deflated(const std::string& s) {
    uLongf n = compressBound(s.size());
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()), s.size());
    out.resize(n);
    return out;
}

class Reply : public DspTest, public ::testing::WithParamInterface<ReplyCase> {};

// Writes at most one packet into one end of a socket pair and closes that end before reading.
// ReadSocket then meets the end of the stream when the packet is missing, instead of waiting for
// more data.
TEST_P(Reply, IsReadAsTheHostMeantIt) {
    const ReplyCase& c = GetParam();
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    if (c.payload != "<none>") {
        WriteSocketData1(ends[1], c.payload.data(), static_cast<int>(c.payload.size()), 0);
    }
    ::close(ends[1]);
    // Larger than the largest size in the table, 20, so that the limit being tested is the size
    // argument and not the end of the buffer.
    std::string buffer(64, '\0');
    message_code status = 0;
    const int got = ReadSocket(ends[0], buffer.data(), c.size, &status);
    ::close(ends[0]);
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(bare(status), c.status) << text_of(status);
    // A result of -1 must not reach the cast to size_t, where it would turn into a huge length.
    if (got > 0) {
        EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(got)), c.data);
    }
    // Cases without an expected modifier pass an empty string, which find locates at position 0,
    // so the check holds for them whatever the text is.
    EXPECT_NE(text_of(status).find(c.modifier), std::string::npos) << text_of(status);
}

// Plain data is cut to the buffer: six bytes into room for four give 4 and success. Compressed
// data is not cut: 100 bytes into room for 10 fail with zlib's -5, Z_BUF_ERROR, while damaged or
// empty input gives -3, Z_DATA_ERROR. HostError passes its length of 20 explicitly to keep the NUL
// and the tail behind it in the payload.
INSTANTIATE_TEST_SUITE_P(
    Host, Reply,
    ::testing::Values(
        ReplyCase{"Ack", "Ack|abc", 10, 3, 1, "abc", ""},
        ReplyCase{"AckCutToTheBuffer", "Ack|abcdef", 4, 4, 1, "abcd", ""},
        ReplyCase{"AckWithoutBar", "Ack", 10, 0, 1, "", ""},
        ReplyCase{"Compressed", "AkC|" + deflated("hello, host"), 20, 11, 1, "hello, host", ""},
        ReplyCase{"CompressedWithoutBar", "AkC", 20, 0, 1, "", ""},
        ReplyCase{"CompressedEmpty", "AkC|", 20, -1, 0x650040, "", "uncompress() returned -3"},
        ReplyCase{"CompressedTooLong", "AkC|" + deflated(std::string(100, 'x')), 10, -1, 0x650040, "",
                  "uncompress() returned -5"},
        ReplyCase{"CompressedGarbage", "AkC|nonsense", 20, -1, 0x650040, "", "uncompress() returned -3"},
        ReplyCase{"HostError", std::string("Err|DSP is busy\0tail", 20), 20, -1, 0x650040, "", "DSP is busy"},
        ReplyCase{"OtherWithoutBar", "Nope", 20, -1, 0x6b001e, "", ""},
        ReplyCase{"TooShort", "Ak", 20, -1, 0x6b001e, "", ""},
        ReplyCase{"NoPacket", "<none>", 20, -1, 0x6b001e, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

class HostIo : public DspTest {
protected:
    // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. The
    // callers therefore check the pointer again before using it. The Host belongs to the caller
    // and must live as long as the connection is used.
    dsp_info* open_for_io(Host& host) {
        tcp_setup(host);
        message_code status = 0;
        dsp_info* info = DspOpenForIo(&status);
        EXPECT_NE(info, nullptr) << text_of(status);
        return info;
    }
};

TEST_F(HostIo, OpenRequestsCommands) {
    Host host(Host::Options{});
    dsp_info* info = open_for_io(host);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(lDspOpenForIo(info));
    EXPECT_EQ(host.payload("OPEN"), "OPEN|"); // five bytes, no NUL
}

TEST_F(HostIo, WordsBothWaysPlainAndCompressed) {
    // Both passes expect the same words and the same request texts, so compression must not be
    // visible to the caller or in what the simulated host decodes.
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        Host::Options o;
        o.compress = compress;
        Host host(o);
        dsp_info* info = open_for_io(host);
        ASSERT_NE(info, nullptr);
        std::vector<uint16_t> words(1000);
        int count = 0;
        ASSERT_EQ(dsp_read(info, words.data(), 1000, &count), 1u);
        EXPECT_EQ(count, 1000);
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(words[i], i);
        // The request counts bytes while the call counts words: 1000 words become 2000.
        EXPECT_EQ(host.requests().back(), "READ|2000|");

        const std::vector<uint16_t> out = {0x5006, 0x0001, 0xffff};
        ASSERT_EQ(dsp_write(info, out.data(), 3), 1u);
        EXPECT_EQ(host.model().written(), out);
        // Words travel low byte first: 0x5006 is sent as 06 50. The length of 11, five for the tag
        // and six for three words, is given explicitly because the data contains a zero byte.
        EXPECT_EQ(host.payload("WRIT"), std::string("WRIT|\x06\x50\x01\x00\xff\xff", 11));

        host.model().queue({7, 8, 9, 10, 11});
        uint16_t status = 0;
        ASSERT_EQ(dspr_status(info, &status), 1u);
        EXPECT_EQ(status, 1);
        std::vector<uint16_t> avail(10);
        // Asks for at most 10 and at least 4 words, sent as 20 and 8 bytes. Five are queued, which
        // is enough for the minimum, so the call returns those five without waiting for the full
        // ten.
        ASSERT_EQ(DspReadAvail(info, avail.data(), 10, 4, &count), 1u);
        EXPECT_EQ(count, 5);
        EXPECT_EQ(host.requests().back(), "RDAV|20|8|");
        EXPECT_EQ(std::vector<uint16_t>(avail.begin(), avail.begin() + 5),
                  (std::vector<uint16_t>{7, 8, 9, 10, 11}));
        // Closed before the next pass, which starts another Host on its own port and opens anew.
        DspClose(info);
    }
}

TEST_F(HostIo, ShortReadReportsWhatCame) {
    Host::Options o;
    // The reply is four bytes short of the 20 requested, so 16 arrive. The call fails, but count
    // still tells the caller that 8 whole words came; it starts at -1 to show that the call stored
    // it.
    o.short_reads = 4;
    Host host(o);
    dsp_info* info = open_for_io(host);
    ASSERT_NE(info, nullptr);
    std::vector<uint16_t> words(10);
    int count = -1;
    const message_code rc = dsp_read(info, words.data(), 10, &count);
    EXPECT_EQ(bare(rc), 0x650043u);
    EXPECT_EQ(text_of(rc), "Socket read packet size mismatch <Got:16, Wanted:20>");
    EXPECT_EQ(count, 8);
}

TEST_F(HostIo, SilenceTimesOut) {
    EXPECT_EQ(zarn::dsp::set_reply_timeout_ms(0), 6000); // the default
    Host::Options o;
    o.silent = {"STAT", "RKFF"};
    Host host(o);
    dsp_info* info = open_for_io(host);
    ASSERT_NE(info, nullptr);
    // Shortened after the open, so the handshake still runs with the normal timeout and just the
    // unanswered status request is hurried.
    zarn::dsp::set_reply_timeout_ms(100);
    uint16_t word = 42;
    EXPECT_EQ(dspr_status(info, &word), 0x6b001eu);
    // A timed-out request must leave the caller's variable as it was.
    EXPECT_EQ(word, 42);
    // The timeout is not part of the context, so it is put back here; otherwise the 100 ms could
    // carry over into later tests of the same process.
    zarn::dsp::set_reply_timeout_ms(0);
}

TEST_F(HostIo, TimeComesFromTheHost) {
    Host::Options o;
    o.time_text = "full_time_spec.tv_sec = 1700000000\nfull_time_spec.sRecordTZName = \"UTC\"\n";
    Host host(o);
    dsp_info* info = open_for_io(host);
    ASSERT_NE(info, nullptr);
    full_time_spec t{};
    ASSERT_EQ(DspGetTimeFull(info, &t, 1), 1u);
    EXPECT_EQ(t.tv_sec, 1700000000);
    EXPECT_STREQ(t.sRecordTZName, "UTC");
    EXPECT_EQ(host.requests().back(), "TIME|1|");
    EXPECT_EQ(DspSetTimeoutMS(info, 30000), 1u); // nothing to set over TCP
}

TEST_F(HostIo, KeepaliveProbeAnsweredWhileTheProcessWaits) {
    Host::Options o;
    // The probe comes after the open, when this test makes no further library calls, so an answer
    // cannot be a side effect of a normal request.
    o.probe_after_open = true;
    Host host(o);
    dsp_info* info = open_for_io(host);
    ASSERT_NE(info, nullptr);
    // This thread blocks; the urgent probe is answered by the handler.
    EXPECT_EQ(host.wait_probe_answer(5000), "Y");
}

TEST_F(HostIo, CalibrationGoesToTheHostAsSetupText) {
    Host host(Host::Options{});
    dsp_info* info = open_for_io(host);
    ASSERT_NE(info, nullptr);
    dsp_refl_cal cal{};
    std::strcpy(cal.sVersion, "9.9");
    // The quotes inside the id force the text writer to escape them; a sender with its own simpler
    // formatting would differ from the file compared below.
    std::strcpy(cal.sCurrentSiggenId, "bench \"2\"");
    cal.Stored.Horiz.PW[1].fZCal = -41.25f;
    // One call does two things: it sends the calibration to the host and replaces the local copy
    // that DspGetZcalPointer returns.
    ASSERT_EQ(DspSetZcal(info, &cal), 1u);
    EXPECT_STREQ(DspGetZcalPointer()->sCurrentSiggenId, "bench \"2\"");
    // The same text the engine writes to a file.
    const std::string file = box_.path("zcal.txt");
    ASSERT_EQ(lim_savePath(file.c_str(), "dsp_refl_cal", &cal, setup_limits), 1u);
    EXPECT_EQ(host.payload("WCAL"), "WCAL|" + zarn::test::read_file(file));
    // No file is left in the temporary directory.
    EXPECT_FALSE(
        zarn::test::exists(zarn::test::env("ZARN_TEMP") + "dsp_zcal.dsp_lib" + std::to_string(getpid())));
}

TEST_F(HostIo, CalibrationNotSentWithoutTheTemporaryDirectory) {
    Host host(Host::Options{});
    dsp_info* info = open_for_io(host);
    ASSERT_NE(info, nullptr);
    zarn::test::EnvScope env;
    // Unset after the open, so the failure belongs to the sending step. It is tested both directly
    // and through DspSetZcal, which must pass the code and the text on.
    env.unset("ZARN_TEMP");
    dsp_refl_cal cal{};
    cal.Stored.Horiz.PW[0].fZCal = -40.0f;
    const message_code direct = DspSendZcalSocket(info, "WCAL|", &cal, "dsp_lib", info->iDspFd);
    EXPECT_EQ(bare(direct), 0x6b004bu);
    EXPECT_NE(text_of(direct).find("ZARN_TEMP"), std::string::npos) << text_of(direct);
    const message_code set = DspSetZcal(info, &cal);
    EXPECT_EQ(bare(set), 0x6b004bu);
    EXPECT_NE(text_of(set).find("ZARN_TEMP"), std::string::npos) << text_of(set);
    // A request answered after them: the host has seen all that was sent.
    env.restore();
    full_time_spec t{};
    ASSERT_EQ(DspGetTimeFull(info, &t, 1), 1u);
    EXPECT_EQ(host.requests().back(), "TIME|1|");
    // Requests on one connection arrive in order, so a WCAL sent earlier would have been recorded
    // before the answered TIME. The empty payload thus shows that none went out, not even a
    // partial one.
    EXPECT_EQ(host.payload("WCAL"), "");
}

TEST_F(HostIo, CloseEndsTheConnection) {
    Host host(Host::Options{});
    dsp_info* info = open_for_io(host);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(DspClose(info), 1u);
    EXPECT_TRUE(host.wait_closed(3000));
    // Closing a context that is already closed is a success, so cleanup code may call it twice.
    EXPECT_EQ(DspClose(info), 1u);
}

} // namespace
