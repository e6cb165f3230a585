// The output of a run: the serialized Volume written into a temporary file
// beside the output (streamed sweep by sweep while the volume is made, or
// whole at the end), and the run's files renamed into place.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "volume_state.hpp"
#include "zarn/common/file_replacement.hpp"
#include "zarn/common/unique_fd.hpp"

#include <ostrane/volmsg/volume.pb.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <sys/types.h>

class qorlog_stream;

namespace tzkcfr2pb {

// The bytes a sweep of `sweep_bytes` takes in its volume: the field's tag
// (one byte), its length and itself.
std::size_t sweep_field_bytes(std::size_t sweep_bytes);

// The temporary file of a flushed output goes first into the plan.
void plan_output(const zarn::common::PreparedFile& f, cfr2::commit_plan& plan);

// Opens the output (once): a temporary file beside a regular file (or a
// path that names nothing yet), a FIFO or a device itself. Where the folder
// takes no new file the run is refused: the old output is never written
// over in place, where a kill or an I/O error would leave it torn.
void open_output(const std::string& path, pid_t owner, qorlog_stream& log,
                 std::optional<zarn::common::FileReplacement>& out);

// Writes the serialized message (sizes cached) into the output, which the
// plan renames over the path once the run is done (a FIFO or a device is
// written directly). `out`: the output if already open.
void write_output(const std::string& path, const tzk::pb::input::Volume& volume, pid_t owner,
                  cfr2::commit_plan& plan, qorlog_stream& log,
                  std::optional<zarn::common::FileReplacement>& out);

// Renames the run's files into place, the output before the state: a run
// stopped between the two has written its output and recorded nothing, and
// can simply be run again. A failure once the output is renamed says that
// the new output is in place, and whether the sweep is recorded. Returns
// the exit status.
int install_plan(cfr2::commit_plan& plan, qorlog_stream& log);

// Passes the pieces of a serialized message on to a writer; an exception of
// the writer is kept to be raised again once the serializer has stopped.
class message_sink : public google::protobuf::io::CopyingOutputStream {
public:
    explicit message_sink(std::function<void(std::string_view)> write) : write_(std::move(write)) {}
    bool Write(const void* buffer, int size) override;
    void rethrow() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::function<void(std::string_view)> write_;
    std::exception_ptr error_;
};

// Flushes what has reached a file to the disk while the run goes on, in a
// thread of its own that waits on the disk while the run converts: a disk
// whose cache is written out only when flushed (a virtual disk over a
// host's file) makes a flush wait for all that was written since the last,
// about a millisecond a MiB here, and the run's own flush at the end then
// waits for the last part only. Through a description of the file of its
// own (Linux's /proc/self/fd), so that a failure of the file's writeback,
// which this ignores, is still reported to the run's flush on its own
// descriptor. Without /proc or a thread there is simply no early flush.
class background_flush {
public:
    explicit background_flush(int fd);
    background_flush(const background_flush&) = delete;
    background_flush& operator=(const background_flush&) = delete;
    ~background_flush() { stop(); }

    bool running() const { return thread_.joinable(); }

    // Flushes once more (what the file holds by then), after the flush under way.
    void poke();

    // Waits for the flush under way; none is started after.
    void stop();

private:
    void run();

    zarn::common::UniqueFd fd_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool wanted_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// The message written while it is made, into the temporary file beside a
// regular output file (or a path that names nothing yet): the header once
// it is set, then each sweep once it is whole, which the volume then drops.
// The bytes are those of the whole message serialized at the end, since
// the sweeps are its last field, and they reach the file in the same
// pieces; the run holds one sweep at a time. Where the output is not such a
// file (a FIFO, a device) or cannot be opened
// yet, nothing is streamed and the whole message is written at the end, as
// any error of opening it is reported there. A failed write is raised
// where the whole message would have been written, after the same steps.
class volume_stream {
public:
    // Opens the output and writes the header of `volume` (no sweep yet), or
    // leaves the stream closed (streaming() false).
    volume_stream(const std::string& path, pid_t owner, const tzk::pb::input::Volume& volume);
    volume_stream(const volume_stream&) = delete;
    volume_stream& operator=(const volume_stream&) = delete;

    bool streaming() const { return coded_.has_value(); }

    // Writes one whole sweep as the volume's next one; bytes() counts it.
    void write(const tzk::pb::input::Sweep& sweep);

    // The size of the message written so far.
    std::size_t bytes() const { return bytes_; }

    // Writes the rest, which goes to the disk at once: the flush to
    // disk (prepare) that follows once the input is closed waits for less
    // (write_output's errors).
    void write_rest();

    // Flushes the written file to disk and closes it, for the plan
    // (write_output's errors).
    zarn::common::PreparedFile prepare();

    // The output if opened (not streamed: for write_output).
    std::optional<zarn::common::FileReplacement>& output() { return out_; }

private:
    static constexpr int kSweepTag = (tzk::pb::input::Volume::kSweepFieldNumber << 3) | 2; // length-delimited
    static_assert(kSweepTag < 128, "the sweep tag is one byte");
    // Sweeps of this many bytes between early flushes.
    static constexpr std::size_t kEarlyFlushBytes = std::size_t{1} << 20;

    std::string path_;
    std::optional<zarn::common::FileReplacement> out_;
    std::optional<message_sink> sink_;
    std::optional<google::protobuf::io::CopyingOutputStreamAdaptor> adaptor_;
    std::optional<google::protobuf::io::CodedOutputStream> coded_;
    std::size_t bytes_ = 0;
    std::size_t unflushed_ = 0;             // sweep bytes written since the last early flush
    std::optional<background_flush> flush_; // stopped before the output closes
};

} // namespace tzkcfr2pb
