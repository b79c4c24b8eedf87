// Locks between this program's own saves and loads of one plain file: an
// in-place save holds an exclusive lock from before its first byte to its
// end, a load a shared one while it reads. They are advisory locks of the
// open file description (F_OFD_SETLK), so they bind only programs that ask
// for them, and two saves in one process exclude each other as two in two
// processes do; the last close of the descriptor releases the lock.
//
// Error contract: nothing here throws. LockWholeFile returns 0 or an errno.
#pragma once

#include <chrono>

namespace tovrane::detail {

// How long a save or load waits for another's lock before it gives up.
inline constexpr std::chrono::milliseconds kLockWait{2000};

enum class LockKind {
    Shared,     // F_RDLCK: many readers, no writer
    Exclusive,  // F_WRLCK: one writer, nobody else
};

// Locks the whole of the file open as `fd` (open for reading for a shared
// lock, for writing for an exclusive one), waiting up to kLockWait for a
// lock that another open file holds. Returns 0 once it holds the lock, and
// also where no lock is to be had: `fd` is not a plain file (a pipe or a
// device takes no lock), or its file system does not lock (some FUSE and
// network mounts). EAGAIN: another still held a conflicting lock when the
// wait ended. Any other errno is the lock's own failure.
int LockWholeFile(int fd, LockKind kind) noexcept;

}  // namespace tovrane::detail
