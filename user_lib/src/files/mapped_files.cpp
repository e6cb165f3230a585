// The mapped-file registry: 160 entries of files handed out mapped or read
// into private blocks, and a cache of closed read-only copies evicted oldest
// first. A cached copy is keyed by its whole path and reused only while the
// file keeps the size and modification time it had when it was read, so a
// changed file, or another file whose path ends alike, is never served
// from a stale copy.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "mapped_files.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include "detail/guard.hpp"
#include "detail/mapped_registry.hpp"
#include "detail/messages.hpp"
#include "qor_files.h"
#include "zarn/common/unique_fd.hpp"

namespace {

namespace msg = zarn::user::msg;

// Hands out file contents by address and takes them back by address, size and descriptor number.
// An open first looks for a reusable cached copy, then claims a free entry and either maps the
// file or reads it into a qor_malloc block, depending on g_map at that moment. A close unmaps a
// mapping, writes a writable block back to its file, or moves a read-only block into the cache.
// All of these work on g_entries, and g_cached_total must equal the summed sizes of the entries
// marked cached, since trimming relies on it.
constexpr std::size_t kEntries = 160;

// One file handed out or cached. The size field is the length of the block or mapping, while
// file_size is the length of the whole file, so the two differ after a short open. When fd_closed
// is set, fd is just a number that imapclose compares; the system may already have given it to
// another file.
struct Entry {
    void* data = nullptr; // null: free
    std::int32_t size = 0;
    int fd = -1;
    std::int32_t requested = -1;
    std::uint32_t cached_at = 0;
    bool writable = false;
    bool mapped = false;
    bool cached = false;
    bool fd_closed = false;
    std::string path;
    off_t file_size = 0;
    struct timespec mtime {};
};

std::array<Entry, kEntries> g_entries;
bool g_map = false;
// Zero until mapcache is called, so by default a closed read-only copy is freed straight away.
std::uint32_t g_limit = 0;
std::uint32_t g_cached_total = 0;
struct stat g_last_status {};
bool g_have_status = false;

// An err of 0 becomes EIO, so a failure is not reported with an empty error number.
message_code os_code(int err, const char* modifier) {
    return errno_to_message_va(err != 0 ? err : EIO, 1, "%s", modifier);
}

// A code of qor_malloc or qor_free with our own modifier in place of its.
message_code with_modifier(message_code code, const char* modifier) {
    return iMessageMod_va(code & ~static_cast<message_code>(MESSAGE_SLOT_MASK), 1, "%s", modifier);
}

void close_reported(int fd, const char* modifier) {
    if (::close(fd) != 0) qor_signal(os_code(errno, modifier));
}

// Compares nanoseconds as well, so a rewrite to the same length within one second is noticed where
// the file system records such times.
bool same_file(const Entry& e, const struct stat& st) {
    return e.file_size == st.st_size && e.mtime.tv_sec == st.st_mtim.tv_sec &&
           e.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// Frees the oldest cached entry other than keep (the copy that has just
// entered the cache goes last). False when none could be freed.
bool kill_cache_buffer(std::size_t keep = kEntries) {
    std::uint32_t now = 0;
    getbtime(&now);
    std::size_t pick = kEntries;
    std::uint32_t oldest = 0;
    for (std::size_t i = 0; i < kEntries; ++i) {
        const Entry& e = g_entries[i];
        if (e.data == nullptr || !e.cached || i == keep) continue;
        const std::uint32_t age = btimeGrace(now - e.cached_at);
        // The strict comparison leaves the lowest index chosen when ages are equal.
        if (pick == kEntries || age > oldest) {
            pick = i;
            oldest = age;
        }
    }
    if (pick == kEntries) {
        if (keep == kEntries || g_entries[keep].data == nullptr || !g_entries[keep].cached) return false;
        pick = keep;
    }
    Entry& e = g_entries[pick];
    const message_code rc = qor_free(e.data);
    if (rc != MESSAGE_SUCCESS) {
        qor_signal(with_modifier(rc, "kill_cache_buffer"));
        return false;
    }
    // The size must come off the total before the entry is reset, because the reset clears it.
    g_cached_total -= static_cast<std::uint32_t>(e.size);
    e = Entry{};
    return true;
}

// With a limit of 1000, closing a 600-byte copy and then a 500-byte one makes 1100, so the older
// 600 goes and 500 stays. The break matters when a free fails: the total would not shrink and the
// loop would not end.
void trim_cache(std::size_t youngest = kEntries) {
    while (g_cached_total > g_limit) {
        if (!kill_cache_buffer(youngest)) break;
    }
}

Entry* free_entry() {
    // The second round finds the entry that the eviction after the first one emptied. Null means
    // that no cached copy could be given up.
    for (int round = 0; round < 2; ++round) {
        for (Entry& e : g_entries) {
            if (e.data == nullptr) return &e;
        }
        if (!kill_cache_buffer()) break;
    }
    return nullptr;
}

// Step 1 of an open: a matching cached copy is handed out again; any other
// cached copy of the path is dropped.
Entry* reuse_cached(const std::string& path, bool write, std::int32_t requested) {
    for (Entry& e : g_entries) {
        if (e.data == nullptr || !e.cached || e.path != path) continue;
        // Either way the copy leaves the cache, handed out or freed, so its size comes off the
        // total first.
        g_cached_total -= static_cast<std::uint32_t>(e.size);
        struct stat st {};
        // The requested length must match too, because a copy read with a short length holds only
        // the start of the file.
        if (!write && !e.writable && e.requested == requested && ::stat(path.c_str(), &st) == 0 &&
            same_file(e, st)) {
            e.cached = false;
            return &e;
        }
        const message_code rc = qor_free(e.data);
        if (rc != MESSAGE_SUCCESS) qor_signal(with_modifier(rc, "imap_open"));
        e = Entry{};
    }
    return nullptr;
}

message_code read_block(int fd, void* block, std::size_t n, const char* path) {
    auto* p = static_cast<char*>(block);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = zarn::common::read_some(fd, p + done, n - done);
        // A read of 0 bytes before n is reached means the file became shorter after fstat, and is
        // reported as EIO.
        if (got <= 0) return errno_to_message_va(got < 0 ? errno : EIO, 1, "%s", path);
        done += static_cast<std::size_t>(got);
    }
    return MESSAGE_SUCCESS;
}

// Opens in the order cache, free entry, file. The new entry is built in a local and moved into its
// slot as the last step, so an early return leaves the slot free, and UniqueFd closes a descriptor
// that has not been released.
message_code open_file(const char* path, bool write, void** data, std::int32_t* size, int* fd,
                       std::int32_t requested) {
    const std::string key(path);
    if (Entry* e = reuse_cached(key, write, requested)) {
        *data = e->data;
        *size = e->size;
        *fd = e->fd;
        return MESSAGE_SUCCESS;
    }
    Entry* slot = free_entry();
    if (slot == nullptr) return msg::kMapTableFull;

    const int raw = ::open(path, write ? O_RDWR : O_RDONLY);
    if (raw < 0) return errno_to_message_va(errno, 1, "%s", path);
    zarn::common::UniqueFd file(raw);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return errno_to_message_va(errno, 1, "%s", path);

    Entry e;
    e.path = key;
    e.writable = write;
    e.requested = requested;
    e.mapped = g_map;
    e.file_size = st.st_size;
    e.mtime = st.st_mtim;
    std::size_t n = 0;
    if (S_ISREG(st.st_mode)) {
        if (st.st_size == 0) return msg::kFileEmpty;
        n = static_cast<std::size_t>(st.st_size);
        // For a 1000-byte file, a request of 200 gives 200 bytes and one of 5000 gives 1000. A
        // negative request takes the whole file.
        if (requested >= 0 && static_cast<std::size_t>(requested) < n)
            n = static_cast<std::size_t>(requested);
    } else {
        if (requested == -1) return msg::kSpecialFileNeedsShort;
        if (!g_map) return msg::kSpecialFileNeedsOs;
        // A negative request other than -1 turns into a huge count here and is refused by the
        // range check below with EFBIG.
        n = static_cast<std::size_t>(requested);
    }
    // The size travels as a signed 32-bit count.
    if (n == 0 || n > 0x7fffffffu) return errno_to_message_va(n == 0 ? EINVAL : EFBIG, 1, "%s", path);
    g_last_status = st;
    g_have_status = true;

    if (g_map) {
        void* p = ::mmap(nullptr, n, PROT_READ | (write ? PROT_WRITE : 0), MAP_SHARED, file.get(), 0);
        if (p == MAP_FAILED) return errno_to_message_va(errno, 1, "%s", path);
        e.data = p;
        if (S_ISREG(st.st_mode)) {
            // A mapping stays valid after its descriptor is closed, so a regular file need not
            // hold one open. Releasing first keeps UniqueFd from closing the same number again.
            e.fd = file.release();
            close_reported(e.fd, path);
            e.fd_closed = true;
        } else {
            e.fd = file.release();
        }
    } else {
        void* block = nullptr;
        const message_code rc = qor_malloc(static_cast<std::uint32_t>(n), &block);
        if (rc != MESSAGE_SUCCESS) return with_modifier(rc, "imap_open");
        const message_code read_rc = read_block(file.get(), block, n, path);
        if (read_rc != MESSAGE_SUCCESS) {
            qor_free(block);
            return read_rc;
        }
        e.data = block;
        e.fd = file.release();
        // A writable block keeps its descriptor open, since imapclose writes the contents back
        // through it.
        if (!write) {
            close_reported(e.fd, path);
            e.fd_closed = true;
        }
    }
    e.size = static_cast<std::int32_t>(n);
    *slot = std::move(e);
    *data = slot->data;
    *size = slot->size;
    *fd = slot->fd;
    return MESSAGE_SUCCESS;
}

// Creates a file of exactly size zero bytes. O_EXCL makes an existing path fail, which is what
// allows undo to unlink the path without removing someone else's file. The entry's file_size and
// mtime stay unset, as a writable entry does not enter the cache.
message_code create_file(const char* path, int size, void** data, std::int32_t* size_out, int* fd) {
    Entry* slot = free_entry();
    if (slot == nullptr) return msg::kMapTableFull;
    if (size <= 0) return errno_to_message_va(EINVAL, 1, "%s", path);
    const int raw = ::open(path, O_CREAT | O_EXCL | O_RDWR, 0666);
    if (raw < 0) return errno_to_message_va(errno, 1, "%s", path);
    zarn::common::UniqueFd file(raw);
    // The file is ours alone until it is handed out: a failure takes it away again.
    auto undo = [&](message_code rc) {
        file.reset();
        ::unlink(path);
        return rc;
    };
    struct stat st {};
    // The message is built from errno before undo runs, because closing and unlinking may change
    // errno.
    if (::ftruncate(file.get(), size) != 0 || ::fstat(file.get(), &st) != 0)
        return undo(errno_to_message_va(errno, 1, "%s", path));
    Entry e;
    e.path = path;
    e.writable = true;
    e.requested = -1;
    e.mapped = g_map;
    e.size = size;
    if (g_map) {
        void* p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED,
                         file.get(), 0);
        if (p == MAP_FAILED) return undo(errno_to_message_va(errno, 1, "%s", path));
        e.data = p;
        e.fd = file.release();
        close_reported(e.fd, path);
        e.fd_closed = true;
    } else {
        void* block = nullptr;
        const message_code rc = qor_malloc(static_cast<std::uint32_t>(size), &block);
        if (rc != MESSAGE_SUCCESS) return undo(with_modifier(rc, "imap_create"));
        // The block must start as zeros like the extended file, since all of it is written back on
        // close.
        std::memset(block, 0, static_cast<std::size_t>(size));
        e.data = block;
        e.fd = file.release();
    }
    g_last_status = st;
    g_have_status = true;
    *slot = std::move(e);
    *data = slot->data;
    *size_out = slot->size;
    *fd = slot->fd;
    return MESSAGE_SUCCESS;
}

