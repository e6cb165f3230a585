// Named shared-memory segments. Mapping, unmapping and the check of use all
// run under one lock file in ZARN_FLOCKS, so that the attachment count a
// process decides on (new segment, last user) cannot change under it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include "detail/messages.hpp"
#include "qor_ipc.h"

namespace {

namespace msg = zarn::user::msg;

// Maps and unmaps System V segments and tells from the kernel's attachment count whether anyone
// else uses them. The extern "C" functions check arguments and turn exceptions into ENOMEM codes,
// while map and unmap do the work with an UnmapLock on the stack, so the lock covers the whole
// attach-and-count or detach-and-remove sequence. A segment with no other user is treated as new
// on mapping and is removed by its last unmap. lshmem_inuse is built on that pair: it maps, looks
// at is_new and unmaps again.
constexpr std::size_t kFlocksChars = 340;

// The lock file held for a scope. A lock that cannot be taken is reported
// and the work goes on without it, as two processes rarely meet here.
class UnmapLock {
public:
    // Failure to open the file ends the caller's operation with an error code, whereas failure to
    // lock it is only signalled and still gives MESSAGE_SUCCESS.
    message_code open() {
        const char* dir = std::getenv("ZARN_FLOCKS");
        if (dir == nullptr) {
            qor_signal_va(msg::kVariableNotDefined, 1, "ZARN_FLOCKS");
            return msg::kDetailsSignalled;
        }
        // The file name is joined on without a separator, so the variable's value must end in a
        // slash. At most 340 characters of it are used, which bounds the path at 355.
        const std::string path = std::string(dir).substr(0, kFlocksChars) + "qor_shmem_unmap";
        // Every process of the group must be able to open it read-write:
        // the one that creates it gives it its mode, whatever the umask.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0775);
        if (fd_ >= 0)
            ::fchmod(fd_, 0775);
        else if (errno == EEXIST)
            fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) return errno_to_message_va(errno, 1, "%s", path.c_str());
        // F_LOCK waits for the holder, and a signal can break that wait, so EINTR simply tries
        // again.
        while (::lockf(fd_, F_LOCK, 0) != 0) {
            if (errno == EINTR) continue;
            qor_signal(errno_to_message(errno));
            break;
        }
        return MESSAGE_SUCCESS;
    }
    // Runs on every return path of map and unmap, after their last shared memory call. A negative
    // fd_ means open() got no file and there is nothing to release.
    ~UnmapLock() {
        if (fd_ < 0) return;
        if (::lockf(fd_, F_ULOCK, 0) != 0) qor_signal(errno_to_message(errno));
        if (::close(fd_) != 0) qor_signal(errno_to_message(errno));
    }

private:
    int fd_ = -1;
};

// The outputs are written only after attach and stat have both succeeded, so on an error the
// caller's address, size and id keep their old values.
message_code map(uint32_t size, const char* name, bool writable, void** address, uint32_t* real_size,
                 int32_t* id, int16_t* is_new) {
    int32_t key = 0;
    message_code rc = qor_ftok(name, &key);
    if (rc != MESSAGE_SUCCESS) return rc;
    UnmapLock lock;
    rc = lock.open();
    if (rc != MESSAGE_SUCCESS) return rc;
    // Size 0 finds a segment of any size but cannot create one: without an existing segment shmget
    // fails with EINVAL, which lshmem_inuse relies on.
    const int shm = ::shmget(key, size, IPC_CREAT | 0660);
    if (shm < 0) return errno_to_message_va(errno, 1, "shmget %s (%d bytes)", name, static_cast<int>(size));
    void* p = ::shmat(shm, nullptr, writable ? 0 : SHM_RDONLY);
    if (p == reinterpret_cast<void*>(-1)) return errno_to_message_va(errno, 1, "qor_shmem_map(%s)", name);
    struct shmid_ds ds {};
    if (::shmctl(shm, IPC_STAT, &ds) != 0) {
        // The code is built before shmdt, which could overwrite errno.
        const message_code code = errno_to_message_va(errno, 1, "qor_shmem_map(%s)", name);
        ::shmdt(p);
        return code;
    }
    *address = p;
    *real_size = static_cast<uint32_t>(ds.shm_segsz);
    *id = shm;
    // The count already includes the attachment made above, so 1 means this process is alone and 2
    // or more means another user. A segment left over with no users therefore also counts as new.
    if (ds.shm_nattch >= 2) return MESSAGE_SUCCESS;
    *is_new = -1;
    // Clears stale contents of a leftover segment over its real size, which may exceed the size
    // asked for. A read-only mapping would fault on the write.
    if (writable) std::memset(p, 0, ds.shm_segsz);
    return MESSAGE_SUCCESS;
}

