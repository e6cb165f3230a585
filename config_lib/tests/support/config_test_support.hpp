// Test support of the setup library beside the suite's (zarn/test/support.hpp):
// streams into strings, text read as a stream, and the messages a test
// signals.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zarn/test/support.hpp"

#include "config_lib.h"

namespace configtest {

// The names in dir, sorted.
std::vector<std::string> files_in(const std::string& dir);

// A stream whose text is taken once done.
class StringStream {
public:
    StringStream();
    ~StringStream();
    StringStream(const StringStream&) = delete;
    StringStream& operator=(const StringStream&) = delete;
    std::FILE* get() const { return f_; }
    std::string text(); // closes the stream

private:
    char* buf_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* f_;
};

// A stream that reads the given text.
class TextFile {
public:
    explicit TextFile(const std::string& text);
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    std::FILE* get() const { return f_; }

private:
    std::string text_;
    std::FILE* f_;
};

// The messages signalled while the object lives, as "code <modifier>".
class Signals {
public:
    Signals();
    ~Signals();
    const std::vector<std::string>& seen() const;
};

// "0x670005 <modifier>", or "0x670005" without one.
std::string describe(message_code code);

} // namespace configtest