message_code close_file(void* data, int size, int fd) {
    std::size_t index = kEntries;
    for (std::size_t i = 0; i < kEntries; ++i) {
        // Cached entries are skipped, so closing the same address twice is answered with
        // kMapAddressUnknown. Free entries hold null, which is why a null address is refused after
        // the search.
        if (g_entries[i].data == data && !g_entries[i].cached) index = i;
    }
    if (data == nullptr || index == kEntries) return msg::kMapAddressUnknown;
    Entry& e = g_entries[index];
    if (size != e.size) return msg::kMapSizeMismatch;
    if (fd != e.fd) return msg::kMapChannelMismatch;

    message_code result = MESSAGE_SUCCESS;
    // The entry's own flag decides, not g_map, so mapmmap may be switched between an open and its
    // close.
    if (e.mapped) {
        if (::munmap(e.data, static_cast<std::size_t>(e.size)) != 0) result = os_code(errno, "imapclose()");
        if (!e.fd_closed) close_reported(e.fd, "imapclose()");
        e = Entry{};
        return result;
    }
    if (!e.writable) {
        // The flag, the total and the time must be set before trimming, which reads all three.
        // Trimming may free this very copy when it alone exceeds the limit, so e is not used
        // afterwards.
        e.cached = true;
        g_cached_total += static_cast<std::uint32_t>(e.size);
        getbtime(&e.cached_at);
        trim_cache(index);
        return MESSAGE_SUCCESS;
    }
    // Writes e.size bytes from the start of the file; after a short open the rest of the file
    // stays as it was. The block and entry are released even when writing fails, so the close
    // cannot be repeated.
    if (::lseek(e.fd, 0, SEEK_SET) != 0) {
        result = os_code(errno, "imapclose()");
    } else {
        const int err = zarn::common::write_all(
            e.fd, std::string_view(static_cast<const char*>(e.data), static_cast<std::size_t>(e.size)));
        if (err != 0) result = os_code(err, "imapclose()");
    }
    if (::close(e.fd) != 0) result = os_code(errno, "imapclose()");
    const message_code rc = qor_free(e.data);
    if (rc != MESSAGE_SUCCESS) qor_signal(with_modifier(rc, "imapclose"));
    e = Entry{};
    return result;
}

