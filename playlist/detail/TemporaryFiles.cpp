#include "playlist/detail/TemporaryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "playlist/detail/Os.h"

namespace tovrane::detail {
namespace {

constexpr std::string_view kMark = ".tovrane-";
constexpr std::string_view kEnd = ".tmp";
// The digits of a name: the process id (1 to 8), a serial and the time (4
// each).
constexpr std::size_t kFewestDigits = 1 + 4 + 4, kMostDigits = 8 + 4 + 4;

bool IsLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens `path` without following a link or waiting on a pipe, for reading
// or, where the file lets us only write it, for writing: a lock takes
// either.
int OpenToLock(const std::string& path, File& file)
{
    constexpr int kFlags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    int error = file.Open(path.c_str(), O_RDONLY | kFlags, 0);
    if (error == EACCES)
        error = file.Open(path.c_str(), O_WRONLY | kFlags, 0);
    return error;
}

void RemoveIfStale(const std::string& path)
{
    File file;
    if (OpenToLock(path, file) != 0)
        return;
    const int fd = file.Descriptor();
    struct stat info {};
    // A running save holds its own file locked; a lock we get means none
    // does. The name is checked again under the lock, in case the file was
    // renamed into place and another took its name meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
        Lock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, path))
        ::unlink(path.c_str());
}

}  // namespace

std::string TemporaryName(const std::string& base, unsigned serial)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%x%04x%04x", static_cast<unsigned>(::getpid()) & 0xffffffffu,
                  serial & 0xffffu, static_cast<unsigned>(std::time(nullptr)) & 0xffffu);
    return "." + base + std::string(kMark) + digits + std::string(kEnd);
}

bool IsTemporaryName(std::string_view name) noexcept
{
    if (name.size() < 1 + kMark.size() + kFewestDigits + kEnd.size() || name.front() != '.' ||
        name.substr(name.size() - kEnd.size()) != kEnd)
        return false;
    name.remove_suffix(kEnd.size());
    const std::size_t mark = name.rfind(kMark);
    if (mark == std::string_view::npos || mark == 0)  // the leading dot is not the mark's
        return false;
    const std::string_view digits = name.substr(mark + kMark.size());
    if (digits.size() < kFewestDigits || digits.size() > kMostDigits)
        return false;
    for (const char c : digits) {
        if (!IsLowerHex(c))
            return false;
    }
    return true;
}

TemporaryLock::~TemporaryLock()
{
    Release();
}

int TemporaryLock::Hold(int fd) noexcept
{
    Release();
    int copy = -1;
    if (const int error = Duplicate(fd, copy); error != 0)
        return error;
    const int error = Lock(copy, LOCK_EX | LOCK_NB);
    if (error == EWOULDBLOCK) {
        Close(copy);
        return error;
    }
    // ENOLCK, EINVAL, EOPNOTSUPP: no locks here, and so no clean-up either.
    fd_ = copy;
    return 0;
}

void TemporaryLock::Release() noexcept
{
    if (fd_ >= 0)
        Close(fd_);
    fd_ = -1;
}

bool StillNamed(int fd, const std::string& name) noexcept
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(name.c_str(), &named) == 0 && SameFile(open, named);
}

int CreateLockedTemporary(const char* name, mode_t mode, File& file, TemporaryLock& lock) noexcept
{
    if (const int error = file.Open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode); error != 0)
        return error;
    const int error = lock.Hold(file.Descriptor());
    if (error == 0 && StillNamed(file.Descriptor(), name))
        return 0;
    lock.Release();
    file.Close();
    if (error == EWOULDBLOCK || error == 0)
        return EEXIST;
    ::unlink(name);
    return error;
}

void RemoveStaleTemporaries(const std::string& folder)
{
    std::vector<std::string> found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (IsTemporaryName(entry->d_name))
                found.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    const std::string prefix = folder == "/" ? folder : folder + "/";
    for (const std::string& name : found)
        RemoveIfStale(prefix + name);
}

}  // namespace tovrane::detail
