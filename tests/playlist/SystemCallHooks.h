// Test doubles for the file layer's system calls (detail::Sys()), shared by
// the load and save tests: each hook can fail a numbered call the way a real
// file system does, and the counts show which calls were made.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <vector>

#include "playlist/detail/files/Os.h"

namespace tovrane::test {

// Replaces the file layer's system calls for one test. A hook sees the
// call's number (1 for the first of its kind) and returns 0 to pass the call
// on to the system, or an errno to fail it with. The counts show which way
// a save went and that every descriptor opened was closed.
struct HookState {
    using Hook = std::function<int(int call)>;
    using Read = std::function<ssize_t(int call, int fd, void* buffer, std::size_t size)>;
    using Write = std::function<ssize_t(int call, int fd, const void* data, std::size_t size)>;
    using Link = std::function<int(int call, const char* from, int flags)>;
    // Sees the file system's real answer and may change it, or returns an
    // errno to fail the call with.
    using StatFs = std::function<int(int call, struct statfs& info)>;
    using SetAttribute = std::function<int(int call, const char* name)>;
    using GetAttribute = std::function<int(int call, const char* name)>;  // a name of nullptr: the list
    // Sees the file's real status and may change it, or returns an errno.
    using Stat = std::function<int(int call, struct stat& info)>;
    // Fills the buffer itself and returns true, or leaves it to the kernel.
    using Random = std::function<bool(int call, void* buffer, std::size_t size)>;

    Hook unnamedOpen;  // an open of an unnamed file (O_TMPFILE)
    Read read;
    Write write;
    Hook fsync, close, rename, fallocate, ftruncate;
    Link linkat;
    StatFs fstatfs;
    SetAttribute fsetxattr, fremovexattr;
    GetAttribute fgetxattr;
    Stat fstat;
    Random getrandom;
    // Calls that name a file in a folder see its name.
    using Named = std::function<int(int call, const char* path)>;
    Named fstatat, readlinkat, unlinkat;
    Named open;  // every open, unnamed ones too (their path is the folder's)
    Hook fchown, fchmod, fcntlLock, ioctl, getdents;
    // Answers a quota command itself: 0 with `data` filled in, or an errno.
    using Quota = std::function<int(int call, int command, int id, void* data)>;
    Quota quotactlFd, quotactl;

