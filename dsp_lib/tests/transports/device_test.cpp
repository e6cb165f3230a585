// The SCSI generic and driver devices through the device operations: the
// SCSI header and its pieces, the status table, the product check, the
// driver's words and control requests, the lock between processes and the
// end of a device that moves no bytes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <scsi/sg.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "dsp_io.h"
#include "dsp_open.h"
#include "dsp_seams.hpp"
#include "../support/dsp_test_support.hpp"
#include "sim/sim_device.hpp"

namespace {

using zarn::dsp::sim::Device;
using zarn::dsp::test::bare;
using zarn::dsp::test::text_of;
using zarn::dsp::test::write_setup;

constexpr const char* kScsiPath = "/dev/sg-dsp";

// Sends the library's device operations to the simulated device. A test creates a Device for a
// path, opens the context on that path through a setup file, and then compares what the library
// returns with what the device recorded.
class DeviceTest : public zarn::dsp::test::DspTest {
protected:
    void SetUp() override {
        DspTest::SetUp();
        before_ = zarn::dsp::set_device_ops(Device::ops());
    }
    // The context is closed while the simulated operations are still in place, so its descriptor
    // is not handed to the system's operations.
    void TearDown() override {
        DspTest::TearDown();
        zarn::dsp::set_device_ops(before_);
    }
    // Opens without the product check, so that a test can call DspAuthorizeIo itself and see its
    // result. open_driver uses DspOpenForIo, which does both.
    dsp_info* open_scsi(int type = 9) {
        write_setup({"ldsp_available = 1", "interface = 2", std::string("sdevice = \"") + kScsiPath + "\"",
                     "itype = " + std::to_string(type)});
        message_code status = 0;
        dsp_info* info = DspOpen(&status);
        EXPECT_NE(info, nullptr) << text_of(status);
        return info;
    }
    dsp_info* open_driver(const std::string& path) {
        // The driver's path comes from the environment and not from an sdevice item, so it must be
        // set before the open.
        env_.set("ZARN_DSP_DRIVER", path);
        write_setup({"ldsp_available = 1", "interface = 3", "itype = 8"});
        message_code status = 0;
        dsp_info* info = DspOpenForIo(&status);
        EXPECT_NE(info, nullptr) << text_of(status);
        return info;
    }
    zarn::dsp::DeviceOps before_{};
    zarn::test::EnvScope env_;
};

// Reads a 32-bit header field in the host's byte order. memcpy is used because the bytes need not
// be aligned; offset + 4 must lie within the header.
std::uint32_t field(const std::vector<unsigned char>& header, std::size_t offset) {
    std::uint32_t v = 0;
    std::memcpy(&v, header.data() + offset, 4);
    return v;
}

TEST_F(DeviceTest, ScsiAuthorisationIdentifiesTheProcessor) {
    Device dev(Device::Kind::Scsi, kScsiPath);
    dev.set_identity("ZARNSIM ", "QSM9            ");
    dsp_info* info = open_scsi();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(DspAuthorizeIo(info), 1u);
    EXPECT_TRUE(lDspOpenForIo(info));
    EXPECT_EQ(dev.last_timeout(), 600u);
    const auto commands = dev.commands();
    ASSERT_EQ(commands.size(), 1u);
    // The header as the driver's own declaration lays it out.
    static_assert(sizeof(sg_header) == 36);
    sg_header h{};
    std::memcpy(&h, commands[0].header.data(), sizeof h);
    // 36 bytes of header and 6 of command are sent, and the reply is a header plus 36 bytes of
    // identification.
    EXPECT_EQ(h.pack_len, 42);
    EXPECT_EQ(h.reply_len, 36 + 36);
    EXPECT_EQ(h.pack_id, 0);
    EXPECT_EQ(h.result, 0);
    EXPECT_EQ(offsetof(sg_header, sense_buffer), 20u);
    // 0x12 is the SCSI INQUIRY command, and its fifth byte asks for 36 bytes.
    EXPECT_EQ(commands[0].block, (std::vector<unsigned char>{0x12, 0, 0, 0, 36, 0}));
}

TEST_F(DeviceTest, ScsiProductMismatchLeavesTheContextNotReady) {
    Device dev(Device::Kind::Scsi, kScsiPath);
    // The control character in the vendor name has to come out as a dot in the message, and the
    // padding blanks are dropped.
    dev.set_identity("ACME\x01   ", "QSM7            ");
    dsp_info* info = open_scsi(9);
    ASSERT_NE(info, nullptr);
    const message_code rc = DspAuthorizeIo(info);
    EXPECT_EQ(bare(rc), 0x650033u);
    EXPECT_EQ(text_of(rc), "DSP type does not match setup <Vend:'ACME.' Prod:'QSM7'>");
    EXPECT_FALSE(lDspOpenForIo(info));
    // The descriptor is noted before the close, to prove that a failed authorisation leaves it
    // open and that DspClose is what releases it.
    const int fd = info->iDspFd;
    EXPECT_GE(fcntl(fd, F_GETFD), 0);
    EXPECT_EQ(DspClose(info), 1u);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1); // closed with the context

