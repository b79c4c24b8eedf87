// Writing playlist files: the text is written, entry by entry through a
// small buffer, to a temporary file that is renamed over the old one, or,
// where a rename cannot serve, in place over the old bytes.
#include "playlist/PlaylistFile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "playlist/Failure.h"
#include "playlist/detail/FileAttributes.h"
#include "playlist/detail/FileNames.h"
#include "playlist/detail/File.h"
#include "playlist/detail/LineRules.h"
#include "playlist/detail/Os.h"
#include "playlist/detail/OverwriteRoom.h"
#include "playlist/detail/TemporaryFiles.h"

namespace tovrane {
namespace {

using detail::FolderOf;
using detail::FolderPrefix;
using detail::kCr;
using detail::kLf;
using detail::NeedsLeadingLine;
using detail::Unusable;

[[noreturn]] void ThrowCannotCreate(const std::string& fileName)
{
    throw Failure("Cannot create file " + fileName);
}

[[noreturn]] void ThrowWriteError()
{
    throw Failure("Stream write error");
}

// The file's text, written out entry by entry rather than built whole: a
// copy the size of the file would cost as much memory as the playlist, and
// filling it, fresh, most of a save's time. Its length is known before any
// byte is written, for the in-place path's reservation and size limit.
class Text {
public:
    explicit Text(const Playlist& playlist) : playlist_(playlist), count_(playlist.Count())
    {
        leadingLine_ = count_ > 0 && NeedsLeadingLine(playlist.View(0));
        size_ = leadingLine_ ? 2 : 0;
        for (int i = 0; i < count_; ++i)
            size_ += playlist.View(i).size() + 2;
        buffered_ = std::min(size_, kBufferSize);
        if (buffered_ != 0) {
            buffer_.reset(static_cast<char*>(std::malloc(buffered_)));
            if (buffer_ == nullptr)
                ThrowWriteError();  // nothing could be written
        }
    }

    std::size_t Size() const noexcept { return size_; }

    // Writes the whole text to `fd` from its current offset. Returns 0 or
    // the errno of the write that failed. Can be called again for another
    // file.
    int WriteTo(int fd) const
    {
        char* const begin = buffer_.get();
        char* const end = begin + buffered_;
        char* out = begin;
        const auto put = [&](const char* bytes, std::size_t size) {
            while (size > 0) {
                if (out == end) {
                    if (const int error = detail::WriteAll(fd, begin, buffered_); error != 0)
                        return error;
                    out = begin;
                }
                const std::size_t n = std::min(size, static_cast<std::size_t>(end - out));
                std::memcpy(out, bytes, n);
                out += n;
                bytes += n;
                size -= n;
            }
            return 0;
        };
        static constexpr char kLineEnd[] = {kCr, kLf};
        if (leadingLine_) {
            if (const int error = put(kLineEnd, 2); error != 0)
                return error;
        }
        for (int i = 0; i < count_; ++i) {
            const std::string_view entry = playlist_.View(i);
            if (static_cast<std::size_t>(end - out) >= entry.size() + 2) {
                // The common case, kept short: the line fits as it is.
                if (!entry.empty())
                    std::memcpy(out, entry.data(), entry.size());
                out += entry.size();
                *out++ = kCr;
                *out++ = kLf;
                continue;
            }
            if (const int error = put(entry.data(), entry.size()); error != 0)
                return error;
            if (const int error = put(kLineEnd, 2); error != 0)
                return error;
        }
        return detail::WriteAll(fd, begin, static_cast<std::size_t>(out - begin));
    }

private:
    struct FreeBytes {
        void operator()(char* bytes) const noexcept { std::free(bytes); }
    };
    // Whole pages, so that every write but the last covers whole pages of
    // the file.
    static constexpr std::size_t kBufferSize = 256 * 1024;