    int unnamedOpens = 0, namedCreates = 0;  // temporary files made either way
    int reads = 0, writes = 0, fsyncs = 0, closes = 0, renames = 0, fallocates = 0, ftruncates = 0, linkats = 0;
    int fstatfss = 0, dups = 0, fsetxattrs = 0, fremovexattrs = 0, fgetxattrs = 0, fstats = 0, getrandoms = 0;
    int fstatats = 0, readlinkats = 0, unlinkats = 0, fchowns = 0, fchmods = 0, fcntlLocks = 0, ioctls = 0;
    int opens = 0, getdentss = 0;
    int quotactlFds = 0, quotactls = 0;
    int openFds = 0;  // opened and not yet closed
    std::vector<off_t> reserved;  // fallocate's (offset, length) pairs, in order
    std::vector<int> reserveModes;
};

class Hooks {
public:
    Hooks()
    {
        state = {};
        detail::SystemCalls hooks = detail::RealSystemCalls();
        hooks.openat = Open;
        hooks.read = Read;
        hooks.write = Write;
        hooks.fsync = [](int fd) { return Pass(state.fsync, ++state.fsyncs, [&] { return Real().fsync(fd); }); };
        hooks.close = Close;
        hooks.renameat = [](int fromFolder, const char* from, int toFolder, const char* to) {
            return Pass(state.rename, ++state.renames, [&] { return Real().renameat(fromFolder, from, toFolder, to); });
        };
        hooks.fallocate = [](int fd, int mode, off_t offset, off_t length) {
            state.reserveModes.push_back(mode);
            state.reserved.push_back(offset);
            state.reserved.push_back(length);
            return Pass(state.fallocate, ++state.fallocates,
                        [&] { return Real().fallocate(fd, mode, offset, length); });
        };
        hooks.ftruncate = [](int fd, off_t length) {
            return Pass(state.ftruncate, ++state.ftruncates, [&] { return Real().ftruncate(fd, length); });
        };
        hooks.linkat = [](int fromFolder, const char* from, int toFolder, const char* to, int flags) {
            ++state.linkats;
            if (state.linkat && Refuses(state.linkat(state.linkats, from, flags)))
                return -1;
            return Real().linkat(fromFolder, from, toFolder, to, flags);
        };
        hooks.fstatfs = [](int fd, struct statfs* info) {
            ++state.fstatfss;
            if (Real().fstatfs(fd, info) != 0)
                return -1;
            if (state.fstatfs && Refuses(state.fstatfs(state.fstatfss, *info)))
                return -1;
            return 0;
        };
        hooks.dup = [](int fd) {
            ++state.dups;
            const int copy = Real().dup(fd);
            state.openFds += copy >= 0;
            return copy;
        };
        hooks.fsetxattr = [](int fd, const char* name, const void* value, std::size_t size, int flags) {
            ++state.fsetxattrs;
            if (state.fsetxattr && Refuses(state.fsetxattr(state.fsetxattrs, name)))
                return -1;
            return Real().fsetxattr(fd, name, value, size, flags);
        };
        hooks.fremovexattr = [](int fd, const char* name) {
            ++state.fremovexattrs;
            if (state.fremovexattr && Refuses(state.fremovexattr(state.fremovexattrs, name)))
                return -1;
            return Real().fremovexattr(fd, name);
        };
        hooks.fgetxattr = [](int fd, const char* name, void* value, std::size_t size) -> ssize_t {
            if (state.fgetxattr && Refuses(state.fgetxattr(++state.fgetxattrs, name)))
                return -1;
            return Real().fgetxattr(fd, name, value, size);
        };
        hooks.flistxattr = [](int fd, char* names, std::size_t size) -> ssize_t {
            if (state.fgetxattr && Refuses(state.fgetxattr(++state.fgetxattrs, nullptr)))
                return -1;
            return Real().flistxattr(fd, names, size);
        };
        hooks.fstat = [](int fd, struct stat* info) {
            ++state.fstats;
            if (Real().fstat(fd, info) != 0)
                return -1;
            if (state.fstat && Refuses(state.fstat(state.fstats, *info)))
                return -1;
            return 0;
        };
        hooks.getrandom = [](void* buffer, std::size_t size, unsigned flags) -> ssize_t {
            if (state.getrandom && state.getrandom(++state.getrandoms, buffer, size))
                return static_cast<ssize_t>(size);
            return Real().getrandom(buffer, size, flags);
        };
        hooks.fstatat = [](int folder, const char* path, struct stat* info, int flags) {
            return PassNamed(state.fstatat, ++state.fstatats, path,
                             [&] { return Real().fstatat(folder, path, info, flags); });
        };
        hooks.readlinkat = [](int folder, const char* path, char* buffer, std::size_t size) -> ssize_t {
            ++state.readlinkats;
            if (state.readlinkat && Refuses(state.readlinkat(state.readlinkats, path)))
                return -1;
            return Real().readlinkat(folder, path, buffer, size);
        };
        hooks.unlinkat = [](int folder, const char* path, int flags) {
            return PassNamed(state.unlinkat, ++state.unlinkats, path, [&] { return Real().unlinkat(folder, path, flags); });
        };
        hooks.fchown = [](int fd, uid_t owner, gid_t group) {
            return Pass(state.fchown, ++state.fchowns, [&] { return Real().fchown(fd, owner, group); });
        };
        hooks.fchmod = [](int fd, mode_t mode) {
            return Pass(state.fchmod, ++state.fchmods, [&] { return Real().fchmod(fd, mode); });
        };
        hooks.fcntlLock = [](int fd, int command, struct flock* lock) {
            return Pass(state.fcntlLock, ++state.fcntlLocks, [&] { return Real().fcntlLock(fd, command, lock); });
        };
        hooks.ioctl = [](int fd, unsigned long request, void* argument) {
            return Pass(state.ioctl, ++state.ioctls, [&] { return Real().ioctl(fd, request, argument); });
        };
        hooks.quotactlFd = [](int fd, unsigned command, int id, void* data) {
            ++state.quotactlFds;
            if (state.quotactlFd)
                return Refuses(state.quotactlFd(state.quotactlFds, static_cast<int>(command), id, data)) ? -1 : 0;
            return Real().quotactlFd(fd, command, id, data);
        };
        hooks.quotactl = [](int command, const char* device, int id, char* data) {
            ++state.quotactls;
            if (state.quotactl)
                return Refuses(state.quotactl(state.quotactls, command, id, data)) ? -1 : 0;
            return Real().quotactl(command, device, id, data);
        };
        hooks.getdents64 = [](int fd, void* buffer, std::size_t size) -> ssize_t {
            ++state.getdentss;
            if (state.getdents && Refuses(state.getdents(state.getdentss)))
                return -1;
            return Real().getdents64(fd, buffer, size);
        };
        detail::Sys() = hooks;
    }
    ~Hooks()
    {
        detail::Sys() = detail::RealSystemCalls();
        state = {};
    }
    Hooks(const Hooks&) = delete;
    Hooks& operator=(const Hooks&) = delete;