message_code unmap(void* address, int32_t id, uint8_t* removed) {
    UnmapLock lock;
    message_code rc = lock.open();
    if (rc != MESSAGE_SUCCESS) return rc;
    struct shmid_ds ds {};
    // The id is checked before detaching, so a bad id leaves the address mapped.
    if (::shmctl(id, IPC_STAT, &ds) != 0 || ::shmdt(address) != 0)
        return errno_to_message_va(errno, 1, "%s", "qor_shmem_unmap()");
    // The count must be read again after the detach. EINVAL here means the segment vanished with
    // that detach, as happens when it was already marked for removal, and is no error.
    if (::shmctl(id, IPC_STAT, &ds) != 0)
        return errno == EINVAL ? MESSAGE_SUCCESS : errno_to_message_va(errno, 1, "%s", "qor_shmem_unmap()");
    if (ds.shm_nattch != 0) return MESSAGE_SUCCESS;
    *removed = 1;
    if (::shmctl(id, IPC_RMID, nullptr) != 0 && errno != EINVAL)
        return errno_to_message_va(errno, 1, "%s", "qor_shmem_unmap()");
    return MESSAGE_SUCCESS;
}

} // namespace

extern "C" message_code qor_shmem_map(uint32_t size, const char* name, int16_t writable, void** address,
                                      uint32_t* real_size, int32_t* id, int16_t* is_new) noexcept {
    // Set before the argument check so that it is defined on errors too; map only ever changes it
    // to -1.
    if (is_new != nullptr) *is_new = 0;
    if (name == nullptr || address == nullptr || real_size == nullptr || id == nullptr || is_new == nullptr)
        return errno_to_message_va(EINVAL, 1, "%s", "qor_shmem_map()");
    try {
        return map(size, name, writable != 0, address, real_size, id, is_new);
    } catch (...) {
        return errno_to_message_va(ENOMEM, 1, "qor_shmem_map(%s)", name);
    }
}

// The size is not needed, since the segment is found by id alone. A null removed is pointed at a
// local so that unmap can store through it unconditionally.
extern "C" message_code qor_shmem_unmap_v(void* address, uint32_t, int32_t id, uint8_t* removed) noexcept {
    uint8_t ignored = 0;
    if (removed == nullptr) removed = &ignored;
    *removed = 0;
    try {
        return unmap(address, id, removed);
    } catch (...) {
        return errno_to_message_va(ENOMEM, 1, "%s", "qor_shmem_unmap()");
    }
}

extern "C" message_code qor_shmem_unmap(void* address, uint32_t size, int32_t id) noexcept {
    return qor_shmem_unmap_v(address, size, id, nullptr);
}

// Returns 1 only when another attachment exists; a missing segment and a failed check both give 0.
// With one other user the count is 2, is_new stays 0 and the result is 1. A leftover segment
// without users is removed by the unmap below, so the check also cleans up.
extern "C" int lshmem_inuse(const char* name, int16_t verbose) noexcept {
    if (name == nullptr) return 0;
    void* p = nullptr;
    uint32_t size = 0;
    int32_t id = -1;
    int16_t is_new = 0;
    const message_code rc = qor_shmem_map(0, name, 0, &p, &size, &id, &is_new);
    if (is_message_errno(rc, EINVAL)) return 0;
    if (rc != MESSAGE_SUCCESS) {
        if (verbose) std::printf("Problem checking shared memory '%s'\n", name);
        qor_signal(rc);
        return 0;
    }
    const int in_use = is_new ? 0 : 1;
    if (in_use && verbose)
        std::printf("ERROR: shared memory '%s' (ID=%d, size=%d) is still in use...\n", name,
                    static_cast<int>(id), static_cast<int>(size));
    const message_code un = qor_shmem_unmap(p, size, id);
    if (un != MESSAGE_SUCCESS) qor_signal(un);
    return in_use;
}