void clear_out(void** data, std::int32_t* size, int* fd) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (fd) *fd = -1;
}

} // namespace

// Matches just the start address of a block that is handed out; an address inside it, a cached
// copy or null gives nullopt.
std::optional<std::int32_t> zarn::user::detail::mapped_size(const void* data) noexcept {
    for (const Entry& e : g_entries) {
        if (e.data != nullptr && e.data == data && !e.cached) return e.size;
    }
    return std::nullopt;
}

// Affects later opens and creates; entries already handed out keep their kind.
extern "C" int mapmmap(uint16_t on) noexcept {
    g_map = on != 0;
    return g_map ? 1 : 0;
}

// Lowering the limit evicts at once, and a limit of 0 empties the cache unless a free fails.
extern "C" void mapcache(uint32_t limit) noexcept {
    g_limit = limit;
    trim_cache();
}

extern "C" message_code imapopen_short(const char* path, uint16_t write, void** data, int32_t* size, int* fd,
                                       int requested) noexcept {
    // Runs before the null checks, so a failed call leaves null, 0 and -1 in the outputs that were
    // given.
    clear_out(data, size, fd);
    if (path == nullptr || data == nullptr || size == nullptr || fd == nullptr)
        return errno_to_message_va(EINVAL, 1, "%s", "imapopen()");
    return zarn::user::detail::guarded(
        "imapopen()", [&] { return open_file(path, write != 0, data, size, fd, requested); });
}

extern "C" message_code imapopen(const char* path, uint16_t write, void** data, int32_t* size,
                                 int* fd) noexcept {
    // The -1 asks for the whole file, and so refuses anything that is not a regular file.
    return imapopen_short(path, write, data, size, fd, -1);
}

extern "C" message_code imapcreate(const char* path, int size, void** data, int32_t* size_out,
                                   int* fd) noexcept {
    clear_out(data, size_out, fd);
    if (path == nullptr || data == nullptr || size_out == nullptr || fd == nullptr)
        return errno_to_message_va(EINVAL, 1, "%s", "imapcreate()");
    return zarn::user::detail::guarded("imapcreate()",
                                       [&] { return create_file(path, size, data, size_out, fd); });
}

extern "C" message_code imapclose(void* data, int size, int fd) noexcept {
    return zarn::user::detail::guarded("imapclose()", [&] { return close_file(data, size, fd); });
}

extern "C" void MapGetYmds(ymds_time* out, int16_t utc) noexcept {
    if (out == nullptr) return;
    // Before any status has been recorded the result is a zeroed time.
    if (!g_have_status) {
        *out = ymds_time{};
        return;
    }
    YmdsFromTime_t(out, g_last_status.st_mtim.tv_sec, 0, utc);
}
