// The first power-up against a remote antenna driver played by a loopback
// server of the test.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <arpa/inet.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ant_global.h"
#include "../support/ant_sandbox.hpp"

namespace zarn::antenna::test {
namespace {

// Plays the remote antenna driver on a loopback socket while the first power-up runs as its
// client. A server thread sends a greeting, reads the request and sends a reply, each with its
// length in eight digits in front, and run() returns the code that the power-up ended with.
// Messages reported on the way are collected as text in this list, which SetUp empties for each
// test. The tests go through refusals and silences first and then fetch a whole setup.
std::vector<std::string>& reported() {
    static std::vector<std::string> texts;
    return texts;
}

// The arguments have to be formatted here, since the va_list is valid only during the call. The
// finished text is what the tests search later.
int recording(uint32_t code, uint32_t count, va_list* args) {
    char text[300] = {};
    message_to_text_r(code, text, sizeof text, count, args);
    reported().emplace_back(text);
    return 1;
}

void send_packet(int fd, const std::string& payload) {
    // Room for eight digits and the terminator. A payload of "Ack" with its zero byte goes out as
    // 00000004 and then those four bytes.
    char head[9];
    std::snprintf(head, sizeof head, "%08d", static_cast<int>(payload.size()));
    const std::string whole = head + payload;
    (void)!::write(fd, whole.data(), whole.size());
}

// One connection: the greeting (none when empty), then, on a request, the
// reply (none when empty).
struct Driver {
    std::string greeting;
    bool close_at_once = false;
    std::string reply;
};

class RemoteDriver : public AntSandboxTest {
protected:
    void SetUp() override {
        AntSandboxTest::SetUp();
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port is left at zero, so the system picks a free one and getsockname tells which.
        // The setup lines then carry that number to the client.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t n = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        ::listen(listener_, 4);
        // Keeps the cases short in which the driver says nothing and the client has to time out.
        env_.set("ZARN_ANTEXPORT_TIMEOUT_MS", "300");
        qor_establish_opt(recording, "remote-test", 0);
        reported().clear();
    }
    void TearDown() override {
        // Takes the recording handler out again so that later tests do not go on filling the list.
        qor_establish_opt(nullptr, "remote-test", 0);
        ::close(listener_);
        AntSandboxTest::TearDown();
    }

    std::string link_lines(int port) const {
        return "ant_manual_setup.lLogToFile = 0\nant_manual_setup.iInterfaceType = 2\n"
               "ant_manual_setup.sAntExportHost = \"127.0.0.1\"\nant_manual_setup.iAntExportPortNum = " +
               std::to_string(port) + "\nant_manual_setup.iNetDelayMs = 7\n";
    }

    // Serves one connection as told while the first power-up runs.
    message_code run(const Driver& d, std::string* request = nullptr) {
        // accept waits without a limit and run() joins the thread, so the power-up has to get as
        // far as connecting.
        std::thread server([&] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            if (!d.close_at_once) {
                if (!d.greeting.empty()) send_packet(fd, d.greeting);
                // The request: its eight-digit length, then the payload.
                std::string got;
                char buf[64];
                // A read may return any part of the request. The loop first needs the eight digits
                // and then eight more bytes than the number they give, or stops when the client
                // closes.
                while (got.size() < 8 || got.size() < 8 + std::stoul(got.substr(0, 8))) {
                    const ssize_t n = ::read(fd, buf, sizeof buf);
                    if (n <= 0) break;
                    got.append(buf, static_cast<size_t>(n));
                }
                if (request != nullptr && got.size() > 8) *request = got.substr(8);
                if (!got.empty() && !d.reply.empty()) send_packet(fd, d.reply);
                char rest[16];
                // Holds the connection open until the client closes it. Closing earlier would turn
                // a missing reply into a closed connection, which is a different case.
                while (::read(fd, rest, sizeof rest) > 0) {}
            }
            ::close(fd);
        });
        const message_code code = AntPowerUpMain(ANT_STRT) == MESSAGE_SUCCESS ? AntPowerUpFirst(0) : 0;
        server.join();
        return code;
    }

