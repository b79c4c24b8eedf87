#include "playlist/detail/files/FileLock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "playlist/detail/files/Os.h"

namespace tovrane::detail {
namespace {

// The answers of a file system that keeps no such locks: the call is not
// there (ENOSYS), not for this file system (EINVAL, EOPNOTSUPP), or the
// lock manager it needs is not running (ENOLCK, as on an NFS mount
// without one).
bool Unsupported(int error)
{
    return error == EINVAL || error == EOPNOTSUPP || error == ENOLCK || error == ENOSYS;
}

// Another open file holds a lock in the way; POSIX allows either answer.
bool HeldByAnother(int error)
{
    return error == EAGAIN || error == EACCES;
}

// The first pause between tries, doubled up to the longest: a save that
// holds the lock usually ends within a few milliseconds.
constexpr std::chrono::milliseconds kFirstPause{1};
constexpr std::chrono::milliseconds kLongestPause{32};

}  // namespace

int LockWholeFile(int fd, LockKind kind) noexcept
{
    struct stat info {};
    if (Stat(fd, info) != 0 || !S_ISREG(info.st_mode))
        return 0;  // of unknown kind, or a pipe or device: nothing to lock
    struct flock lock {};
    lock.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however far the file grows
    lock.l_pid = 0;  // as F_OFD_SETLK requires

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + kLockWait;
    std::chrono::milliseconds pause = kFirstPause;
    for (;;) {
        const int error = LockRange(fd, F_OFD_SETLK, lock);
        if (error == 0 || Unsupported(error))
            return 0;
        if (!HeldByAnother(error))
            return error;
        // A blocking lock (F_OFD_SETLKW) would wait without end, and only a
        // signal could cut it short: tries with pauses keep to the time.
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return EAGAIN;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPause);
    }
}

}  // namespace tovrane::detail
