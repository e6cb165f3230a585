// Setup records to and from files and memory text, the comparison of two
// records, and the modification time of a configuration file.
//
//   directory argument "./cfg", file "a.conf"    ->  ./cfg/a.conf
//   "ZARN_CONFIG" = "/tmp/x/", file "a.conf"      ->  /tmp/x//a.conf
//   "", file "a.conf"                             ->  a.conf
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

#include "config_lib.h"
#include "detail/setup_files.hpp"
#include "engine/item_ops.hpp"
#include "detail/messages.hpp"
#include "engine/number_text.hpp"
#include "zarn/common/file_replacement.hpp"

namespace zarn::config::detail {

namespace {

constexpr std::size_t kDirectoryMax = 159; // characters of a directory
constexpr std::size_t kPathMax = 375;      // characters of a joined path
constexpr std::size_t kMtimeDirectoryMax = 340;
constexpr mode_t kSetupFileMode = 0640;
constexpr mode_t kSecretFileMode = 0600;

bool literal(const char* dir) {
    return dir[0] == '\0' || dir[0] == '.' || dir[0] == '/';
}

message_code invalid(int err, const char* what) {
    return errno_to_message_va(err, 1, "%s", what);
}

// A file name joined to a directory names a file in it, nothing else.
message_code check_name(const char* file) {
    if (file == nullptr || *file == '\0' || std::strchr(file, '/') != nullptr ||
        std::strstr(file, "..") != nullptr)
        return invalid(EINVAL, file != nullptr ? file : "");
    return MESSAGE_SUCCESS;
}

// The path of file in the directory that the argument dir names; 0x6b004b
// when dir names a variable that is not set.
message_code join(const char* dir, const char* file, std::string* path) {
    if (dir == nullptr) dir = "";
    std::string directory;
    if (literal(dir)) {
        directory = dir;
    } else {
        const char* value = std::getenv(dir);
        if (value == nullptr) {
            return msg::with_text(msg::kEnvNotDefined, dir);
        }
        directory = value;
    }
    const message_code rc = check_name(file);
    if (rc != MESSAGE_SUCCESS) return rc;
    if (directory.empty() && literal(dir)) {
        *path = file;
        return MESSAGE_SUCCESS;
    }
    if (directory.size() > kDirectoryMax) return invalid(ENAMETOOLONG, directory.c_str());
    *path = directory + "/" + file;
    if (path->size() > kPathMax) return invalid(ENAMETOOLONG, file);
    return MESSAGE_SUCCESS;
}

} // namespace

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

message_code config_path(const char* file, std::string* path) {
    return join(kConfigVariable, file, path);
}

message_code load_path(const char* path, const char* structName, void* record, lim_limits_fn limits) {
    message_code rc = limits(structName, record, LIM_SET_DEFAULT, nullptr);
    if (rc != MESSAGE_SUCCESS) return rc;
    FilePtr f(std::fopen(path, "re"));
    if (!f) return invalid(errno, path);
    rc = limits(structName, record, LIM_READ, f.get());
    return rc == MESSAGE_SUCCESS ? rc : msg::with_text(rc, path);
}

namespace {

// A stream into memory; the text is complete once the stream is closed.
// (A cookie stream: open_memstream zero-fills and copies as it grows.)
class MemoryText {
public:
    MemoryText() {
        text_.reserve(64 * 1024);
        const cookie_io_functions_t io{nullptr, &MemoryText::append, nullptr, nullptr};
        f_ = ::fopencookie(this, "w", io);
    }
    ~MemoryText() { close(); }
    MemoryText(const MemoryText&) = delete;
    MemoryText& operator=(const MemoryText&) = delete;
    std::FILE* stream() const { return f_; }
    std::string_view close() {
        if (f_ != nullptr) std::fclose(f_);
        f_ = nullptr;
        return text_;
    }

private:
    static ssize_t append(void* self, const char* bytes, std::size_t n) {
        try {
            static_cast<MemoryText*>(self)->text_.append(bytes, n);
            return static_cast<ssize_t>(n);
        } catch (...) {
            errno = ENOMEM;
            return -1;
        }
    }

    std::string text_;
    std::FILE* f_ = nullptr;
};

} // namespace

// A stream into a file replacement (buffered by stdio), so that a large
// setup is never held whole in memory.
class ReplacementStream {
public:
    explicit ReplacementStream(common::FileReplacement& out) : out_(out) {
        const cookie_io_functions_t io{nullptr, &ReplacementStream::write, nullptr, nullptr};
        f_ = ::fopencookie(this, "w", io);
    }
    ~ReplacementStream() { close(); }
    ReplacementStream(const ReplacementStream&) = delete;
    ReplacementStream& operator=(const ReplacementStream&) = delete;
    std::FILE* stream() const { return f_; }
    // Writes out what stdio holds: 0, or the errno of the failed write.
    int close() {
        if (f_ != nullptr && std::fclose(f_) != 0 && error_ == 0) error_ = EIO;
        f_ = nullptr;
        return error_;
    }

private:
    static ssize_t write(void* self, const char* bytes, std::size_t n) {
        auto* s = static_cast<ReplacementStream*>(self);
        try {
            s->out_.write(std::string_view(bytes, n));
            return static_cast<ssize_t>(n);
        } catch (const std::system_error& e) {
            s->error_ = e.code().value();
        } catch (...) {
            s->error_ = ENOMEM;
        }
        errno = s->error_;
        return -1;
    }

