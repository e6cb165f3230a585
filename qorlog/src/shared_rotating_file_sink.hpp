// A rotating log file that any number of processes may write at once.
//
// Each line goes out whole in one append (O_APPEND, one write), so lines of
// different processes never mix. The size that decides a rotation is the
// file's own, read before each line, not a count kept by one process. A
// rotation (the base file to ".1", ".1" to ".2" ... as spdlog names them,
// the last one dropped) is done under an advisory lock on "<path>.lock",
// by one process at a time; under the lock the file is looked at again, so
// that processes that all found it full rotate it once. A process whose
// file was rotated under it notices that the path names another file and
// reopens it. A rotation that fails leaves the lines going to the full
// file rather than losing any (spdlog's sink truncates it then); only a
// sink that keeps no older file starts its file anew.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace qorlog::detail {

class shared_rotating_file_sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Opens (creates, with its folder) the file for appending; no rotation
    // on opening. Throws spdlog::spdlog_ex.
    shared_rotating_file_sink(std::string path, std::size_t max_size, std::size_t max_files);
    ~shared_rotating_file_sink() override;
    shared_rotating_file_sink(const shared_rotating_file_sink&) = delete;
    shared_rotating_file_sink& operator=(const shared_rotating_file_sink&) = delete;

    // The lock file beside a log.
    static std::string lock_path(const std::string& path);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {} // every line is written as it comes

private:
    void write_line(const char* data, std::size_t size);
    // Reopens the file when the path now names another one (or none); the
    // size of the file written to comes back.
    off_t follow_path();
    bool reopen();
    void rotate(std::size_t incoming);
    bool shift_files() const;

    std::string path_;
    std::size_t max_size_;
    std::size_t max_files_;
    int fd_ = -1;
};

} // namespace qorlog::detail
