// A private X server for tests: Xvfb started on a free display number
// (-displayfd), reachable only through its local socket (-nolisten tcp),
// with one screen of the wanted depth, and ended by its pid. Tests that
// need it skip with the reason where it cannot start.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

namespace zarn::test {

struct XvfbOptions {
    int depth = 24;
    int width = 1280;
    int height = 1024;
    // Further arguments for the server (extensions, visuals ...).
    std::vector<std::string> extra;
    // The server program; empty: the Xvfb found at configure time.
    std::string program;
};

class Xvfb {
public:
    explicit Xvfb(const XvfbOptions& options = {});
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    // Ends the server (SIGTERM to its pid) and reaps it.
    ~Xvfb();

    bool running() const { return pid_ > 0; }
    // ":N", the name to open; empty when the server did not start.
    const std::string& display() const { return display_; }
    int display_number() const { return number_; }
    pid_t pid() const { return pid_; }
    int depth() const { return depth_; }
    // Why the server is not running (for the skip message).
    const std::string& why_not() const { return why_not_; }

    // Ends the server now; running() is false afterwards.
    void stop();

private:
    void start(const XvfbOptions& options);

    pid_t pid_ = -1;
    int number_ = -1;
    int depth_ = 0;
    std::string display_;
    std::string why_not_;
};

// A fixture whose suite shares one server of the given depth, started
// before its first test and ended after its last; every test skips with
// the server's reason when it could not start.
template <int Depth, int Width = 1280, int Height = 1024>
class XvfbSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        XvfbOptions o;
        o.depth = Depth;
        o.width = Width;
        o.height = Height;
        server_ = new Xvfb(o);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (server_ == nullptr || !server_->running())
            GTEST_SKIP() << "no X server: " << (server_ ? server_->why_not() : std::string("not started"));
    }
    static const std::string& display() { return server_->display(); }
    static Xvfb& server() { return *server_; }

private:
    static inline Xvfb* server_ = nullptr;
};

} // namespace zarn::test
