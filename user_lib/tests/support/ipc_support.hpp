// What the tests of the OS and IPC wrappers share: the reports the library
// raises, collected; a sandbox whose key files name System V objects that
// are all removed at the end, whatever the test did; a child process that
// the test can wait for without sleeping.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "zarn/test/support.hpp"

namespace usertest {

struct Report {
    std::uint32_t code;  // with its modifier slot
    std::uint32_t flags; // bits 16-31 of the count and flags word
    std::string text;    // formatted, modifier included
};

// The text of a code with its modifier, in the library's own words.
std::string text_of(std::uint32_t code);

// Collects every report while it lives (the callback of the process); the
// library's texts are registered for it.
class Reports {
public:
    Reports();
    ~Reports();
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;

    const std::vector<Report>& all() const;
    // The reports of that code (slot ignored).
    std::vector<Report> of(std::uint32_t code) const;
    void clear();
};

// A sandbox with key files for System V objects. Every segment, semaphore
// set and queue that any process made on those keys is removed at the end.
class IpcTest : public zarn::test::SandboxTest {
protected:
    void TearDown() override;
    // Creates the key file ZARN_KEYS/name and returns the name.
    std::string key_name(const std::string& name);
    // The ftok key of a key name.
    int key_of(const std::string& name) const;

private:
    std::vector<std::string> names_;
};

// A forked child that runs body and ends with status 0 (1 when body
// returns false); waited for by wait() or the destructor (killed there).
class Child {
public:
    explicit Child(const std::function<bool()>& body);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    // The exit status, or 128 + the signal.
    int wait();

private:
    pid_t pid_ = -1;
};

// A pipe for telling a child or the parent that a step is done: one side
// sends a byte, the other waits for it (at most 10 s, a failure then).
class Signal {
public:
    Signal();
    ~Signal();
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    void notify();
    bool wait();

private:
    int fds_[2] = {-1, -1};
};

} // namespace usertest
