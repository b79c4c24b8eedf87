// The named temporary files that saves make next to their targets: their
// names, the lock each save holds on its own, and the removal of those that
// an interrupted save left behind.
//
// Error contract: nothing here throws. Functions that can fail return 0 or
// an errno; the clean-up never fails, it removes what it safely can.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "playlist/detail/files/File.h"

namespace tovrane::detail {

// A fresh temporary name for a file named `base`: "." + base + ".tovrane-"
// + 16 hexadecimal digits + ".tmp". The digits come from the kernel's random
// source, so that no one who shares the folder can make the name first.
// Returns 0 with `name` set, or the errno.
int TemporaryName(const std::string& base, std::string& name);
// What TemporaryName adds to `base`, at most.
inline constexpr std::size_t kTemporaryNameAdded = 1 + 9 + 16 + 4;
// Whether `name` (no folder) has the form TemporaryName gives.
bool IsTemporaryName(std::string_view name) noexcept;

// An flock held on a temporary file through a descriptor of its own, so
// that it lasts past the close of the one the text went through, until the
// rename is done and the lock goes with this object.
class TemporaryLock {
public:
    TemporaryLock() = default;
    ~TemporaryLock();
    TemporaryLock(const TemporaryLock&) = delete;
    TemporaryLock& operator=(const TemporaryLock&) = delete;

    // Locks the file open as `fd`. EWOULDBLOCK: a clean-up holds it and is
    // about to remove it. A file system without locks leaves the file
    // unlocked and returns 0: there no clean-up can lock it either.
    int Hold(int fd) noexcept;
    // Lets go of the lock, if one is held.
    void Release() noexcept;

private:
    int fd_ = -1;
};

// Whether `name` in the folder open as `folder` still names the file open
// as `fd`: a clean-up may have removed a name between its creation and its
// lock.
bool StillNamed(int fd, int folder, const std::string& name) noexcept;

// Makes a new file `name` (O_EXCL, never through a link) in the folder open
// as `folder`, open for writing as `file`, and locks it with `lock`. A
// clean-up that found the name first may lock the file, or remove it,
// before we do: the name then counts as taken (EEXIST), and the clean-up
// removes the file.
int CreateLockedTemporary(int folder, const char* name, mode_t mode, File& file, TemporaryLock& lock) noexcept;

// Removes from the folder open as `folder` every file with a temporary
// name that no running save holds: what a save that was killed left there.
// Symbolic links, files with other links, and anything but a plain file are
// left alone, and so is another user's file, unless the folder is the
// saver's: that one is looked at, never opened. In a folder others may add
// names to, only the first few names are looked at, and in one that is not
// the saver's only by the first save of the run there, so that no other
// user can slow a save down.
void RemoveStaleTemporaries(int folder);

}  // namespace tovrane::detail
