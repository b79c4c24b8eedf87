// Writing playlist files: the whole text is built in memory, then written to
// a temporary file that is renamed over the old one, or, where a rename
// cannot serve, written in place over the old bytes.
#include "playlist/PlaylistFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "playlist/Failure.h"
#include "playlist/detail/FileAttributes.h"
#include "playlist/detail/FileNames.h"
#include "playlist/detail/HugePages.h"
#include "playlist/detail/Os.h"
#include "playlist/detail/OverwriteRoom.h"
#include "playlist/detail/TemporaryFiles.h"

namespace tovrane {
namespace {

using detail::FolderOf;
using detail::FolderPrefix;
using detail::Unusable;

constexpr char kCr = '\r';
constexpr char kLf = '\n';

[[noreturn]] void ThrowCannotCreate(const std::string& fileName)
{
    throw Failure("Cannot create file " + fileName);
}

[[noreturn]] void ThrowWriteError()
{
    throw Failure("Stream write error");
}

struct FreeBytes {
    void operator()(char* bytes) const noexcept { std::free(bytes); }
};

// A large text lands in fresh memory, and faulting it in page by page costs
// about as much as copying the entries; huge pages spare most of that.
char* AllocateText(std::size_t size) noexcept
{
    if (size < detail::kHugePage)
        return static_cast<char*>(std::malloc(size == 0 ? 1 : size));
    const std::size_t rounded = detail::WholeHugePages(size);
    void* bytes = std::aligned_alloc(detail::kHugePage, rounded);
    if (bytes != nullptr)
        ::madvise(bytes, rounded, MADV_HUGEPAGE);  // a hint; failing it costs only speed
    return static_cast<char*>(bytes);
}

struct Text {
    std::unique_ptr<char, FreeBytes> bytes;
    std::size_t size = 0;
};

Text BuildText(const Playlist& playlist)
{
    const int count = playlist.Count();
    std::size_t size = 0;
    for (int i = 0; i < count; ++i)
        size += playlist.View(i).size() + 2;
    Text text{std::unique_ptr<char, FreeBytes>(AllocateText(size)), size};
    if (text.bytes == nullptr)
        ThrowWriteError();  // nothing could be written
    char* out = text.bytes.get();
    for (int i = 0; i < count; ++i) {
        const std::string_view entry = playlist.View(i);
        if (!entry.empty())
            std::memcpy(out, entry.data(), entry.size());
        out += entry.size();
        *out++ = kCr;
        *out++ = kLf;
    }
    return text;
}

// Follows symbolic links in the last component of `name`, so that a save
// gives the link's target the new content and leaves the link a link.
// Returns 0 or the errno.
int ResolveLinks(const std::string& name, std::string& path)
{
    path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return 0;
        std::string target(256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
            if (n < 0)
                return errno;
            if (static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        path = !target.empty() && target.front() == '/' ? target : FolderPrefix(path) + target;
    }
    return ELOOP;
}

// Gives a file a fresh name next to `path`, one that is unlikely to meet
// anything else there: `make` is tried on candidate names until it returns
// anything but EEXIST. Returns 0 with `temp` set, or the errno of the last
// try.
template <class Make>
int ClaimName(const std::string& path, std::string& temp, Make make)
{
    static unsigned serial = 0;
    constexpr std::size_t kAdded = detail::kTemporaryNameAdded;
    const std::string prefix = FolderPrefix(path);
    std::string base = path.substr(prefix.size());
    bool shortened = false;
    int error = EEXIST;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp = prefix + detail::TemporaryName(base, ++serial);
        error = make(temp.c_str());
        if (error == 0)
            return 0;
        if (error == ENAMETOOLONG && !shortened) {
            // A name near the limit leaves no room for the additions; cut so
            // that the temporary name is no longer than the target's own.
            base.resize(base.size() > kAdded ? base.size() - kAdded : 0);
            shortened = true;
            continue;
        }
        if (error != EEXIST)
            break;
    }
    temp.clear();
    return error;
}

// Links the unnamed file `fd` into the folder under a fresh name. Through
// /proc any user may do it; the direct way, for a system without /proc,
// takes a privilege.
int NameUnnamed(int fd, const std::string& path, std::string& temp)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ClaimName(path, temp, [&](const char* name) {
        int error = detail::LinkAt(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
        if (error == ENOENT)
            error = detail::LinkAt(fd, "", AT_FDCWD, name, AT_EMPTY_PATH);
        return error;
    });
}

// Closes the temporary file and removes its name, if it has one yet.
void Discard(int fd, const std::string& temp)
{
    detail::Close(fd);
    if (!temp.empty())
        ::unlink(temp.c_str());
}

// Syncing a folder makes its rename durable. A folder we may write but not
// read cannot be opened for it; the rename then stands as it is.
int SyncFolder(const std::string& path)
{
    int fd = -1;
    if (const int error = detail::Open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, fd);
        error != 0)
        return error == EACCES ? 0 : error;
    int error = detail::Fsync(fd);
    if (error == EINVAL)  // the file system has nothing to sync for folders
        error = 0;
    const int closeError = detail::Close(fd);
    return error != 0 ? error : closeError;
}

bool IsFull(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

enum class Replaced {
    yes,
    inPlace,  // nothing was touched; the text must be written in place
    named,    // nothing was touched; a named temporary file may still serve
};

// Writes `text` to a temporary file, flushes it and renames it over `path`.
//
// The temporary file is made unnamed where the file system offers that
// (`unnamed`), and is given a name only once its text is whole and flushed,
// for the rename: a save that is killed before then leaves nothing behind.
// Only a kill between the link and the rename leaves a named file.
//
// A replacement gets the old file's owner, mode bits and `attributes`, or
// the old file is left to be written in place.
Replaced Replace(const std::string& path, const struct stat* old, const detail::FileAttributes& attributes,
                 const Text& text, bool unnamed)
{
    std::string temp;  // empty while the file has no name
    int fd = -1;
    // Held until the rename is done: a clean-up by another save removes
    // only temporary files that no save holds.
    detail::TemporaryLock lock;
    // A new file gets the bits a plain create would give it (0666 less the
    // umask); a replaced one gets the old file's bits below.
    const mode_t mode = old != nullptr ? 0600 : 0666;
    if (unnamed) {
        const int error = detail::Open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode, fd);
        // EISDIR: a kernel older than unnamed files takes the flag for a
        // plain folder open.
        if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)
            return Replaced::named;
        if (error != 0)
            return Replaced::inPlace;
        // Failing, it leaves unlocked only the moment between link and rename.
        (void)lock.Hold(fd);
    } else {
        const int error = ClaimName(path, temp, [&](const char* name) {
            return detail::CreateLockedTemporary(name, mode, fd, lock);
        });
        if (error != 0)
            return Replaced::inPlace;
    }
    if (old != nullptr) {
        // Replacing a file we cannot give its owner back would hand it to us.
        struct stat fresh {};
        const bool sameOwner = ::fstat(fd, &fresh) == 0 && fresh.st_uid == old->st_uid && fresh.st_gid == old->st_gid;
        if ((!sameOwner && ::fchown(fd, old->st_uid, old->st_gid) != 0) || ::fchmod(fd, old->st_mode & 07777) != 0) {
            Discard(fd, temp);
            return Replaced::inPlace;
        }
        // A replacement without the old ACL would let in whom it kept out.
        if (detail::WriteAttributes(fd, attributes) != 0) {
            Discard(fd, temp);
            return Replaced::inPlace;
        }
    }
    int error = detail::WriteAll(fd, text.bytes.get(), text.size);
    if (error == 0)
        error = detail::Fsync(fd);
    if (error == 0 && temp.empty()) {
        error = NameUnnamed(fd, path, temp);
        // A full folder fails the save. Any other refusal (no /proc, and no
        // privilege for the direct way) leaves the named way, at the cost of
        // writing the text again.
        if (error != 0 && !IsFull(error)) {
            Discard(fd, temp);
            return Replaced::named;
        }
    }
    const int closeError = detail::Close(fd);
    if (error != 0 || closeError != 0) {
        if (!temp.empty())
            ::unlink(temp.c_str());
        ThrowWriteError();
    }
    if (detail::Rename(temp.c_str(), path.c_str()) != 0) {
        // A target that cannot be renamed over (a mount point of its own)
        // may still be written; whether it can, writing in place finds out.
        ::unlink(temp.c_str());
        return Replaced::inPlace;
    }
    if (SyncFolder(path) != 0)
        ThrowWriteError();
    return Replaced::yes;
}