    common::FileReplacement& out_;
    std::FILE* f_ = nullptr;
    int error_ = 0;
};

// The text goes to a temporary file that replaces the file once complete.
message_code save_path(const char* path, const char* structName, void* record, lim_limits_fn limits) {
    try {
        common::FileReplacement out(path);
        ReplacementStream text(out);
        if (text.stream() == nullptr) return invalid(errno, path);
        message_code rc;
        const std::uint64_t hidden_before = hidden_lines_written();
        {
            CNumericScope c_numbers;
            rc = limits(structName, record, LIM_TYPEOUT, text.stream());
        }
        if (rc != MESSAGE_SUCCESS) return msg::with_text(rc, path);
        if (const int err = text.close()) return invalid(err, path);
        // A file that holds a password is for its owner alone.
        const bool secret = hidden_lines_written() != hidden_before;
        out.set_mode((secret ? kSecretFileMode : kSetupFileMode) & common::default_file_mode());
        out.commit();
    } catch (const std::system_error& e) {
        return invalid(e.code().value(), path);
    }
    return MESSAGE_SUCCESS;
}

namespace {

std::string_view next_line(std::string_view& text) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    return line;
}

// A value of a hidden item is written after the marker \177.
bool hidden_value(std::string_view value) {
    return value.starts_with("\"\\177");
}

} // namespace

message_code diff_structs(const void* a, const void* b, const char* structName, lim_limits_fn limits,
                          const char* format, std::FILE* out) {
    MemoryText ta;
    MemoryText tb;
    if (ta.stream() == nullptr || tb.stream() == nullptr) return invalid(errno, "lim_diffStructs()");
    {
        CNumericScope c_numbers;
        // Full type-out only reads the records.
        for (auto [record, text] : {std::pair{a, &ta}, std::pair{b, &tb}}) {
            const message_code rc =
                limits(structName, const_cast<void*>(record), LIM_TYPEOUT_ALL, text->stream());
            if (rc != MESSAGE_SUCCESS) {
                qor_signal(rc);
                return rc;
            }
        }
    }
    std::string_view rest_a = ta.close();
    std::string_view rest_b = tb.close();
    std::string name, value_a, value_b;
    while (!rest_a.empty() && !rest_b.empty()) {
        const std::string_view la = next_line(rest_a);
        const std::string_view lb = next_line(rest_b);
        if (la == lb) continue;
        const std::size_t ea = la.find(" = ");
        const std::size_t eb = lb.find(" = ");
        if (ea == std::string_view::npos || eb == std::string_view::npos) continue;
        name.assign(la.substr(0, ea));
        value_a.assign(la.substr(ea + 3));
        value_b.assign(lb.substr(eb + 3));
        // A password is never listed, in clear or scrambled.
        if (hidden_value(value_a) || hidden_value(value_b)) value_a = value_b = "(hidden)";
        if (out != nullptr && format != nullptr)
            std::fprintf(out, format, name.c_str(), value_a.c_str(), value_b.c_str());
    }
    return MESSAGE_SUCCESS;
}

message_code load_file_dir(const char* dir, const char* file, const char* structName, void* record,
                           lim_limits_fn limits) {
    std::string path;
    const message_code joined = join(dir, file, &path);
    if (joined != MESSAGE_SUCCESS) {
        // Whatever the path, the record holds its defaults afterwards.
        const message_code rc = limits(structName, record, LIM_SET_DEFAULT, nullptr);
        return rc != MESSAGE_SUCCESS ? rc : joined;
    }
    return load_path(path.c_str(), structName, record, limits);
}

message_code load_memory(lim_text_buffer* buffer, const char* structName, void* record,
                         lim_limits_fn limits) {
    message_code rc = limits(structName, record, LIM_SET_DEFAULT, nullptr);
    if (rc != MESSAGE_SUCCESS) return rc;
    rc = limits(structName, record, LIM_READ_MEMORY, buffer);
    return rc == MESSAGE_SUCCESS ? rc : msg::with_text(rc, structName != nullptr ? structName : "");
}

message_code save_file_dir(const char* dir, const char* file, const char* structName, void* record,
                           lim_limits_fn limits) {
    std::string path;
    const message_code rc = join(dir, file, &path);
    if (rc != MESSAGE_SUCCESS) return rc;
    return save_path(path.c_str(), structName, record, limits);
}

int config_file_mtime(const char* file) noexcept {
    const char* dir = std::getenv(kConfigVariable);
    if (dir == nullptr || std::strlen(dir) > kMtimeDirectoryMax) return -1;
    if (check_name(file) != MESSAGE_SUCCESS) return -1;
    char path[kPathMax + 1];
    const int n = std::snprintf(path, sizeof path, "%s%s", dir, file);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return -1;
    struct stat st {};
    if (::stat(path, &st) != 0) return -1;
    return static_cast<int>(st.st_mtime);
}

} // namespace zarn::config::detail
