// A thin layer over the POSIX file calls that loading and saving use.
//
// Error contract: nothing here throws. Every function returns 0 on success or
// the errno of the failure; EINTR is retried where retrying is safe, and
// WriteAll keeps writing after short writes. The raw calls go through a
// table (SystemCalls) so that tests can make them fail the way a real file
// system does (EINTR, short writes, ENOSPC, a failing fsync or close, a
// file system that offers no unnamed files or no space reservation, one
// that is nearly full or refuses an attribute, another writer's rename
// between two calls).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

struct flock;
struct stat;
struct statfs;

namespace tovrane::detail {

struct SystemCalls {
    int (*openat)(int folder, const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, std::size_t size);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*renameat)(int fromFolder, const char* from, int toFolder, const char* to);
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
    int (*ftruncate)(int fd, off_t length);
    int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
    int (*fstatfs)(int fd, struct statfs* info);
    int (*flock)(int fd, int operation);
    int (*dup)(int fd);
    ssize_t (*flistxattr)(int fd, char* names, std::size_t size);
    ssize_t (*fgetxattr)(int fd, const char* name, void* value, std::size_t size);
    int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size, int flags);
    int (*fremovexattr)(int fd, const char* name);
    int (*fstat)(int fd, struct stat* info);
    ssize_t (*getrandom)(void* buffer, std::size_t size, unsigned flags);
    int (*fstatat)(int folder, const char* path, struct stat* info, int flags);
    ssize_t (*readlinkat)(int folder, const char* path, char* buffer, std::size_t size);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    int (*unlinkat)(int folder, const char* path, int flags);
    // fcntl(2) for the commands that take a struct flock (F_OFD_SETLK...).
    int (*fcntlLock)(int fd, int command, struct flock* lock);
    int (*ioctl)(int fd, unsigned long request, void* argument);
    // quotactl_fd(2), and quotactl(2) on a device for a kernel without it.
    int (*quotactlFd)(int fd, unsigned command, int id, void* data);
    int (*quotactl)(int command, const char* device, int id, char* data);
    ssize_t (*getdents64)(int fd, void* buffer, std::size_t size);
};

// The table in use; starts out as the real system calls.
SystemCalls& Sys() noexcept;
// The real system calls, for a test double that wants to pass some through.
const SystemCalls& RealSystemCalls() noexcept;

// Returns 0 and sets `fd`, or the errno. A relative `path` starts from the
// folder open as `folder` (AT_FDCWD: the working folder).
int OpenAt(int folder, const char* path, int flags, mode_t mode, int& fd) noexcept;
// Reads up to `size` bytes; `got` is 0 only at the end of the file.
int ReadSome(int fd, char* buffer, std::size_t size, std::size_t& got) noexcept;
// Writes all `size` bytes, however many calls it takes. A write that makes
// no progress counts as a full disk (ENOSPC).
int WriteAll(int fd, const char* data, std::size_t size) noexcept;
int Fsync(int fd) noexcept;
// Closes `fd` in every case; never retried, because Linux releases the
// descriptor even when close reports EINTR.
int Close(int fd) noexcept;
int RenameAt(int fromFolder, const char* from, int toFolder, const char* to) noexcept;
// Reserves blocks for bytes [offset, offset + length) of `fd`.
int Fallocate(int fd, int mode, off_t offset, off_t length) noexcept;
int Truncate(int fd, off_t length) noexcept;
int LinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept;
// What the file system that holds `fd` is, and how much room it has left.
int StatFileSystem(int fd, struct statfs& info) noexcept;
// flock(2); a blocking lock is retried after a signal.
int Lock(int fd, int operation) noexcept;
// A second descriptor (close-on-exec) for the same open file.
int Duplicate(int fd, int& copy) noexcept;
// The names of the file's extended attributes, each ended by a NUL.
int ListAttributes(int fd, std::string& names);
// ENODATA when the file has no such attribute.
int GetAttribute(int fd, const char* name, std::string& value);
int SetAttribute(int fd, const char* name, const std::string& value) noexcept;
int RemoveAttribute(int fd, const char* name) noexcept;
int Stat(int fd, struct stat& info) noexcept;
// Fills `buffer` with bytes from the kernel's random source.
int Random(void* buffer, std::size_t size) noexcept;
// What `path` in the folder open as `folder` is (fstatat(2), `flags` as
// there: AT_SYMLINK_NOFOLLOW to look at a link itself).
int StatAt(int folder, const char* path, struct stat& info, int flags) noexcept;
// The text of the symbolic link `path` in the folder open as `folder`,
// whole however long it is.
int ReadLinkAt(int folder, const char* path, std::string& target);
int ChangeOwner(int fd, uid_t owner, gid_t group) noexcept;
int ChangeMode(int fd, mode_t mode) noexcept;
int UnlinkAt(int folder, const char* path, int flags) noexcept;
// fcntl(2) with a struct flock: F_OFD_SETLK, F_OFD_GETLK and their kin.
int LockRange(int fd, int command, struct flock& lock) noexcept;
int Ioctl(int fd, unsigned long request, void* argument) noexcept;
// A quota command (QCMD(Q_GETQUOTA, USRQUOTA)...) for the file system that
// holds `fd`; ENOSYS from a kernel older than quotactl_fd.
int QuotaControlFd(int fd, int command, int id, void* data) noexcept;
// The same, for the file system on the block device `device`.
int QuotaControl(int command, const char* device, int id, void* data) noexcept;
// The next names of the folder open as `fd`, as getdents64(2) packs them
// into `buffer`; `got` is 0 once all were read.
int ReadFolder(int fd, char* buffer, std::size_t size, std::size_t& got) noexcept;

}  // namespace tovrane::detail
