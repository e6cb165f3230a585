// Test support of the setup library: a sandbox directory with the ZARN_*
// variables pointing into it, files, streams into strings, and the
// messages a test signals.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config_lib.h"

namespace configtest {

// A fresh directory; ZARN_ROOT, ZARN_CONFIG, ZARN_TEMP, ZARN_KEYS and
// ZARN_FLOCKS point into it (with a trailing slash). Removed at the end.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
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

// Runs program with its arguments (no shell); its exit status or -1.
int run_program(const std::vector<std::string>& argv);

// Sets a variable (nullptr: unsets it) for the life of the object.
class EnvScope {
public:
    EnvScope(const char* name, const char* value);
    ~EnvScope();

private:
    std::string name_;
    std::string old_;
    bool had_;
};

} // namespace configtest
