// The cfr2volume run: settings, tasks, volume naming, the reading process
// and the output; the message itself is assembled by volume_assembly.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "run.hpp"

#include "cfradial_sweep.hpp"
#include "input_checks.hpp"
#include "pipe_environment.hpp"
#include "volume_state.hpp"
#include "zarn/common/c_numbers.hpp"
#include "zarn/common/file_replacement.hpp"
#include "zarn/common/unique_fd.hpp"

#include <inix_parser.hpp>
#include <simple_logger.hpp>
#include <site_map.hpp>

#include <netcdf>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <spdlog/logger.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tzkcfr2pb {

namespace {

// Set once the log file refused a line (a full disk): errors then go to
// standard error as well.
bool g_log_lost = false;
std::string g_program = "cfr2volume";
// Where the notes of a file replacement go (an owner it could not keep).
qorlog_stream* g_note_log = nullptr;

} // namespace

void watch_log(qorlog_stream& log, const std::string& program) {
    g_program = program;
    if (const auto logger = log.get_logger()) {
        logger->set_error_handler([](const std::string& why) {
            if (!g_log_lost) std::cerr << g_program << ": cannot write the log: " << why << std::endl;
            g_log_lost = true;
        });
    }
    g_note_log = &log;
    zarn::common::set_note_handler([](const std::string& note) {
        if (g_note_log != nullptr) g_note_log->warn() << note << std::endl;
    });
}

void log_error(qorlog_stream& log, const std::string& text) {
    log.error() << text << std::endl;
    if (g_log_lost) std::cerr << g_program << ": " << text << std::endl;
}