// A file-size limit stops a write partway (with EFBIG, the signal being
// ignored); over it, the in-place write must not begin.
bool OverSizeLimit(std::size_t size)
{
    rlimit limit{};
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur;
}

// Writes `text` over the old bytes of `fd` from the start, then cuts the
// file to the text's length, then flushes it. Returns 0 or the errno.
//
// The space is reserved first, leaving the old bytes and length as they
// are, so that a full disk fails before any byte of the old file changes;
// where the reservation cannot promise that (no reservation, or a file
// system that copies what it overwrites), the free space must hold the
// whole text. Nothing is cut before the new bytes are in, so a failure of
// the write itself leaves the old file's length.
int Overwrite(int fd, const Text& text)
{
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular) {
        if (OverSizeLimit(text.size))
            return EFBIG;
        bool reserved = false;
        if (text.size > 0) {
            const int error = detail::Fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.size));
            if (error != 0 && error != EOPNOTSUPP && error != ENOSYS)
                return error;
            reserved = error == 0;
        }
        if (const int error = detail::CheckRoomToOverwrite(fd, text.size, reserved); error != 0)
            return error;
    }
    int error = detail::WriteAll(fd, text.bytes.get(), text.size);
    // A device or pipe has no length to cut.
    if (error == 0 && regular)
        error = detail::Truncate(fd, static_cast<off_t>(text.size));
    if (error == 0) {
        error = detail::Fsync(fd);
        if (error == EINVAL)  // a device or pipe: there is no disk copy to flush
            error = 0;
    }
    return error;
}

