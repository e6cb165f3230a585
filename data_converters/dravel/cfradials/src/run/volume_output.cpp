// The output of a run: the Volume serialized into the output's temporary
// file, and the run's files renamed into place.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "volume_output.hpp"

#include "run_log.hpp"
#include "volume_assembly.hpp"

#include <qorlog_stream.hpp>

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tzkcfr2pb {

namespace {

namespace pb = tzk::pb::input;

// The pieces in which a serialized message reaches its file.
constexpr int kPieceBytes = 1 << 20;

// Hands the serialized message to `write` in pieces of a small buffer
// instead of building it whole in memory. The sizes must be cached
// (ByteSizeLong) and the message unchanged since. An exception of `write`
// passes through.
void stream_message(const pb::Volume& volume, std::function<void(std::string_view)> write) {
    message_sink out(std::move(write));
    {
        google::protobuf::io::CopyingOutputStreamAdaptor adaptor(&out, kPieceBytes);
        {
            google::protobuf::io::CodedOutputStream coded(&adaptor);
            volume.SerializeWithCachedSizes(&coded);
        }
        adaptor.Flush();
    }
    out.rethrow();
}

} // namespace

bool message_sink::Write(const void* buffer, int size) {
    try {
        write_(std::string_view(static_cast<const char*>(buffer), static_cast<std::size_t>(size)));
        return true;
    } catch (...) {
        error_ = std::current_exception();
        return false;
    }
}

std::size_t sweep_field_bytes(std::size_t sweep_bytes) {
    return 1 + google::protobuf::io::CodedOutputStream::VarintSize64(sweep_bytes) + sweep_bytes;
}

void plan_output(const zarn::common::PreparedFile& f, cfr2::commit_plan& plan) {
    if (!f.temporary.empty()) plan.files.insert(plan.files.begin(), {f.temporary, f.target, false, {}, true});
}

void open_output(const std::string& path, pid_t owner, qorlog_stream& log,
                 std::optional<zarn::common::FileReplacement>& out) {
    if (out) return;
    try {
        out.emplace(path, owner);
    } catch (const std::system_error& e) {
        const int err = e.code().value();
        if (err == EACCES || err == EPERM || err == EROFS) {
            struct stat st {};
            const bool old = ::stat(path.c_str(), &st) == 0;
            log_error(log, "Cannot write the output file " + path + ": its folder " +
                               zarn::common::directory_of(path) + " takes no new file (" +
                               std::strerror(err) + ")" +
                               (old ? "; the old output file is left untouched" : ""));
        } else {
            log_error(log, std::string("Cannot open the output file: ") + e.what());
        }
        throw run_error("Failed to open output file " + path + " !");
    }
}

void write_output(const std::string& path, const pb::Volume& volume, pid_t owner, cfr2::commit_plan& plan,
                  qorlog_stream& log, std::optional<zarn::common::FileReplacement>& out) {
    open_output(path, owner, log, out);
    try {
        stream_message(volume, [&](std::string_view bytes) { out->write(bytes); });
        plan_output(out->prepare(), plan);
    } catch (const std::system_error& e) {
        throw run_error("Failed to write output file " + path + ": " + e.what() + " !");
    }
}

int install_plan(cfr2::commit_plan& plan, qorlog_stream& log) {
    const bool has_output = !plan.files.empty() && plan.files.front().output;
    const std::string output = has_output ? plan.files.front().target : std::string();
    // The new state is the plan's last file, after the output and a damaged copy.
    const bool has_state = !plan.files.empty() && !plan.files.back().output;
    const std::size_t files = plan.files.size();
    try {
        plan.install([&](const std::string& note) { log.warn() << note << std::endl; });
        return 0;
    } catch (const std::system_error& e) {
        const bool output_in_place = has_output && plan.installed > 0;
        const bool recorded = has_state && plan.installed == files;
        const std::string in_place = "The new output file " + output + " is in place";
        if (has_output && !output_in_place)
            log_error(log, "Failed to write output file " + output + ": " + e.what() + " !");
        else if (output_in_place && recorded)
            log_error(log, in_place + " and the sweep is recorded, but " + e.what());
        else if (output_in_place && has_state)
            log_error(log, in_place + ", but the sweep is not recorded: " + e.what());
        else if (output_in_place)
            log_error(log, in_place + ", but " + e.what());
        else if (recorded)
            log_error(log, std::string("The sweep is recorded, but ") + e.what());
        else
            log_error(log, std::string("The sweep is not recorded: ") + e.what());
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Early flushes

background_flush::background_flush(int fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd_.ok()) return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        fd_.close();
    }
}

void background_flush::poke() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        wanted_ = true;
    }
    woken_.notify_one();
}

void background_flush::stop() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    woken_.notify_one();
    thread_.join();
}

void background_flush::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        woken_.wait(lock, [this] { return wanted_ || stopping_; });
        if (stopping_) return;
        wanted_ = false;
        lock.unlock();
        (void)::fdatasync(fd_.get());
        lock.lock();
    }
}

// ---------------------------------------------------------------------------
// The streamed message

volume_stream::volume_stream(const std::string& path, pid_t owner, const pb::Volume& volume) : path_(path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 ? !S_ISREG(st.st_mode) : errno != ENOENT) return;
    try {
        out_.emplace(path, owner);
    } catch (const std::system_error&) {
        return;
    }
    if (out_->in_place()) return; // no longer a regular file: written whole at the end
    sink_.emplace([this](std::string_view bytes) { out_->write(bytes); });
    adaptor_.emplace(&*sink_, kPieceBytes);
    coded_.emplace(&*adaptor_);
    bytes_ = volume.ByteSizeLong();
    volume.SerializeWithCachedSizes(&*coded_);
}

void volume_stream::write(const pb::Sweep& sweep) {
    const std::size_t bytes = sweep.ByteSizeLong();
    bytes_ += sweep_field_bytes(bytes);
    // Beyond that the run fails (bytes() too large): nothing more is written.
    if (bytes_ > static_cast<std::size_t>(INT_MAX) || coded_->HadError()) return;
    coded_->WriteTag(kSweepTag);
    coded_->WriteVarint32(static_cast<std::uint32_t>(bytes));
    sweep.SerializeWithCachedSizes(&*coded_);
    // What has reached the file goes to the disk while the next sweep
    // is read, so that the flush at the end waits for the rest only.
    // Nothing depends on it: that flush reports any failure.
    (void)::sync_file_range(out_->descriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
    unflushed_ += bytes;
    if (unflushed_ >= kEarlyFlushBytes) {
        // Started once there is that much: a small output is flushed at the end only.
        if (!flush_) flush_.emplace(out_->descriptor());
        if (flush_->running()) flush_->poke();
        unflushed_ = 0;
    }
}

void volume_stream::write_rest() {
    try {
        coded_.reset();
        adaptor_->Flush();
        sink_->rethrow();
    } catch (const std::system_error& e) {
        if (flush_) flush_->stop();
        throw run_error("Failed to write output file " + path_ + ": " + e.what() + " !");
    }
    (void)::sync_file_range(out_->descriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (flush_) flush_->stop();
}

zarn::common::PreparedFile volume_stream::prepare() {
    try {
        return out_->prepare();
    } catch (const std::system_error& e) {
        throw run_error("Failed to write output file " + path_ + ": " + e.what() + " !");
    }
}

} // namespace tzkcfr2pb