    const Playlist& playlist_;
    const int count_;
    bool leadingLine_ = false;
    std::size_t size_ = 0;
    std::size_t buffered_ = 0;                 // the buffer's length
    std::unique_ptr<char, FreeBytes> buffer_;  // scratch space for WriteTo
};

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

// Syncing a folder makes its rename durable. A folder we may write but not
// read cannot be opened for it; the rename then stands as it is.
int SyncFolder(const std::string& path)
{
    detail::File folder;
    if (const int error = folder.Open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); error != 0)
        return error == EACCES ? 0 : error;
    int error = detail::Fsync(folder.Descriptor());
    if (error == EINVAL)  // the file system has nothing to sync for folders
        error = 0;
    const int closeError = folder.Close();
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
    // Held until the rename is done, and until a failed save's name is
    // gone: a clean-up by another save removes only temporary files that no
    // save holds.
    detail::TemporaryLock lock;
    detail::File file;  // unnamed until it is linked, and removed unless renamed
    // A new file gets the bits a plain create would give it (0666 less the
    // umask); a replaced one gets the old file's bits below.
    const mode_t mode = old != nullptr ? 0600 : 0666;
    if (unnamed) {
        const int error = file.Open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        // EISDIR: a kernel older than unnamed files takes the flag for a
        // plain folder open.
        if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)
            return Replaced::named;
        if (error != 0)
            return Replaced::inPlace;
        // Failing, it leaves unlocked only the moment between link and rename.
        (void)lock.Hold(file.Descriptor());
    } else {
        std::string temp;
        const int error = ClaimName(path, temp, [&](const char* name) {
            return detail::CreateLockedTemporary(name, mode, file, lock);
        });
        if (error != 0)
            return Replaced::inPlace;
        file.SetName(std::move(temp));
    }
    const int fd = file.Descriptor();
    if (old != nullptr) {
        // Replacing a file we cannot give its owner back would hand it to us.
        struct stat fresh {};
        const bool sameOwner = ::fstat(fd, &fresh) == 0 && fresh.st_uid == old->st_uid && fresh.st_gid == old->st_gid;
        if ((!sameOwner && ::fchown(fd, old->st_uid, old->st_gid) != 0) || ::fchmod(fd, old->st_mode & 07777) != 0)
            return Replaced::inPlace;
        // A replacement without the old ACL would let in whom it kept out.
        if (detail::WriteAttributes(fd, attributes) != 0)
            return Replaced::inPlace;
    }
    int error = text.WriteTo(fd);
    if (error == 0)
        error = detail::Fsync(fd);
    if (error == 0 && !file.Named()) {
        std::string temp;
        error = NameUnnamed(fd, path, temp);
        // A full folder fails the save. Any other refusal (no /proc, and no
        // privilege for the direct way) leaves the named way, at the cost of
        // writing the text again.
        if (error != 0 && !IsFull(error))
            return Replaced::named;
        file.SetName(std::move(temp));  // stays empty where the link failed
    }
    const int closeError = file.Close();
    if (error != 0 || closeError != 0)
        ThrowWriteError();
    // A target that cannot be renamed over (a mount point of its own) may
    // still be written; whether it can, writing in place finds out.
    if (detail::Rename(file.Name().c_str(), path.c_str()) != 0)
        return Replaced::inPlace;
    file.KeepName();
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
        if (OverSizeLimit(text.Size()))
            return EFBIG;
        bool reserved = false;
        if (text.Size() > 0) {
            const int error = detail::Fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.Size()));
            if (error != 0 && error != EOPNOTSUPP && error != ENOSYS)
                return error;
            reserved = error == 0;
        }
        if (const int error = detail::CheckRoomToOverwrite(fd, text.Size(), reserved); error != 0)
            return error;
    }
    int error = text.WriteTo(fd);
    // A device or pipe has no length to cut.
    if (error == 0 && regular)
        error = detail::Truncate(fd, static_cast<off_t>(text.Size()));
    if (error == 0) {
        error = detail::Fsync(fd);
        if (error == EINVAL)  // a device or pipe: there is no disk copy to flush
            error = 0;
    }
    return error;
}

void WriteInPlace(const std::string& fileName, const std::string& path, const Text& text)
{
    detail::File file;
    if (file.Open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666) != 0)
        ThrowCannotCreate(fileName);
    const int error = Overwrite(file.Descriptor(), text);
    const int closeError = file.Close();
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
    {
        detail::File probe;
        if (const int error = probe.Open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0); error == 0) {
            exists = true;
            if (::fstat(probe.Descriptor(), &old) != 0)
                old.st_mode = 0;  // unknown kind: write in place
            attributes = detail::ReadAttributes(probe.Descriptor());
        } else if (error != ENOENT) {
            ThrowCannotCreate(fileName);
        }
    }
    // ENOENT: a new file, or a missing folder, which creating will find out.

    const Text text(*this);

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
