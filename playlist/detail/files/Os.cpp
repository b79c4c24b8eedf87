/*
 * Turns the -1 and errno of POSIX calls into a returned errno, with 0 for success. Each wrapper
 * calls through `current`, a changeable copy of the table `kReal`, whose entries forward to the
 * system. Calls that can simply be repeated run inside RetryingEintr, while WriteAll and Random
 * loop by themselves because they must go on from where a partial call stopped. Lists and values
 * of unknown length go through ReadSized. Callers must take the result from the return value, as
 * errno is not reset on success.
 */
#include "playlist/detail/files/Os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/quota.h>
#include <sys/syscall.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace tovrane::detail {
namespace {

// openat is declared with variable arguments, so its own address would not fit the table's pointer
// type; the same holds for fcntl and ioctl below.
int RealOpenat(int folder, const char* path, int flags, mode_t mode)
{
    return ::openat(folder, path, flags, mode);
}

ssize_t RealRead(int fd, void* buffer, std::size_t size)
{
    return ::read(fd, buffer, size);
}

ssize_t RealWrite(int fd, const void* data, std::size_t size)
{
    return ::write(fd, data, size);
}

int RealFsync(int fd)
{
    return ::fsync(fd);
}

int RealClose(int fd)
{
    return ::close(fd);
}

int RealRenameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    return ::renameat(fromFolder, from, toFolder, to);
}

int RealFallocate(int fd, int mode, off_t offset, off_t length)
{
    return ::fallocate(fd, mode, offset, length);
}

int RealFtruncate(int fd, off_t length)
{
    return ::ftruncate(fd, length);
}

int RealLinkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    return ::linkat(fromFolder, from, toFolder, to, flags);
}

int RealFstatfs(int fd, struct statfs* info)
{
    return ::fstatfs(fd, info);
}

int RealFlock(int fd, int operation)
{
    return ::flock(fd, operation);
}

// Takes the lowest free descriptor from 0 up and sets close-on-exec in the same step, so no
// program started in between can inherit the copy; plain dup would leave the flag off.
int RealDup(int fd)
{
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

ssize_t RealFlistxattr(int fd, char* names, std::size_t size)
{
    return ::flistxattr(fd, names, size);
}

ssize_t RealFgetxattr(int fd, const char* name, void* value, std::size_t size)
{
    return ::fgetxattr(fd, name, value, size);
}

int RealFsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags)
{
    return ::fsetxattr(fd, name, value, size, flags);
}

int RealFremovexattr(int fd, const char* name)
{
    return ::fremovexattr(fd, name);
}

int RealFstat(int fd, struct stat* info)
{
    return ::fstat(fd, info);
}

ssize_t RealGetrandom(void* buffer, std::size_t size, unsigned flags)
{
    return ::getrandom(buffer, size, flags);
}

int RealFstatat(int folder, const char* path, struct stat* info, int flags)
{
    return ::fstatat(folder, path, info, flags);
}

ssize_t RealReadlinkat(int folder, const char* path, char* buffer, std::size_t size)
{
    return ::readlinkat(folder, path, buffer, size);
}

int RealFchown(int fd, uid_t owner, gid_t group)
{
    return ::fchown(fd, owner, group);
}

int RealFchmod(int fd, mode_t mode)
{
    return ::fchmod(fd, mode);
}

int RealUnlinkat(int folder, const char* path, int flags)
{
    return ::unlinkat(folder, path, flags);
}

int RealFcntlLock(int fd, int command, struct flock* lock)
{
    return ::fcntl(fd, command, lock);
}

int RealIoctl(int fd, unsigned long request, void* argument)
{
    return ::ioctl(fd, request, argument);
}

// Goes by system call number, so it needs no library wrapper. Where the headers lack the number,
// it answers ENOSYS, just as a kernel without the call does, and callers have a single case to
// handle.
int RealQuotactlFd(int fd, unsigned command, int id, void* data)
{
#ifdef SYS_quotactl_fd
    return static_cast<int>(::syscall(SYS_quotactl_fd, fd, command, id, data));
#else
    errno = ENOSYS;
    return -1;
#endif
}

int RealQuotactl(int command, const char* device, int id, char* data)
{
    return ::quotactl(command, device, id, data);
}

ssize_t RealGetdents64(int fd, void* buffer, std::size_t size)
{
    return ::getdents64(fd, buffer, size);
}

