// Files written whole or not at all: the new content goes to a temporary
// file in the target's directory, which commit() flushes to disk and renames
// over the target, then flushes the directory so that the rename itself
// survives a power loss. A reader never sees half a file, and a write that
// fails (or an object destroyed before commit) leaves the target as it was
// and no temporary file behind.
//
//   zarn::common::FileReplacement out(path);  // throws std::system_error
//   out.write(text);
//   out.commit();                             // now `path` holds `text`
//
// The temporary file is named ".<name>.<host>.<pid>.XXXXXX" after its owner
// (the host name and the process id that will rename or remove it), so that
// what a killed process left behind can be told from what a live one is
// still writing: the first replacement in a directory removes the leftovers
// there whose owner has ended.
//
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "zarn/common/unique_fd.hpp"

namespace zarn::common {

// What commit() does when the target exists by then.
enum class Existing {
    replace, // renamed over it
    keep,    // refused with EEXIST; the target is left alone
};

// How the path is taken.
enum class Entry {
    follow,  // a link has the file it names replaced; a FIFO or a device is written in place
    replace, // what the path names (a link, a FIFO) is replaced by the new file, never written through
};

// A written and flushed temporary file still to be renamed over its target
// (FileReplacement::prepare, install).
struct PreparedFile {
    std::string temporary;
    std::string target;
    Existing existing = Existing::replace;
};

// One new content for one path. A path that is a symbolic link has the
// file it names replaced, the link stays. A path that exists and is no
// regular file (a FIFO, a device) is written in place instead, since it
// cannot be replaced. The new file gets the permissions, the owner and the
// group of the file it replaces (an owner or group this process may not
// give is told to the note handler, and the file stays this process's), or
// 0666 less the umask. Every step throws std::system_error whose text says
// what failed ("cannot write <file>: <reason>"), its code the errno.
class FileReplacement {
public:
    // owner: the process named in the temporary file's name, 0 for this
    // one; another process (a parent that renames what its child wrote)
    // must outlive the file or remove it. Entry::replace, for a path in a
    // directory others can write to, never writes through a planted link.
    explicit FileReplacement(const std::string& path, pid_t owner = 0, Entry entry = Entry::follow);
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    // Uncommitted: removes the temporary file.
    ~FileReplacement();

    void write(std::string_view bytes);
    // The permissions commit() gives the file instead (setup files, which
    // may hold passwords, are not for everyone).
    void set_mode(mode_t mode) noexcept { mode_ = mode; }
    // Sets the permissions, flushes the file to disk, closes it, renames it
    // over the target and flushes the directory (closes it alone when
    // written in place).
    void commit(Existing existing = Existing::replace);
    // Everything commit() does but the rename: the caller installs the
    // result (install) or removes its temporary file. Written in place, the
    // file is closed and the result names no temporary file.
    PreparedFile prepare(Existing existing = Existing::replace);

    bool in_place() const noexcept { return in_place_; }
    // The file being written: the temporary file, or the path in place.
    const std::string& file() const noexcept { return file_; }
    // Its descriptor, for writers that seek or read back; -1 once closed.
    int descriptor() const noexcept { return fd_.get(); }

private:
    void finish();
    void keep_owner();

    std::string target_; // the path renamed over: the path, or the file its link names
    std::string file_;
    UniqueFd fd_;
    mode_t mode_ = 0;
    bool replaces_ = false; // the target exists: its owner and group are kept
    uid_t owner_ = 0;
    gid_t group_ = 0;
    bool in_place_ = false;
    bool done_ = false; // committed, or handed over by prepare()
};

// FileReplacement(path), write(bytes), commit().
void replace_file(const std::string& path, std::string_view bytes);

// Where a replacement tells what it did short of failing: an owner or
// group of the replaced file that it could not keep ("cannot keep the owner
// and group 1000:1000 of <target> (they are now 0:0): <reason>"). The
// program that keeps a log sets it once; until then nothing is told. It is
// called on the thread that replaces, and must not throw.
using NoteHandler = void (*)(const std::string& note);
void set_note_handler(NoteHandler handler) noexcept;

// Renames a prepared file over its target and flushes the directory; a
// prepared file that names no temporary file has nothing to do. Throws
// std::system_error; the temporary file is left to the caller.
void install(const PreparedFile& file);

// Flushes the directory that holds path (after a rename or an unlink in it).
// A directory that cannot be opened for reading, or a file system that
// cannot flush directories, is passed over; other failures throw.
void sync_directory_of(const std::string& path);

// Removes from dir the temporary files of this naming, of this host, whose
// owner process has ended; with `owner` given, those of that owner instead
// (a parent cleaning up after a child that died while writing for it).
// Returns how many were removed; a directory that cannot be read counts 0.
std::size_t remove_stale_temporaries(const std::string& dir);
std::size_t remove_temporaries_of(const std::string& dir, pid_t owner);

// The directory part of a path ("." for a bare name, "/" for "/x").
std::string directory_of(const std::string& path);

// The permissions a new file gets: 0666 less the process umask.
mode_t default_file_mode() noexcept;

} // namespace zarn::common