    // The combined open cleans up after itself on the same mismatch: no context is returned and
    // the open flags are 0.
    message_code status = 0;
    EXPECT_EQ(DspOpenForIo(&status), nullptr);
    EXPECT_EQ(bare(status), 0x650033u);
    EXPECT_EQ(dsp_c.iOpenFlags, 0);
}

// write_setup leaves zcalib.conf empty, so the text found in it afterwards can only come from
// DspSetZcal.
TEST_F(DeviceTest, CalibrationOfADeviceIsSavedAsTheSetupFile) {
    Device dev(Device::Kind::Scsi, kScsiPath);
    dsp_info* info = open_scsi();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(DspAuthorizeIo(info), 1u);
    dsp_refl_cal cal{};
    std::strcpy(cal.sVersion, "7.0");
    std::strcpy(cal.sCurrentSiggenId, "bench-3");
    ASSERT_EQ(DspSetZcal(info, &cal), 1u);
    EXPECT_STREQ(DspGetZcalPointer()->sCurrentSiggenId, "bench-3");
    const std::string text = zarn::test::read_file(zarn::test::env("ZARN_CONFIG") + "zcalib.conf");
    EXPECT_NE(text.find("dsp_refl_cal.sVersion = \"10.1\""), std::string::npos) << text;
    EXPECT_NE(text.find("dsp_refl_cal.sCurrentSiggenId = \"bench-3\""), std::string::npos) << text;
    EXPECT_STREQ(DspGetZcalPointer()->sVersion, "7.0"); // only the saved copy is "10.1"
}

// The length is in 16-bit words and the pieces are in bytes, so 2010 words are 4020 bytes, sent as
// 4000 and 20.
struct SplitCase {
    int words;
    std::vector<int> pieces;
};