// Filled by position, so the order must be that of the members of SystemCalls. Entries of the same
// type, such as fsync, close and dup, could be swapped without the compiler noticing.
constexpr SystemCalls kReal{RealOpenat,       RealRead,      RealWrite,     RealFsync,      RealClose,
                            RealRenameat,     RealFallocate, RealFtruncate, RealLinkat,     RealFstatfs,
                            RealFlock,        RealDup,       RealFlistxattr, RealFgetxattr, RealFsetxattr,
                            RealFremovexattr, RealFstat,     RealGetrandom, RealFstatat,   RealReadlinkat,
                            RealFchown,       RealFchmod,    RealUnlinkat,  RealFcntlLock,  RealIoctl,
                            RealQuotactlFd,   RealQuotactl,  RealGetdents64};

// The wrappers look up their entry here at each call, so an entry changed through Sys() takes
// effect from the next call on.
SystemCalls current = kReal;

// Runs `call` (0 on success, -1 with errno set) again while a signal
// interrupts it; returns 0 or the errno.
template <class Call>
int RetryingEintr(Call call) noexcept
{
    for (;;) {
        // Only 0 counts as success. Calls that answer with a descriptor, a byte count or another
        // value are therefore wrapped in lambdas that map them to 0 or -1. The whole lambda runs
        // again after EINTR, so it must be fit to repeat.
        if (call() == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// Reads a list or value whose size is known only by asking: asks for the
// size, then reads, and asks again if it grew in between (ERANGE).
template <class Call>
int ReadSized(std::string& into, Call call)
{
    // The bound keeps a value that grows between every pair of calls from holding the caller
    // forever; after eight tries the answer is ERANGE.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return errno;
        into.resize(static_cast<std::size_t>(size));
        // Must return here: a second call with size 0 would only ask for the size again, not read
        // anything.
        if (size == 0)
            return 0;
        const ssize_t got = call(into.data(), into.size());
        if (got >= 0) {
            // The value may have shrunk since the size was asked: with 40 bytes announced and 25
            // read, the string is cut to 25 so that no filler remains at its end.
            into.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE)
            return errno;
    }
    return ERANGE;
}

}  // namespace

SystemCalls& Sys() noexcept
{
    return current;
}

const SystemCalls& RealSystemCalls() noexcept
{
    return kReal;
}

// `fd` is overwritten on each try, so after a failure it holds the call's negative answer and not
// an earlier descriptor.
int OpenAt(int folder, const char* path, int flags, mode_t mode, int& fd) noexcept
{
    return RetryingEintr([&] {
        fd = current.openat(folder, path, flags, mode);
        return fd >= 0 ? 0 : -1;
    });
}

// `got` is set on success alone; after an error it keeps whatever the caller had in it.
int ReadSome(int fd, char* buffer, std::size_t size, std::size_t& got) noexcept
{
    return RetryingEintr([&] {
        const ssize_t n = current.read(fd, buffer, size);
        if (n < 0)
            return -1;
        got = static_cast<std::size_t>(n);
        return 0;
    });
}

// With 100 bytes to write and a first call that takes 60, `data` moves on by 60 and the next call
// offers the remaining 40. A size of 0 makes no call and succeeds. After an error, part of the
// data may already be in the file.
int WriteAll(int fd, const char* data, std::size_t size) noexcept
{
    while (size > 0) {
        const ssize_t n = current.write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Without this exit, a call that keeps writing nothing would make the loop run forever.
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int Fsync(int fd) noexcept
{
    return RetryingEintr([&] { return current.fsync(fd); });
}

// After EINTR the number may already belong to a file that another thread has just opened, and a
// second close would hit that one. The interruption is thus reported as success.
int Close(int fd) noexcept
{
    if (current.close(fd) == 0 || errno == EINTR)
        return 0;
    return errno;
}

int RenameAt(int fromFolder, const char* from, int toFolder, const char* to) noexcept
{
    return RetryingEintr([&] { return current.renameat(fromFolder, from, toFolder, to); });
}

int Fallocate(int fd, int mode, off_t offset, off_t length) noexcept
{
    return RetryingEintr([&] { return current.fallocate(fd, mode, offset, length); });
}

int Truncate(int fd, off_t length) noexcept
{
    return RetryingEintr([&] { return current.ftruncate(fd, length); });
}

int LinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept
{
    return RetryingEintr([&] { return current.linkat(fromFolder, from, toFolder, to, flags); });
}

int StatFileSystem(int fd, struct statfs& info) noexcept
{
    return RetryingEintr([&] { return current.fstatfs(fd, &info); });
}

// Only EINTR is retried: a non-blocking request that meets another's lock returns EWOULDBLOCK at
// once.
int Lock(int fd, int operation) noexcept
{
    return RetryingEintr([&] { return current.flock(fd, operation); });
}

int Duplicate(int fd, int& copy) noexcept
{
    return RetryingEintr([&] {
        copy = current.dup(fd);
        return copy >= 0 ? 0 : -1;
    });
}

int ListAttributes(int fd, std::string& names)
{
    return ReadSized(names, [&](char* buffer, std::size_t size) { return current.flistxattr(fd, buffer, size); });
}

// The length comes from the call and not from a terminator, so binary values with NUL bytes, such
// as an ACL, arrive whole.
int GetAttribute(int fd, const char* name, std::string& value)
{
    return ReadSized(value,
                     [&](char* buffer, std::size_t size) { return current.fgetxattr(fd, name, buffer, size); });
}

// Flags of 0 create the attribute or replace its value, whichever applies.
int SetAttribute(int fd, const char* name, const std::string& value) noexcept
{
    return RetryingEintr([&] { return current.fsetxattr(fd, name, value.data(), value.size(), 0); });
}

int RemoveAttribute(int fd, const char* name) noexcept
{
    return RetryingEintr([&] { return current.fremovexattr(fd, name); });
}

int Stat(int fd, struct stat& info) noexcept
{
    return RetryingEintr([&] { return current.fstat(fd, &info); });
}

// The kernel may deliver fewer bytes than asked, so the loop moves on by `n` until the buffer is
// full. With flags of 0 the call waits until the random source is initialised. After an error the
// buffer may be partly filled.
int Random(void* buffer, std::size_t size) noexcept
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = current.getrandom(bytes, size, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int StatAt(int folder, const char* path, struct stat& info, int flags) noexcept
{
    return RetryingEintr([&] { return current.fstatat(folder, path, &info, flags); });
}

int ReadLinkAt(int folder, const char* path, std::string& target)
{
    std::string text(256, '\0');
    for (;;) {
        ssize_t n = 0;
        if (const int error = RetryingEintr([&] {
                n = current.readlinkat(folder, path, text.data(), text.size());
                return n < 0 ? -1 : 0;
            });
            error != 0)
            return error;
        // readlinkat cuts a long text without an error, so a full buffer may hold only a part. A
        // text of exactly 256 bytes fills the first buffer and is read again with 512, where 256 <
        // 512 proves it whole. `target` changes only then.
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            target = std::move(text);
            return 0;
        }
        text.resize(text.size() * 2);
    }
}

int ChangeOwner(int fd, uid_t owner, gid_t group) noexcept
{
    return RetryingEintr([&] { return current.fchown(fd, owner, group); });
}

int ChangeMode(int fd, mode_t mode) noexcept
{
    return RetryingEintr([&] { return current.fchmod(fd, mode); });
}

int UnlinkAt(int folder, const char* path, int flags) noexcept
{
    return RetryingEintr([&] { return current.unlinkat(folder, path, flags); });
}

// A lock held by another comes back as EAGAIN or EACCES without a retry; LockWholeFile does the
// waiting.
int LockRange(int fd, int command, struct flock& lock) noexcept
{
    return RetryingEintr([&] { return current.fcntlLock(fd, command, &lock) == -1 ? -1 : 0; });
}

// Some requests answer with a positive number on success, so only -1 counts as failure. That
// number is not passed on; results must come through `argument`.
int Ioctl(int fd, unsigned long request, void* argument) noexcept
{
    return RetryingEintr([&] { return current.ioctl(fd, request, argument) == -1 ? -1 : 0; });
}

int QuotaControlFd(int fd, int command, int id, void* data) noexcept
{
    return RetryingEintr(
        [&] { return current.quotactlFd(fd, static_cast<unsigned>(command), id, data) == -1 ? -1 : 0; });
}

int QuotaControl(int command, const char* device, int id, void* data) noexcept
{
    return RetryingEintr(
        [&] { return current.quotactl(command, device, id, static_cast<char*>(data)) == -1 ? -1 : 0; });
}

// Each call goes on from the descriptor's position, so repeated calls walk the folder. `got`
// counts bytes, not names, and stays unchanged on failure.
int ReadFolder(int fd, char* buffer, std::size_t size, std::size_t& got) noexcept
{
    return RetryingEintr([&] {
        const ssize_t n = current.getdents64(fd, buffer, size);
        if (n < 0)
            return -1;
        got = static_cast<std::size_t>(n);
        return 0;
    });
}

}  // namespace tovrane::detail