namespace {

namespace pb = tzk::pb::input;
namespace pt = boost::property_tree;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string program_name(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr) return "cfr2volume";
    const std::string path = argv[0];
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool flag_setting(const pt::ptree& settings, const char* key, const char* fallback, const char* yes) {
    return settings.get<std::string>(key, fallback) == yes;
}

double number_setting(const pt::ptree& settings, const char* key, double fallback) {
    const auto text = settings.get_optional<std::string>(key);
    const auto value = text ? zarn::common::read_number<double>(*text) : std::nullopt;
    return value ? *value : fallback;
}

std::vector<cfr2::volume_desc> read_tasks(const pt::ptree& settings, qorlog_stream& log) {
    std::vector<cfr2::volume_desc> tasks;
    for (const auto& [name, section] : settings) {
        if (name.compare(0, 4, "task") != 0 || section.empty()) continue;
        try {
            tasks.emplace_back(section);
        } catch (const std::exception& e) {
            log.error() << "Error reading task definition \"" << name << "\": " << e.what() << "!"
                        << std::endl;
        }
    }
    return tasks;
}

// The volume name, from the mode of the first sweep.
std::string volume_name(const cfr2::file& file, std::uint32_t mode, std::int32_t match_index,
                        const pt::ptree& settings) {
    switch (mode) {
    case cfr2::mode_ppi:
        return std::string("PPI_") + static_cast<char>(match_index >= 0 ? 65 + match_index : 'A');
    case cfr2::mode_fixed:
        return file.scan_file_name;
    case cfr2::mode_rhi:
        return settings.get<std::string>("default_rhi_task_name", "UNKNOWN_RHI");
    case cfr2::mode_dbs:
        return settings.get<std::string>("default_vvp_task_name", "UNKNOWN_VVP");
    default:
        return file.scan_name;
    }
}

void debug_dump(const cfr2::file& file, qorlog_stream& log) {
    const auto logger = log.get_logger();
    if (logger && !logger->should_log(spdlog::level::debug)) return; // nothing would show
    log.debug() << "Scan name(task name): " << file.scan_name << std::endl;
    log.debug() << "Site name: " << file.site_name << std::endl;
    log.debug() << "Lat:" << file.latitude << std::endl;
    log.debug() << "Lon:" << file.longitude << std::endl;
    log.debug() << "Alt:" << file.altitude << std::endl;
    log.debug() << "Hgt:" << file.altitude_agl << std::endl;
    log.debug() << "start: " << cfr2::ptime2string(file.time_coverage_start) << std::endl;
    log.debug() << "end:   " << cfr2::ptime2string(file.time_coverage_end) << std::endl;
    for (const auto& sw : file.sweeps) {
        log.debug() << sw.name << std::endl;
        log.debug() << "mode: " << sw.mode << std::endl;
        log.debug() << "fixed angle: " << sw.fixed_angle << std::endl;
        log.debug() << "scan step:  " << sw.angular_step << std::endl;
        log.debug() << "start: " << cfr2::ptime2string(sw.start_time) << std::endl;
        log.debug() << "end:   " << cfr2::ptime2string(sw.end_time) << std::endl;
        log.debug() << "(time, az, el): ";
        const std::size_t rays = std::min({sw.ray_times.size(), sw.azimuths.size(), sw.elevations.size()});
        for (std::size_t r = 0; r < rays; ++r)
            log << "(" << cfr2::ptime2string(sw.ray_times[r]) << ", " << sw.azimuths[r] << ", "
                << sw.elevations[r] << "); ";
        log << std::endl;
        for (const auto& [name, layout] : sw.fields) {
            (void)layout;
            const cfr2::field f = file.read_field(static_cast<std::size_t>(&sw - file.sweeps.data()), name);
            log.debug() << "Field " << name << std::endl;
            log.debug() << "{" << std::endl;
            for (const auto row : f.data_buf) {
                log.debug() << "{";
                for (const double v : row) log << v << ", ";
                log << "}" << std::endl;
            }
            log.debug() << "}" << std::endl;
        }
    }
}

// Passes the pieces of a serialized message on to a writer; an exception of
// the writer is kept to be raised again once the serializer has stopped.
class message_sink : public google::protobuf::io::CopyingOutputStream {
public:
    explicit message_sink(std::function<void(std::string_view)> write) : write_(std::move(write)) {}
    bool Write(const void* buffer, int size) override {
        try {
            write_(std::string_view(static_cast<const char*>(buffer), static_cast<std::size_t>(size)));
            return true;
        } catch (...) {
            error_ = std::current_exception();
            return false;
        }
    }
    void rethrow() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::function<void(std::string_view)> write_;
    std::exception_ptr error_;
};

// The pieces in which a serialized message reaches its file.
constexpr int kPieceBytes = 1 << 20;

// The bytes a sweep of `sweep_bytes` takes in its volume: the field's tag
// (one byte), its length and itself.
std::size_t sweep_field_bytes(std::size_t sweep_bytes) {
    return 1 + google::protobuf::io::CodedOutputStream::VarintSize64(sweep_bytes) + sweep_bytes;
}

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

// The temporary file of a flushed output goes first into the plan.
void plan_output(const zarn::common::PreparedFile& f, cfr2::commit_plan& plan) {
    if (!f.temporary.empty()) plan.files.insert(plan.files.begin(), {f.temporary, f.target, false, {}, true});
}

void plan_output(zarn::common::FileReplacement& out, cfr2::commit_plan& plan) {
    plan_output(out.prepare(), plan);
}

// Opens the output (once): a temporary file beside a regular file (or a
// path that names nothing yet), a FIFO or a device itself. Where the folder
// takes no new file the run is refused: the old output is never written
// over in place, where a kill or an I/O error would leave it torn.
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

// Writes the serialized message (sizes cached) into the output, which the
// plan renames over the path once the run is done (a FIFO or a device is
// written directly). `out`: the output if already open.
void write_output(const std::string& path, const pb::Volume& volume, pid_t owner, cfr2::commit_plan& plan,
                  qorlog_stream& log, std::optional<zarn::common::FileReplacement>& out) {
    open_output(path, owner, log, out);
    try {
        stream_message(volume, [&](std::string_view bytes) { out->write(bytes); });
        plan_output(*out, plan);
    } catch (const std::system_error& e) {
        throw run_error("Failed to write output file " + path + ": " + e.what() + " !");
    }
}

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
    explicit background_flush(int fd) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!fd_.ok()) return;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            fd_.close();
        }
    }
    background_flush(const background_flush&) = delete;
    background_flush& operator=(const background_flush&) = delete;
    ~background_flush() { stop(); }

    bool running() const { return thread_.joinable(); }

    // Flushes once more (what the file holds by then), after the flush under way.
    void poke() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            wanted_ = true;
        }
        woken_.notify_one();
    }

    // Waits for the flush under way; none is started after.
    void stop() {
        if (!thread_.joinable()) return;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        woken_.notify_one();
        thread_.join();
    }

