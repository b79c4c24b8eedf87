#include "playlist/detail/files/TemporaryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "playlist/detail/files/Os.h"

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

// The folder a clean-up looks through, as far as it decides what the
// clean-up may touch there.
struct Folder {
    int fd;
    bool ours;    // the saver owns the folder
    uid_t saver;  // whose saves these are
    // Others may add names here: the folder is not the saver's alone.
    bool shared;
};

// A shared folder (/tmp, a group's folder) can hold any number of another
// user's names, which the saver can neither remove nor tell from its own
// without a look at each. There a save looks at no more than this many
// names. A leftover of one's own beyond them stays: it is hidden, and harms
// no later save.
constexpr std::size_t kMostNamesShared = 32;

// In a folder that is not the saver's, another user's names are never the
// saver's to remove, and so are there again at every look: only the first
// save of a run into such a folder looks. What a killed save left belongs
// to an earlier run (or another process), so a later look in the same run
// would seldom find what the first did not.
//
// The folders not the saver's that this run has looked through, by device
// and inode; the oldest is forgotten once there are kFoldersRemembered.
constexpr std::size_t kFoldersRemembered = 16;
std::mutex lookedThroughLock;
std::vector<std::pair<dev_t, ino_t>> lookedThrough;

// Whether this run has yet to look through the folder `info` describes;
// from now on it has.
bool FirstLookThisRun(const struct stat& info)
{
    const std::pair<dev_t, ino_t> folder{info.st_dev, info.st_ino};
    const std::lock_guard<std::mutex> hold(lookedThroughLock);
    if (std::find(lookedThrough.begin(), lookedThrough.end(), folder) != lookedThrough.end())
        return false;
    try {
        if (lookedThrough.size() == kFoldersRemembered)
            lookedThrough.erase(lookedThrough.begin());
        lookedThrough.push_back(folder);
    } catch (const std::bad_alloc&) {
        // Without room to remember it, the folder is looked through again.
    }
    return true;
}

// Whether the clean-up may remove the file described by `info`: a plain file
// with one name, the saver's own, or anyone's in a folder the saver owns.
// Another user's file in a sticky folder is not the saver's to remove, and
// in any other folder it is its owner's next save that cleans it up.
bool Removable(const Folder& folder, const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_nlink == 1 && (info.st_uid == folder.saver || folder.ours);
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

// Removes `name` unless a running save holds it.
void RemoveIfStale(const Folder& folder, const std::string& name)
{
    File file;
    if (OpenToLock(folder.fd, name, file) != 0)
        return;
    const int fd = file.Descriptor();
    struct stat info {};
    // The name may have come to name another file since the look at it. A
    // running save holds its own file locked; a lock we get means none does.
    // The name is checked again under the lock, in case the file was renamed
    // into place and another took its name meanwhile.
    if (Stat(fd, info) == 0 && Removable(folder, info) &&
        Lock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, folder.fd, name))
        UnlinkAt(folder.fd, name.c_str(), 0);
}

// Whether the entry may name a stale temporary file: by its name and its
// type alone, before any look at the file itself.
bool MayBeStale(const dirent64& entry)
{
    return (entry.d_type == DT_REG || entry.d_type == DT_UNKNOWN) && IsTemporaryName(entry.d_name);
}

// The names in the folder that the clean-up may remove, as a look at each
// (never an open) finds them: among the first kMostNamesShared in a shared
// folder, among all in one that is the saver's alone.
std::vector<std::string> Candidates(const Folder& folder)
{
    std::vector<std::string> found;
    File listing;
    if (listing.OpenAt(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0) != 0)
        return found;
    std::size_t left = folder.shared ? kMostNamesShared : SIZE_MAX;
    alignas(dirent64) char buffer[4096];
    while (left > 0) {
        std::size_t got = 0;
        if (ReadFolder(listing.Descriptor(), buffer, sizeof buffer, got) != 0 || got == 0)
            break;
        for (std::size_t at = 0; at < got && left > 0; --left) {
            const auto& entry = *reinterpret_cast<const dirent64*>(buffer + at);
            at += entry.d_reclen;
            struct stat info {};
            if (MayBeStale(entry) && StatAt(folder.fd, entry.d_name, info, AT_SYMLINK_NOFOLLOW) == 0 &&
                Removable(folder, info))
                found.emplace_back(entry.d_name);
        }
    }
    return found;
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
    return Stat(fd, open) == 0 && StatAt(folder, name.c_str(), named, AT_SYMLINK_NOFOLLOW) == 0 &&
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
    UnlinkAt(folder, name, 0);
    return error;
}

void RemoveStaleTemporaries(int folder)
{
    struct stat info {};
    if (Stat(folder, info) != 0)
        return;
    const uid_t saver = ::geteuid();
    const bool ours = info.st_uid == saver;
    const Folder looked{folder, ours, saver, !ours || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0};
    if (!ours && !FirstLookThisRun(info))
        return;
    // Listed first, removed after: removing names while the listing goes on
    // may make it skip others.
    for (const std::string& name : Candidates(looked))
        RemoveIfStale(looked, name);
}

}  // namespace tovrane::detail