void WriteInPlace(const std::string& fileName, const std::string& path, const Text& text)
{
    int fd = -1;
    if (detail::Open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666, fd) != 0)
        ThrowCannotCreate(fileName);
    const int error = Overwrite(fd, text);
    const int closeError = detail::Close(fd);
    if (error != 0 || closeError != 0)
        ThrowWriteError();
}

}  // namespace

void SavePlaylist(const Playlist& playlist, const std::string& fileName)
{
    playlist.SaveToFile(fileName);
}

void Playlist::SaveToFile(const std::string& fileName) const
{
    std::string path;
    if (Unusable(fileName) || ResolveLinks(fileName, path) != 0)
        ThrowCannotCreate(fileName);

    // An existing file must be writable by us before anything replaces it:
    // a rename needs only the folder's permission and would replace a
    // read-only file. O_NONBLOCK keeps a pipe without a reader from hanging.
    struct stat old {};
    detail::FileAttributes attributes;
    bool exists = false;
    int probe = -1;
    if (const int error = detail::Open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0, probe);
        error == 0) {
        exists = true;
        if (::fstat(probe, &old) != 0)
            old.st_mode = 0;  // unknown kind: write in place
        attributes = detail::ReadAttributes(probe);
        detail::Close(probe);
    } else if (error != ENOENT) {
        ThrowCannotCreate(fileName);
    }
    // ENOENT: a new file, or a missing folder, which creating will find out.

    const Text text = BuildText(*this);

    // A device or other special file cannot be renamed over, and replacing
    // one of several hard links would split it from the others.
    const bool replaceable = !exists || (S_ISREG(old.st_mode) && old.st_nlink == 1);
    if (replaceable) {
        // A save killed after its temporary file got a name left that file
        // here; no running save holds it.
        detail::RemoveStaleTemporaries(FolderOf(path));
        Replaced replaced = Replace(path, exists ? &old : nullptr, attributes, text, true);
        if (replaced == Replaced::named)
            replaced = Replace(path, exists ? &old : nullptr, attributes, text, false);
        if (replaced == Replaced::yes)
            return;
    }
    // Writing in place keeps a full disk from harming the old file (see
    // Overwrite), but a process killed in the middle of the write, or a
    // machine that stops, can still leave a mix of new bytes and old ones:
    // only a rename replaces a file at once, and it cannot serve here.
    WriteInPlace(fileName, path, text);
}

}  // namespace tovrane
