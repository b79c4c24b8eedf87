#include "playlist/detail/TemporaryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "playlist/detail/Os.h"

namespace tovrane::detail {
namespace {

constexpr std::string_view kMark = ".tovrane-";
constexpr std::string_view kEnd = ".tmp";
// The digits of a name: 16 random ones; from 9 on for the names that older
// versions made of the process id, a serial and the time.
constexpr std::size_t kFewestDigits = 1 + 4 + 4, kMostDigits = 16;

bool IsLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens `name` without following a link or waiting on a pipe, for reading
// or, where the file lets us only write it, for writing: a lock takes
// either.
int OpenToLock(int folder, const std::string& name, File& file)
{
    constexpr int kFlags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    int error = file.OpenAt(folder, name.c_str(), O_RDONLY | kFlags, 0);
    if (error == EACCES)
        error = file.OpenAt(folder, name.c_str(), O_WRONLY | kFlags, 0);
    return error;
}

void RemoveIfStale(int folder, const std::string& name)
{
    File file;
    if (OpenToLock(folder, name, file) != 0)
        return;
    const int fd = file.Descriptor();
    struct stat info {};
    // A running save holds its own file locked; a lock we get means none
    // does. The name is checked again under the lock, in case the file was
    // renamed into place and another took its name meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
        Lock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, folder, name))
        ::unlinkat(folder, name.c_str(), 0);
}

}  // namespace

int TemporaryName(const std::string& base, std::string& name)
{
    std::uint64_t random = 0;
    if (const int error = Random(&random, sizeof random); error != 0)
        return error;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
    name = "." + base + std::string(kMark) + digits + std::string(kEnd);
    return 0;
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

bool StillNamed(int fd, int folder, const std::string& name) noexcept
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(open, named);
}

int CreateLockedTemporary(int folder, const char* name, mode_t mode, File& file, TemporaryLock& lock) noexcept
{
    if (const int error = file.OpenAt(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        error != 0)
        return error;
    const int error = lock.Hold(file.Descriptor());
    if (error == 0 && StillNamed(file.Descriptor(), folder, name))
        return 0;
    lock.Release();
    file.Close();
    if (error == EWOULDBLOCK || error == 0)
        return EEXIST;
    ::unlinkat(folder, name, 0);
    return error;
}

void RemoveStaleTemporaries(int folder)
{
    std::vector<std::string> found;
    // A descriptor of its own: closedir closes the one it reads.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    if (DIR* dir = ::fdopendir(listing)) {
        while (const dirent* entry = ::readdir(dir)) {
            if (IsTemporaryName(entry->d_name))
                found.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    } else {
        ::close(listing);
    }
    for (const std::string& name : found)
        RemoveIfStale(folder, name);
}

}  // namespace tovrane::detail