TEST_F(DeviceTest, ScsiTransfersGoInPieces) {
    // 2004 words are 4008 bytes. Rather than leave a last piece of 8, the transfer goes as 3984
    // and 24. A remainder of 16 or 20 stands on its own, and 5 words go as one short piece of 10.
    // No words means no command at all.
    const SplitCase cases[] = {{2010, {4000, 20}},       {2004, {3984, 24}}, {2000, {4000}},
                               {4008, {4000, 4000, 16}}, {5, {10}},          {0, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        Device dev(Device::Kind::Scsi, kScsiPath);
        dsp_info* info = open_scsi();
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(DspAuthorizeIo(info), 1u);
        std::vector<uint16_t> out(static_cast<std::size_t>(c.words));
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint16_t>(3 * i + 1);
        ASSERT_EQ(dsp_write(info, out.data(), c.words), 1u);
        EXPECT_EQ(dev.model().written(), out);
        // One word longer than needed, so that the case of 0 words still passes a real buffer.
        std::vector<uint16_t> in(out.size() + 1);
        int count = -1;
        ASSERT_EQ(dsp_read(info, in.data(), c.words, &count), 1u);
        EXPECT_EQ(count, c.words);
        // Nothing was queued, so the simulated processor answers with a count from 0. A lost,
        // repeated or swapped piece would break the sequence.
        for (int i = 0; i < c.words; ++i) ASSERT_EQ(in[static_cast<std::size_t>(i)], i);

        const auto commands = dev.commands();
        ASSERT_EQ(commands.size(), 1 + 2 * c.pieces.size()); // identify, writes, reads
        for (std::size_t k = 0; k < c.pieces.size(); ++k) {
            const auto& w = commands[1 + k];
            // The reads follow all the writes of the case, and command 0 is the identification.
            const auto& r = commands[1 + c.pieces.size() + k];
            const auto n = static_cast<unsigned>(c.pieces[k]);
            // The byte count goes high byte first: 4000 is 0x0FA0, sent as 0x0F and 0xA0.
            EXPECT_EQ(w.block, (std::vector<unsigned char>{0x0a, 0, 0, static_cast<unsigned char>(n >> 8),
                                                           static_cast<unsigned char>(n), 0}));
            EXPECT_EQ(w.data_bytes, n);
            // A write carries its data after the header and command, and its reply is a bare
            // header: 4042 and 36 for a piece of 4000. A read is the reverse, 42 and 4036.
            EXPECT_EQ(field(w.header, 0), 42 + n);
            EXPECT_EQ(field(w.header, 4), 36u);
            EXPECT_EQ(r.block[0], 0x08);
            EXPECT_EQ(r.data_bytes, 0u);
            EXPECT_EQ(field(r.header, 0), 42u);
            EXPECT_EQ(field(r.header, 4), 36 + n);
        }
        DspClose(info);
    }
}

// The caller's buffer may start at an odd address, so the word has to be moved bytewise. 0xBEEF
// arrives low byte first, and the byte after it must stay 0.
TEST_F(DeviceTest, ScsiOneWordIntoAnOddAddress) {
    Device dev(Device::Kind::Scsi, kScsiPath);
    dsp_info* info = open_scsi();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(DspAuthorizeIo(info), 1u);
    dev.model().queue({0xBEEF});
    alignas(4) unsigned char bytes[8] = {};
    int count = 0;
    ASSERT_EQ(dsp_read(info, reinterpret_cast<uint16_t*>(bytes + 1), 1, &count), 1u);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(bytes[1], 0xEF);
    EXPECT_EQ(bytes[2], 0xBE);
    EXPECT_EQ(bytes[3], 0);
    ASSERT_EQ(dsp_write(info, reinterpret_cast<const uint16_t*>(bytes + 1), 1), 1u);
    EXPECT_EQ(dev.model().written(), std::vector<uint16_t>{0xBEEF});
}

// index is the status and result the error number that the simulated reply carries; code is what
// dspr_status must make of them.
struct StatusCase {
    int index;
    int result;
    message_code code;
};

TEST_F(DeviceTest, ScsiStatusTable) {
    // Status 3 and 31 have no code of their own and share 0x65002d. A nonzero result is reported
    // instead of a status: 5 ends up in the low bits of 0x6a0005, while 16 has its own code.
    const StatusCase cases[] = {{0, 0, 1},         {1, 0, 0x650021},  {2, 0, 0x650022},  {4, 0, 0x650023},
                                {8, 0, 0x650028},  {10, 0, 0x650029}, {12, 0, 0x65002a}, {17, 0, 0x65002b},
                                {20, 0, 0x65002c}, {3, 0, 0x65002d},  {31, 0, 0x65002d}, {0, 16, 0x6b001e},
                                {0, 5, 0x6a0005}};
    Device dev(Device::Kind::Scsi, kScsiPath);
    dsp_info* info = open_scsi();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(DspAuthorizeIo(info), 1u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index * 100 + c.result);
        dev.set_reply_status(c.index, c.result);
        dev.model().queue({1});
        // Starts at a value that neither outcome gives, so an untouched word would be noticed.
        uint16_t word = 9;
        EXPECT_EQ(dspr_status(info, &word), c.code);
        EXPECT_EQ(word, c.result == 0 ? 1 : 0); // set even when the command failed
        // Takes a word out of the model, so that those queued for each case do not pile up.
        dev.model().read(1);
    }
}