    int listener_ = -1;
    int port_ = 0;
};

TEST_F(RemoteDriver, GreetingsAndReplies) {
    // The length of 4 takes in the terminating zero byte, which is part of the greeting.
    const std::string ack("Ack", 4);
    struct Case {
        const char* what;
        Driver driver;
        uint32_t code;
    };
    // The first four cases fail at the greeting, where silence and a closed connection give the
    // same code. The last two pass it and fail at the reply to the request.
    const Case cases[] = {
        {"Nak", {std::string("Nak", 4), false, ""}, 0x64002bu},
        {"closed", {"", true, ""}, 0x64002du},
        {"other text", {"Hello", false, ""}, 0x64002cu},
        {"silence", {"", false, ""}, 0x64002du},
        {"no reply", {ack, false, ""}, 0x6b001eu},
        {"refused reply", {ack, false, "Nak|busy"}, 0x6b0003u},
    };
    write_setup(link_lines(port_));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plain(run(c.driver)), c.code);
        ant_close();
        EXPECT_EQ(segment_bytes(), -1);
    }
}

TEST_F(RemoteDriver, NobodyListening) {
    const int port = port_;
    ::close(listener_);
    // The new socket is neither bound nor listening, so the old port stays deserted. It gives
    // TearDown a descriptor of its own to close.
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    write_setup(link_lines(port));
    ASSERT_EQ(AntPowerUpMain(ANT_STRT), MESSAGE_SUCCESS);
    EXPECT_EQ(plain(AntPowerUpFirst(0)), 0x6b002bu);
}

TEST_F(RemoteDriver, FetchedSetupIsCheckedAndKeepsTheLocalItems) {
    write_setup(link_lines(port_) + "ant_manual_setup.iAngleSource = 2\n");
    Driver d;
    d.greeting.assign("Ack", 4);
    // After "Ack|" come ordinary setup lines. Several of them try to replace the items that
    // describe the link itself, with values unlike the local ones.
    d.reply = "Ack|ant_manual_setup.icontrol_format = 3\n"
              "ant_manual_setup.ielmin = -8000\n"
              "ant_manual_setup.fazvelmax = 500\n"
              "ant_manual_setup.iInterfaceType = 0\n"
              "ant_manual_setup.sAntExportHost = \"elsewhere\"\n"
              "ant_manual_setup.iAntExportPortNum = 2000\n"
              "ant_manual_setup.iNetDelayMs = 50\n"
              "ant_manual_setup.iAngleSource = 1\n"
              "ant_manual_setup.lLogToFile = 0\n";
    std::string request;
    ASSERT_EQ(run(d, &request), MESSAGE_SUCCESS);
    // The request is the word with its zero byte, so six bytes.
    EXPECT_EQ(request, std::string("Setup", 6));
    const ant_manual_setup& s = antGlobal_c->setup;
    EXPECT_EQ(s.icontrol_format, 3);
    EXPECT_EQ(s.ielmin, -8000); // reported, not changed
    EXPECT_FLOAT_EQ(s.fazvelmax, 500.0f);
    // Link type, host, port, delay and angle source keep their local values, whatever the driver
    // sent. The items above were taken over from the reply.
    EXPECT_EQ(s.iInterfaceType, 2);
    EXPECT_STREQ(s.sAntExportHost, "127.0.0.1");
    EXPECT_EQ(s.iAntExportPortNum, static_cast<uint32_t>(port_));
    EXPECT_EQ(s.iNetDelayMs, 7);
    EXPECT_EQ(s.iAngleSource, 2);
    std::string all;
    for (const std::string& t : reported()) all += t + "\n";
    // Values out of range are reported by name through the handler while the power-up still
    // succeeds.
    EXPECT_NE(all.find("ant_manual_setup.ielmin"), std::string::npos) << all;
    EXPECT_NE(all.find("ant_manual_setup.fazvelmax"), std::string::npos) << all;
    // The remote driver's daemons run; the second channel is never started.
    EXPECT_EQ(records("ANT_RCVD").size(), 1u);
    EXPECT_EQ(records("ANT_XMTD").size(), 1u);
    EXPECT_EQ(antGlobal_c->lbite_cmd_m, 1);
}

} // namespace
} // namespace zarn::antenna::test