private:
    void run() {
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
    volume_stream(const std::string& path, pid_t owner, const pb::Volume& volume) : path_(path) {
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
    volume_stream(const volume_stream&) = delete;
    volume_stream& operator=(const volume_stream&) = delete;

    bool streaming() const { return coded_.has_value(); }

    // Writes one whole sweep as the volume's next one; bytes() counts it.
    void write(const pb::Sweep& sweep) {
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

    // The size of the message written so far.
    std::size_t bytes() const { return bytes_; }

    // Writes the rest, which goes to the disk at once: the flush to
    // disk (prepare) that follows once the input is closed waits for less
    // (write_output's errors).
    void write_rest() {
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

    // Flushes the written file to disk and closes it, for the plan
    // (write_output's errors).
    zarn::common::PreparedFile prepare() {
        try {
            return out_->prepare();
        } catch (const std::system_error& e) {
            throw run_error("Failed to write output file " + path_ + ": " + e.what() + " !");
        }
    }

    // The output if opened (not streamed: for write_output).
    std::optional<zarn::common::FileReplacement>& output() { return out_; }

private:
    static constexpr int kSweepTag = (pb::Volume::kSweepFieldNumber << 3) | 2; // length-delimited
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

// Renames the run's files into place, the output before the state: a run
// stopped between the two has written its output and recorded nothing, and
// can simply be run again. A failure once the output is renamed says that
// the new output is in place, and whether the sweep is recorded. Returns
// the exit status.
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
// The reading process

#if defined(__SANITIZE_ADDRESS__)
#define CFR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CFR_ADDRESS_SANITIZER 1
#endif
#endif

double input_mib(const std::string& input) {
    struct stat st {};
    return ::stat(input.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / (1 << 20) : 0.0;
}

// The time a run may take to read and convert its file: a real volume takes
// well under a second.
int reading_seconds(const std::string& input) {
    return 20 + static_cast<int>(input_mib(input) / 8);
}

// The report of the reading process: its status, then per file to install
// a flag byte ('o' output, 'k' keep an existing target, 'r' replace it) and
// the temporary name, the target and the note, each ended by a NUL; the
// state lock travels beside it as a descriptor.
std::string encode_report(char status, const cfr2::commit_plan& plan) {
    std::string out(1, status);
    for (const auto& f : plan.files) {
        out.push_back(f.output ? 'o' : f.keep ? 'k' : 'r');
        for (const std::string* part : {&f.temporary, &f.target, &f.note}) {
            out += *part;
            out.push_back('\0');
        }
    }
    return out;
}

bool decode_report(std::string_view bytes, char& status, cfr2::commit_plan& plan) {
    if (bytes.empty()) return false;
    status = bytes.front();
    bytes.remove_prefix(1);
    while (!bytes.empty()) {
        cfr2::commit_plan::file f;
        const char flag = bytes.front();
        bytes.remove_prefix(1);
        f.output = flag == 'o';
        f.keep = flag == 'k';
        for (std::string* part : {&f.temporary, &f.target, &f.note}) {
            const std::size_t end = bytes.find('\0');
            if (end == std::string_view::npos) return false;
            *part = std::string(bytes.substr(0, end));
            bytes.remove_prefix(end + 1);
        }
        plan.files.push_back(std::move(f));
    }
    return true;
}

bool send_report(int socket, char status, const cfr2::commit_plan& plan) {
    const std::string bytes = encode_report(status, plan);
    iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (plan.lock >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &plan.lock, sizeof(int));
    }
    for (;;) {
        const ssize_t sent = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<std::size_t>(sent) == bytes.size();
        if (errno != EINTR) return false;
    }
}

// The report, or false when the child sent none (ended without one).
bool receive_report(int socket, char& status, cfr2::commit_plan& plan) {
    std::vector<char> buf(1 << 16);
    iovec iov{buf.data(), buf.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t got = 0;
    for (;;) {
        got = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
        if (got >= 0 || errno != EINTR) break;
    }
    if (got <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
        if (plan.lock >= 0) ::close(plan.lock);
        plan.lock = fd;
    }
    if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return false;
    return decode_report(std::string_view(buf.data(), static_cast<std::size_t>(got)), status, plan);
}

// netCDF-C and HDF5 can crash, hang or take gigabytes on a damaged file, in
// ways no check before them can rule out. The file is therefore read, and
// the whole conversion done, in a child process with a limit on its address
// space; the parent waits a limited time for it. The child writes the
// output and the state under temporary names owned by the parent and hands
// them over with the state lock; the parent renames them into place. A
// child that ends without reporting (a crash, a sanitizer's report, a kill)
// or that does not end in time fails the run with one clear line, and what
// it wrote is removed: nothing has changed.
int in_reader_process(const std::string& input, int seconds, const std::vector<std::string>& dirs,
                      qorlog_stream& log, const std::function<int(cfr2::commit_plan&)>& body) {
    const auto in_this_process = [&] {
        cfr2::commit_plan plan;
        const int status = body(plan);
        return status == 0 ? install_plan(plan, log) : status;
    };
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return in_this_process();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return in_this_process();
    }
    if (pid == 0) {
        ::close(fds[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // ends with a parent that was killed
#ifndef CFR_ADDRESS_SANITIZER
        // Some hundred MiB of libraries and buffers beside the values of one
        // field; a file whose claims exceed it gets std::bad_alloc.
        const auto limit = static_cast<rlim_t>(std::max(2048.0, 8.0 * input_mib(input)) * (1 << 20));
        const rlimit as{limit, limit};
        ::setrlimit(RLIMIT_AS, &as);
#endif
        int status = 1;
        cfr2::commit_plan plan;
        try {
            status = body(plan);
        } catch (const std::exception& e) {
            log_error(log, std::string("Conversion failed: ") + e.what());
        }
        if (status != 0) plan.discard();
        // The parent goes on as soon as it has the report, while this
        // process ends: what the standard streams hold comes out first.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        const bool reported = send_report(fds[1], static_cast<char>(status), plan);
        ::close(fds[1]);
        if (reported) {
            plan.release();
#ifndef CFR_ADDRESS_SANITIZER
            // The parent takes it from here; what is left of this process
            // (its destructors and those of every library, the libraries'
            // exit handlers) has nothing to write: the run's files are
            // closed, the log writes each line as it comes and the
            // standard streams are flushed.
            ::_exit(status);
#endif
        }
        return status;
    }
    ::close(fds[1]);
    zarn::common::UniqueFd done(fds[0]);
    pollfd wait{done.get(), POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int ready = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ready = ::poll(&wait, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (ready >= 0 || errno != EINTR) break;
    }
    char report = 0;
    cfr2::commit_plan plan;
    const bool reported = ready > 0 && receive_report(done.get(), report, plan);
    if (ready == 0) ::kill(pid, SIGKILL);
    const auto reap = [pid] {
        int wait_status = 0;
        while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {}
        return wait_status;
    };
    if (reported && report == 0) {
        // The child has written all it writes: its files go into place
        // while it unmaps its libraries, and it is reaped after.
        const int status = install_plan(plan, log);
        reap();
        return status;
    }
    const int wait_status = reap();
    plan.discard();
    // A child that died while writing leaves temporary files named after
    // this process, which no other run removes while it lives.
    for (const std::string& dir : dirs) zarn::common::remove_temporaries_of(dir, ::getpid());
    if (reported) return static_cast<unsigned char>(report);
    std::string why;
    if (ready == 0) {
        why = "no end within " + std::to_string(seconds) + " s";
    } else if (WIFSIGNALED(wait_status)) {
        why = "the reading process ended by signal " + std::to_string(WTERMSIG(wait_status)) + " (" +
              strsignal(WTERMSIG(wait_status)) + ")";
    } else {
        why = "the reading process ended with status " + std::to_string(WEXITSTATUS(wait_status)) +
              " without a result";
    }
    log_error(log, "Failed to read " + input + ": " + why);
    return 1;
}

// What the run has read and named before it opens the CfRadial file.
struct run_context {
    std::string input;
    std::string output; // "-": convert without writing
    const pt::ptree* settings = nullptr;
    std::string settings_path;
    const tzk::SiteMap* sites = nullptr;
    const std::vector<cfr2::volume_desc>* tasks = nullptr;
    std::string state_path;
    pid_t owner = 0; // the run's process, which renames what the reading process writes
    std::chrono::steady_clock::time_point lock_deadline = std::chrono::steady_clock::time_point::max();
};

// Steps from opening the CfRadial file to the output, which goes into `plan`
// with the new state, both still under temporary names; netCDF errors pass.
int convert(const run_context& rc, pb::Volume& volume, cfr2::commit_plan& plan, qorlog_stream& log) {
    const std::string& input = rc.input;
    const std::string& output = rc.output;
    const pt::ptree& settings = *rc.settings;
    const std::string& settings_path = rc.settings_path;
    const tzk::SiteMap& sites = *rc.sites;
    const std::vector<cfr2::volume_desc>& tasks = *rc.tasks;
    // Closed once the volume is read, while the output goes to the disk.
    std::optional<cfr2::file> input_file;
    cfr2::file& file = open_input(input_file, input, log);

    const bool site_table_asked = file.site_name == "Unknown";
    if (site_table_asked) {
        file.correct_site(sites);
        if (file.site_name != "Unknown") {
            log.info() << "Using \"site_name\" \"" << file.site_name << "\" extracted from the site_map.conf"
                       << std::endl;
        } else {
            file.site_name = default_site_name(settings);
            log.info() << "Using \"site_name\" \"" << file.site_name
                       << "\" extracted from the pipe config file " << settings_path << std::endl;
        }
    }
    if (file.sweeps.empty()) throw run_error("No sweep found in " + input);
    check_convertible(file, site_table_asked, log);

    task_position position;
    // A matched single sweep is recorded in the state file, whose lock is
    // taken once the sweep is converted (below).
    const cfr2::volume_desc* task = nullptr;
    std::size_t task_index = 0;
    if (file.sweeps.size() == 1) {
        const cfr2::sweep& sw = file.sweeps.front();
        const double last_range = sw.ranges.empty() ? kNaN : sw.ranges.back();
        if (const auto m = cfr2::match_task(tasks, sw.mode, sw.angular_step, sw.fixed_angle, last_range)) {
            task = &tasks[m->task];
            task_index = m->index;
            position.match_index = static_cast<std::int32_t>(m->index);
            position.task_angle_count = static_cast<std::int32_t>(task->fixed_angles.size());
            position.first_sweep_index = position.match_index;
        }
    }

    const std::uint32_t first_mode = file.sweeps.front().mode;
    file.scan_name = volume_name(file, first_mode, position.match_index, settings);
    log.info() << "Task name is set to: " << file.scan_name << std::endl;

    if (!std::isnormal(file.altitude)) file.altitude = 0.0;
    if (!std::isnormal(file.altitude_agl)) file.altitude_agl = 0.0;

    fill_volume_header(file, volume);
    // A matched sweep's dump waits for the volume's start, which the state gives.
    if (task == nullptr) debug_dump(file, log);

    if (first_mode != cfr2::mode_ppi && first_mode != cfr2::mode_rhi && first_mode != cfr2::mode_fixed)
        throw run_error("Unsupported scan type - only PPI is supported: " + input +
                        " holds a beam-swinging scan");

    conversion_settings cs;
    cs.realign_rays = flag_setting(settings, "realign_rays", "not", "yes");
    cs.threshold_v_w = flag_setting(settings, "threshold_v_w", "yes", "yes");
    cs.nyquist_velocity = number_setting(settings, "nyquist_velocity", 30.0);
    cs.convert_cnr2snr = flag_setting(settings, "convert_cnr2snr", "no", "yes");
    cs.cnr2snr_offset = number_setting(settings, "cnr2snr_offset", 0.0);
    cs.cnr2snr_scale = number_setting(settings, "cnr2snr_scale", 1.0);
    cs.fill_nan_value = flag_setting(settings, "fill_nan_value", "true", "true");

    if (task != nullptr) {
        // The sweep is read, coded and compressed before the state is
        // locked: parallel runs on one state wait for each other only while
        // one reads the state, writes the message and itself, and renames
        // the two (in the parent). The volume's start time is the only part
        // of the message that depends on the state.
        std::size_t dropped_bytes = 0; // without output, the sweep is only counted
        convert_sweeps(file, cs, position, log, volume, [&](const pb::Sweep& sweep) {
            if (output != "-") return false;
            dropped_bytes += sweep_field_bytes(sweep.ByteSizeLong());
            return true;
        });
        // An output that cannot be had is refused before the state is touched.
        std::optional<zarn::common::FileReplacement> out;
        if (output != "-") open_output(output, rc.owner, log, out);
        cfr2::state_step state(rc.state_path, file.site_name, *task, task_index, file.time_coverage_start,
                               rc.lock_deadline);
        file.time_coverage_start = state.volume_start();
        pb::Volume header;
        fill_volume_header(file, header);
        *volume.mutable_start_time() = header.start_time();
        debug_dump(file, log);
        input_file.reset();
        if (volume.ByteSizeLong() + dropped_bytes > static_cast<std::size_t>(INT_MAX))
            throw run_error("Failed to serialize the volume");
        state.prepare(plan, rc.owner);
        // The output goes first into the plan.
        if (output != "-") write_output(output, volume, rc.owner, plan, log, out);
        return 0;
    }

    // Streamed, or without output only counted: each sweep leaves memory once whole.
    std::optional<volume_stream> stream;
    if (output != "-") stream.emplace(output, rc.owner, volume);
    std::size_t dropped_bytes = 0; // of the sweeps of a volume not written
    convert_sweeps(file, cs, position, log, volume, [&](const pb::Sweep& sweep) {
        if (stream && stream->streaming()) {
            stream->write(sweep);
            return true;
        }
        if (output != "-") return false;
        dropped_bytes += sweep_field_bytes(sweep.ByteSizeLong());
        return true;
    });

    // Also caches the sizes that write_output relies on.
    const std::size_t bytes =
        stream && stream->streaming() ? stream->bytes() : volume.ByteSizeLong() + dropped_bytes;
    if (bytes > static_cast<std::size_t>(INT_MAX)) throw run_error("Failed to serialize the volume");
    if (!(stream && stream->streaming())) {
        if (output != "-") write_output(output, volume, rc.owner, plan, log, stream->output());
        return 0;
    }
    stream->write_rest();
    input_file.reset();
    plan_output(stream->prepare(), plan);
    return 0;
}

} // namespace

int end_process(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#ifndef CFR_ADDRESS_SANITIZER
    ::_exit(status);
#endif
    return status;
}

int run(int argc, char** argv) {
    using ostrane::rs::wr::log::SimpleLogger;

    const std::string prog = program_name(argc, argv);
    std::setlocale(LC_ALL, "");
    qorlog_stream& log = *SimpleLogger::getInstance(prog.c_str());
    const tzk::PipeEnvironment env;
    log.set_sink_on(SINK_FILE);
    log.set_sink_off(SINK_CONSOLE);
    std::atexit(exit_handler);
    const tzk::PipeSettings cmd(argc, argv, "0.1");

    const std::string config = env["config"].as<std::string>();
    const std::string templates = env["config_template"].as<std::string>();

    tzk::SiteMap sites;
    {
        std::ifstream in(config + "/sites_map.conf");
        if (!in.is_open()) {
            log.error() << "Could not find the configuration file sites_map.conf at " << config << std::endl;
            return 1;
        }
        boost::property_tree::ini_parser::read_ini(in, sites);
    }

    const std::string settings_path = config + "/" + prog + ".conf";
    pt::ptree settings;
    {
        std::ifstream in(settings_path);
        if (!in.is_open()) {
            log.error() << "Could not find the configuration file " << prog << ".conf at " << config
                        << " try importing " << prog << ".conf file from " << templates << std::endl;
            return 1;
        }
        boost::property_tree::ini_parser::read_ini(in, settings);
        log.set_log_file(env["log"].as<std::string>() + "/" + prog + ".log",
                         settings.get<std::string>("append_log") == "true");
        watch_log(log, prog);
        // Unset, the level is info: at trace the value dump of every run
        // would fill the log and push out the lines of earlier runs.
        if (std::getenv("ZARN_LOG_LEVEL") == nullptr) {
            if (const auto logger = log.get_logger()) logger->set_level(spdlog::level::info);
        }
    }
    const std::string state_path = env["temp"].as<std::string>() + "/" + prog + ".state";

    pb::Volume volume;
    const std::vector<cfr2::volume_desc> tasks = read_tasks(settings, log);

    const std::string input = cmd["ip"].as<std::string>();
    const std::string output = cmd["op"].as<std::string>();
    if (const auto refusal = same_file_refusal(input, output)) {
        log_error(log, *refusal);
        return 1;
    }
    // What killed runs left in the directories this run writes to.
    std::vector<std::string> dirs{zarn::common::directory_of(state_path)};
    if (output != "-") dirs.push_back(zarn::common::directory_of(output));
    for (const std::string& dir : dirs) zarn::common::remove_stale_temporaries(dir);

    const int seconds = reading_seconds(input);
    // Giving up on the state lock a little before the run's time is up
    // lets the run say so, instead of being stopped without a word.
    const auto lock_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds - 1);
    const run_context rc{input,  output,     &settings,  settings_path, &sites,
                         &tasks, state_path, ::getpid(), lock_deadline};
    return in_reader_process(input, seconds, dirs, log, [&](cfr2::commit_plan& plan) -> int {
        try {
            return convert(rc, volume, plan, log);
        } catch (const netCDF::exceptions::NcException& e) {
            log_error(log, "NetCDF ERROR: " + input + ": " + e.what());
        } catch (const run_error& e) {
            log_error(log, e.what());
        } catch (const std::bad_alloc&) {
            // A file whose values do not fit in memory (or that claims so).
            log_error(log, "Failed to read " + input + ": out of memory");
        }
        return 1;
    });
}

} // namespace tzkcfr2pb