    static inline HookState state;

    // Fails call number `which` (0: every call) with `error`.
    static HookState::Hook Fail(int which, int error)
    {
        return [which, error](int call) { return which == 0 || call == which ? error : 0; };
    }

private:
    static const detail::SystemCalls& Real() { return detail::RealSystemCalls(); }

    // A hook's answer: true, with errno set, where it fails the call.
    static bool Refuses(int error)
    {
        if (error == 0)
            return false;
        errno = error;
        return true;
    }

    template <class Call>
    static int Pass(const HookState::Hook& hook, int call, Call real)
    {
        if (hook && Refuses(hook(call)))
            return -1;
        return real();
    }
    template <class Call>
    static int PassNamed(const HookState::Named& hook, int call, const char* path, Call real)
    {
        if (hook && Refuses(hook(call, path)))
            return -1;
        return real();
    }
    static int Open(int folder, const char* path, int flags, mode_t mode)
    {
        ++state.opens;
        if (state.open && Refuses(state.open(state.opens, path)))
            return -1;
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            if (const int error = Pass(state.unnamedOpen, ++state.unnamedOpens, [] { return 0; }); error != 0)
                return -1;
        } else if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
            ++state.namedCreates;
        }
        const int fd = Real().openat(folder, path, flags, mode);
        state.openFds += fd >= 0;
        return fd;
    }
    static ssize_t Read(int fd, void* buffer, std::size_t size)
    {
        ++state.reads;
        return state.read ? state.read(state.reads, fd, buffer, size) : Real().read(fd, buffer, size);
    }
    static ssize_t Write(int fd, const void* data, std::size_t size)
    {
        ++state.writes;
        return state.write ? state.write(state.writes, fd, data, size) : Real().write(fd, data, size);
    }
    static int Close(int fd)
    {
        // The descriptor is released even when close reports a failure.
        --state.openFds;
        const int real = Real().close(fd);
        return Pass(state.close, ++state.closes, [&] { return real; });
    }
};

inline ssize_t RealWrite(int fd, const void* data, std::size_t size)
{
    return detail::RealSystemCalls().write(fd, data, size);
}

inline HookState::Read FailRead(int which, int error)
{
    return [which, error](int call, int fd, void* buffer, std::size_t size) -> ssize_t {
        if (call == which) {
            errno = error;
            return -1;
        }
        return detail::RealSystemCalls().read(fd, buffer, size);
    };
}

inline HookState::Write FailWrite(int which, int error)
{
    return [which, error](int call, int fd, const void* data, std::size_t size) -> ssize_t {
        if (call == which) {
            errno = error;
            return -1;
        }
        return RealWrite(fd, data, size);
    };
}

// The first write takes only `part` bytes; every later one fails with
// `error`: a disk that fills up in the middle of the text.
inline HookState::Write WritePartThenFail(std::size_t part, int error)
{
    return [part, error](int call, int fd, const void* data, std::size_t) -> ssize_t {
        if (call == 1)
            return RealWrite(fd, data, part);
        errno = error;
        return -1;
    };
}

}  // namespace tovrane::test