TEST_F(DeviceTest, ScsiReadAvailableStopsWhenTheProcessorHasNoMore) {
    Device dev(Device::Kind::Scsi, kScsiPath);
    dsp_info* info = open_scsi();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(DspAuthorizeIo(info), 1u);
    dev.model().queue({1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<uint16_t> buffer(20);
    int count = 0;
    // The status is asked before each piece of 3. With 8 words queued there are 8, 5 and 2 left at
    // the three checks, so the third piece is read in full although only 2 words remain. The ninth
    // word was never queued and is not compared.
    ASSERT_EQ(DspReadAvail(info, buffer.data(), 20, 3, &count), 1u);
    EXPECT_EQ(count, 9); // three pieces of 3 words; the status was set before each
    EXPECT_EQ(std::vector<uint16_t>(buffer.begin(), buffer.begin() + 8),
              (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // A limit of 0 reads nothing and still resets the count, which held 9 from the call before.
    EXPECT_EQ(DspReadAvail(info, buffer.data(), 0, 3, &count), 1u);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(DspSetTimeoutMS(info, 30000), 1u);
}

TEST_F(DeviceTest, DriverWordsStatusAndTimeouts) {
    const std::string path = box_.path("qsm-user");
    Device dev(Device::Kind::Driver, path);
    dsp_info* info = open_driver(path);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(dev.controls().at(0), 0x5203u);
    EXPECT_EQ(dev.last_timeout(), 6000u);

    const std::vector<uint16_t> out = {0x0041, 0x00c1, 0x8001};
    ASSERT_EQ(dsp_write(info, out.data(), 3), 1u);
    // The words may reach the model after dsp_write has returned, so the test waits for them
    // before comparing.
    ASSERT_TRUE(dev.wait_written(3, 3000));
    EXPECT_EQ(dev.model().written(), out);

    uint16_t word = 0;
    ASSERT_EQ(dspr_status(info, &word), 1u);
    EXPECT_EQ(word, 0);
    dev.feed({10, 20, 30, 40});
    dev.set_second_flag(true);
    ASSERT_EQ(dspr_status(info, &word), 1u);
    // Bit 0 says that words are waiting and bit 1 is the second flag, so both together give 3.
    EXPECT_EQ(word, 3);
    std::vector<uint16_t> in(10);
    int count = 0;
    // There is room for 10 words but only 4 are waiting: two pieces of 2 are read and then the
    // status ends the loop.
    ASSERT_EQ(DspReadAvail(info, in.data(), 10, 2, &count), 1u);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::vector<uint16_t>(in.begin(), in.begin() + 4), (std::vector<uint16_t>{10, 20, 30, 40}));

    // Each pair is the requested and the resulting timeout. Values are held between 0 and 20000,
    // so 30000 is cut to 20000 and -5 becomes 0.
    const int sets[][2] = {{30000, 20000}, {-5, 0}, {1500, 1500}, {20000, 20000}};
    for (const auto& s : sets) {
        EXPECT_EQ(DspSetTimeoutMS(info, s[0]), 1u);
        EXPECT_EQ(dev.last_timeout(), static_cast<std::uintptr_t>(s[1]));
    }
}

TEST_F(DeviceTest, MissingDriverDevice) {
    const std::string path = box_.path("no-such-device");
    // The system's own operations replace the simulated ones, so the open really fails on a path
    // that does not exist.
    zarn::dsp::set_device_ops(zarn::dsp::system_device_ops());
    env_.set("ZARN_DSP_DRIVER", path);
    write_setup({"ldsp_available = 1", "interface = 3", "itype = 8"});
    message_code status = 0;
    EXPECT_EQ(DspOpenForIo(&status), nullptr);
    EXPECT_EQ(bare(status), 0x65000du);
    EXPECT_EQ(text_of(status), "DSP device file does not exist <" + path + ">");
}

TEST_F(DeviceTest, DeviceThatMovesNoBytesEndsWithAnError) {
    const std::string path = box_.path("qsm-user");
    Device dev(Device::Kind::Driver, path);
    dsp_info* info = open_driver(path);
    ASSERT_NE(info, nullptr);
    // The device is opened with working operations first; only the later transfers meet a read and
    // a write that return 0.
    zarn::dsp::DeviceOps ops = Device::ops();
    ops.read = [](int, void*, std::size_t) -> ssize_t { return 0; };
    ops.write = [](int, const void*, std::size_t) -> ssize_t { return 0; };
    zarn::dsp::set_device_ops(ops);
    uint16_t words[4] = {};
    int count = -1;
    // A transfer of 0 bytes makes no progress, and repeating it would never end, so it is reported
    // as EIO in the low bits of the code. The count goes from -1 to 0 to show that it was set.
    EXPECT_EQ(bare(dsp_read(info, words, 4, &count)), 0x6a0000u | EIO);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(bare(dsp_write(info, words, 4)), 0x6a0000u | EIO);
}

TEST_F(DeviceTest, SecondProcessFindsTheDeviceAllocated) {
    const std::string path = box_.path("qsm-user");
    zarn::test::write_file(path, "");
    zarn::dsp::DeviceOps ops = zarn::dsp::system_device_ops();
    ops.control = [](int, unsigned long, std::uintptr_t) { return 0; }; // a plain file has no requests
    zarn::dsp::set_device_ops(ops);
    dsp_info* info = open_driver(path);
    ASSERT_NE(info, nullptr);
    // The child inherits the parent's open context and descriptor and is still refused, so the
    // lock belongs to the process that took it and is not passed on by a fork. The result is
    // printed because a failed check inside the child would not be counted in the parent.
    const auto child = zarn::test::run_in_child([&] {
        const message_code rc = DspAuthorizeIo(&dsp_c);
        std::printf("%x\n%s", bare(rc), text_of(rc).c_str());
    });
    EXPECT_EQ(child.out, "6b0019\nDevice allocated to another user <" + path + ">") << child.err;
}

} // namespace
