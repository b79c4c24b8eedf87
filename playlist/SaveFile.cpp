// Writing playlist files. WritePlaylistFile, at the end, is the whole
// save from top to bottom: it decides the path (where the name leads, and
// whether a new file can take the old one's place there), writes the text,
// entry by entry through a small buffer, to a temporary file beside the old
// one or, where a rename cannot serve, over the old bytes, makes it durable,
// and reports a failure as the Failure the user sees.
#include "playlist/PlaylistFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "playlist/Failure.h"
#include "playlist/Progress.h"
#include "playlist/detail/files/FileAttributes.h"
#include "playlist/detail/files/FileNames.h"
#include "playlist/detail/files/File.h"
#include "playlist/detail/files/FileLock.h"
#include "playlist/detail/files/LineRules.h"
#include "playlist/detail/files/Os.h"
#include "playlist/detail/files/OverwriteRoom.h"
#include "playlist/detail/files/TemporaryFiles.h"
#include "playlist/detail/files/WritePlaylistFile.h"

namespace tovrane {
namespace {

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
//
// With a Progress, the save runs on a thread of its own while the window
// waits: the entries are read only under the Progress's lock, which is let
// go around each write (a write can block for as long as a pipe's reader
// or a stalled mount likes), and once it is taken again a Cancel that came
// meanwhile ends the save before another entry is read.
class Text {
public:
    Text(const Playlist& playlist, Progress* progress) : playlist_(playlist), progress_(progress)
    {
        const auto hold = Hold();
        count_ = playlist.Count();
        if (progress_ != nullptr)
            progress_->Start(static_cast<std::uint64_t>(count_));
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

    // From here on the save runs to its end (a plain file's first old byte
    // is about to change, or the new file is about to take its place).
    // Throws Cancelled where a Cancel came first.
    void Commit() const
    {
        if (progress_ != nullptr)
            progress_->Commit();
    }

    // Writes the whole text to `fd` from its current offset. Returns 0 or
    // the errno of the write that failed; throws Cancelled where the window
    // cancelled between two writes. Can be called again for another file.
    int WriteTo(int fd) const
    {
        auto hold = Hold();
        char* const begin = buffer_.get();
        char* const end = begin + buffered_;
        char* out = begin;
        int i = 0;
        const auto put = [&](const char* bytes, std::size_t size) {
            while (size > 0) {
                if (out == end) {
                    if (const int error = Write(hold, fd, begin, buffered_, i); error != 0)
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
        for (; i < count_; ++i) {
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
        return Write(hold, fd, begin, static_cast<std::size_t>(out - begin), count_);
    }

private:
    struct FreeBytes {
        void operator()(char* bytes) const noexcept { std::free(bytes); }
    };
    // Whole pages, so that every write but the last covers whole pages of
    // the file.
    static constexpr std::size_t kBufferSize = 256 * 1024;

    // The entries' lock, held from here on; none without a Progress. A
    // Cancel may have come before it was taken.
    std::unique_lock<std::mutex> Hold() const
    {
        if (progress_ == nullptr)
            return {};
        std::unique_lock<std::mutex> hold(progress_->EntriesLock());
        progress_->ThrowIfCancelled();
        return hold;
    }

    // Writes the buffered bytes, the entries before `written` being whole
    // in the file once they are out.
    int Write(std::unique_lock<std::mutex>& hold, int fd, const char* bytes, std::size_t size, int written) const
    {
        if (progress_ == nullptr)
            return detail::WriteAll(fd, bytes, size);
        hold.unlock();
        const int error = detail::WriteAll(fd, bytes, size);
        hold.lock();
        if (error == 0)
            progress_->Advance(static_cast<std::uint64_t>(written));
        progress_->ThrowIfCancelled();
        return error;
    }

    const Playlist& playlist_;
    Progress* const progress_;
    int count_ = 0;
    bool leadingLine_ = false;
    std::size_t size_ = 0;
    std::size_t buffered_ = 0;                 // the buffer's length
    std::unique_ptr<char, FreeBytes> buffer_;  // scratch space for WriteTo
};

bool IsFull(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// ------------------------------------------------------ deciding the path

// As many links as the kernel follows in one name.
constexpr int kMostLinks = 40;
// How often a save looks at a name whose file loses it every time.
constexpr int kLooks = 4;
// Fresh names tried for a temporary file: only chance could take them all,
// never a co-user who makes names first, since the names are random.
constexpr int kNameTries = 256;

// What a name holds, where it holds a file: its status (zero where it
// could not be read, of no kind: the file is then written in place), and
// its ACL and user. attributes, none where they could not be read.
struct Existing {
    struct stat status {};
    std::optional<detail::FileAttributes> attributes;
};

// Where a save goes: a name that is not a symbolic link, in a folder held
// open, and what the name holds. Every later step works from the folder's
// descriptor, so that a path as long as the kernel takes still leaves room
// for a temporary name beside it, and a link put on the path meanwhile
// leads nowhere: the rename replaces the name itself, whatever it holds.
struct Target {
    detail::File folder;
    bool folderReadable = false;  // so that it can be flushed
    std::string name;
    std::optional<Existing> old;  // none: a new file

    int Folder() const noexcept { return folder.Descriptor(); }
};

// Whether a new file may take the old one's place. A device or other
// special file cannot be renamed over; replacing one of several hard links
// would split it from the others; and a replacement without the ACL or
// user. attributes that could not be read might let in whom the old file
// kept out.
bool Replaceable(const Target& target) noexcept
{
    if (!target.old)
        return true;
    const struct stat& status = target.old->status;
    return S_ISREG(status.st_mode) && status.st_nlink <= 1 && target.old->attributes.has_value();
}

// Whether the folder takes new names but lets none be renamed or removed
// (chattr +a): a temporary file there could neither be renamed over the
// old one nor removed again. A folder open only as a path, or a file
// system that keeps no such flags, says nothing.
bool AppendOnly(int folder) noexcept
{
    int flags = 0;
    return detail::Ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// Follows `fileName` to the folder, and the name in it, that an open of the
// name for writing would reach, or is refused where that open would be.
// The kernel opens every folder on the way, following the links there by
// its own rules, and judges each link at the end of the name before its
// text is read here: so fs.protected_symlinks (a link in a sticky folder
// that everyone may write is followed only by its owner or the folder's)
// holds for a save as for any open, also for a link to a file not there
// yet. The folder is opened as "folder/.", so that a link to it is a part
// of the path on the way, which the kernel follows for anyone, and not the
// last part, which it judges: as for the whole name in any open. Returns 0
// or the errno.
int FindTarget(const std::string& fileName, Target& target)
{
    std::string name = fileName;
    detail::File from;  // the folder of the last link, where a relative one starts
    for (int links = 0; links <= kMostLinks; ++links) {
        const int start = from.Descriptor() >= 0 ? from.Descriptor() : AT_FDCWD;
        const std::string prefix = FolderPrefix(name);
        // No longer than the name: its last part has a byte at least.
        const std::string folderName = prefix + ".";
        detail::File folder;
        bool readable = true;
        int error = folder.OpenAt(start, folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (error == EACCES) {  // a folder we may work in but not read
            readable = false;
            error = folder.OpenAt(start, folderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        }
        if (error != 0)
            return error;
        std::string leaf = name.substr(prefix.size());
        if (leaf.empty())  // "folder/"
            return EISDIR;
        struct stat info {};
        error = detail::StatAt(folder.Descriptor(), leaf.c_str(), info, AT_SYMLINK_NOFOLLOW);
        if (error != 0 && error != ENOENT)  // ENOENT: a new file
            return error;
        if (error == ENOENT || !S_ISLNK(info.st_mode)) {
            target.folder = std::move(folder);
            target.folderReadable = readable;
            target.name = std::move(leaf);
            return 0;
        }
        // ENOENT says only that the link leads to no file yet.
        detail::File followed;
        error = followed.OpenAt(folder.Descriptor(), leaf.c_str(), O_PATH | O_CLOEXEC, 0);
        if (error != 0 && error != ENOENT)
            return error;
        if (error = detail::ReadLinkAt(folder.Descriptor(), leaf.c_str(), name); error != 0)
            return error;
        from = std::move(folder);
    }
    return ELOOP;
}

// Looks at what the target's name holds. An existing file must be writable
// by us before anything replaces it: a rename needs only the folder's
// permission and would replace a read-only file. O_NONBLOCK keeps a pipe
// without a reader from hanging. A file that has lost its name by the time
// it is open (another writer renamed a new file over it) is no longer what
// the name holds, and has no other names either: the name is looked at
// again. Returns 0 or the errno.
int LookAtTheName(Target& target)
{
    for (int look = 0; look < kLooks; ++look) {
        detail::File probe;
        const int error = probe.OpenAt(target.Folder(), target.name.c_str(),
                                       O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (error == ENOENT) {  // a new file
            target.old.reset();
            return 0;
        }
        if (error != 0)
            return error;
        Existing& old = target.old.emplace();
        if (detail::Stat(probe.Descriptor(), old.status) != 0)
            old.status = {};  // of unknown kind: written in place
        if (detail::FileAttributes attributes; detail::ReadAttributes(probe.Descriptor(), attributes) == 0)
            old.attributes = std::move(attributes);
        if (old.status.st_nlink != 0)
            break;
    }
    return 0;
}

// ------------------------------------------------------- the replacement

// Gives a file a fresh name beside the target: `make` is tried on fresh
// names until it returns anything but EEXIST. Returns 0 with `name` set, or
// the errno of the last try.
template <class Make>
int ClaimName(const Target& target, std::string& name, Make make)
{
    constexpr std::size_t kAdded = detail::kTemporaryNameAdded;
    std::string base = target.name;
    bool shortened = false;
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        if (error = detail::TemporaryName(base, name); error != 0)
            break;
        error = make(name.c_str());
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
    name.clear();
    return error;
}

// The new file that is to take the target's place, beside it. It is made
// unnamed where the file system offers that, and is given a name only once
// its text is whole and flushed, for the rename: a save that is killed
// before then leaves nothing behind. Only a kill between the link and the
// rename leaves a named file, which the next save's clean-up removes.
// Removed unless renamed. Every function returns 0 or the errno.
class Temporary {
public:
    int Make(const Target& target)
    {
        const int error = file_.OpenAt(target.Folder(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, Mode(target));
        // EISDIR: a kernel older than unnamed files takes the flag for a
        // plain folder open.
        if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)
            return MakeNamed(target);
        if (error == 0)
            (void)lock_.Hold(file_.Descriptor());  // failing, it leaves unlocked only the moment between link and rename
        return error;
    }

    // A named file in place of the one made so far, if any.
    int MakeNamed(const Target& target)
    {
        Remove();
        std::string name;
        const int error = ClaimName(target, name, [&](const char* candidate) {
            return detail::CreateLockedTemporary(target.Folder(), candidate, Mode(target), file_, lock_);
        });
        if (error == 0)
            file_.SetName(target.Folder(), std::move(name));
        return error;
    }

    // The old file's owner. A replacement we could not give its owner back
    // would be ours. Given before the text: a change of owner clears the
    // set-user-ID and set-group-ID bits, and the new file has none yet.
    int GiveOwner(const Target& target)
    {
        if (!target.old)
            return 0;
        const struct stat& old = target.old->status;
        struct stat fresh {};
        if (detail::Stat(file_.Descriptor(), fresh) == 0 && fresh.st_uid == old.st_uid && fresh.st_gid == old.st_gid)
            return 0;
        return detail::ChangeOwner(file_.Descriptor(), old.st_uid, old.st_gid);
    }

    // The old file's mode bits and attributes; one without the old ACL
    // would let in whom it kept out. Given after the last write: the kernel
    // clears the set-user-ID and set-group-ID bits on a write by a process
    // without the privilege to keep them, such as the file's own owner.
    // Nothing that is already so is asked for, so that a file system that
    // refuses the calls (some FUSE mounts) still takes a replacement.
    int GiveModeAndAttributes(const Target& target)
    {
        if (!target.old)
            return 0;
        const int fd = file_.Descriptor();
        const mode_t mode = target.old->status.st_mode & 07777;
        struct stat fresh {};
        if (detail::Stat(fd, fresh) != 0 || (fresh.st_mode & 07777) != mode) {
            if (const int error = detail::ChangeMode(fd, mode); error != 0)
                return error;
        }
        // Replaceable let only a file whose attributes were read come here;
        // value() would throw, not write attributes of no file, if it did not.
        return detail::WriteAttributes(fd, target.old->attributes.value());
    }

    // The whole text.
    int Write(const Text& text) { return text.WriteTo(file_.Descriptor()); }

    int Flush() { return detail::Fsync(file_.Descriptor()); }

    // Links an unnamed file into the folder under a fresh name. Through
    // /proc any user may do it; the direct way, for a system without /proc,
    // takes a privilege.
    int Name(const Target& target)
    {
        if (file_.Named())
            return 0;
        const int fd = file_.Descriptor();
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        std::string name;
        const int error = ClaimName(target, name, [&](const char* candidate) {
            int error = detail::LinkAt(AT_FDCWD, self.c_str(), target.Folder(), candidate, AT_SYMLINK_FOLLOW);
            if (error == ENOENT)
                error = detail::LinkAt(fd, "", target.Folder(), candidate, AT_EMPTY_PATH);
            return error;
        });
        if (error == 0)
            file_.SetName(target.Folder(), std::move(name));
        return error;
    }

    int Close() noexcept { return file_.Close(); }

    int RenameOver(const Target& target)
    {
        const int error = detail::RenameAt(target.Folder(), file_.Name().c_str(), target.Folder(), target.name.c_str());
        if (error == 0)
            file_.KeepName();
        return error;
    }

    void Remove() noexcept
    {
        file_.Reset();
        lock_.Release();
    }

private:
    // A new file gets the bits a plain create would give it (0666 less the
    // umask); a replacement gets the old file's bits once it is written.
    static mode_t Mode(const Target& target) { return target.old ? 0600 : 0666; }

    // Held until the rename is done, and until a failed save's name is
    // gone: a clean-up by another save removes only temporary files that no
    // save holds.
    detail::TemporaryLock lock_;
    detail::File file_;
};

// ---------------------------------------------------- writing in place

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
// system that copies what it overwrites), the free space and the quotas we
// can see must hold the whole text. Nothing is cut before the new bytes are
// in, so a failure of the write itself leaves the old file's length. But a
// quota we cannot see, a process killed in the middle of the write, or a
// machine that stops, can still leave a mix of new bytes and old ones: only
// a rename replaces a file at once.
int Overwrite(int fd, const Text& text)
{
    struct stat info {};
    const bool regular = detail::Stat(fd, info) == 0 && S_ISREG(info.st_mode);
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
        // The first old byte changes next. A pipe or device keeps no old
        // bytes, so a save to one stays cancellable to its end.
        text.Commit();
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

// ------------------------------------------------------ the save's steps

enum class Way {
    Replace,  // a new file takes the old one's place
    InPlace,  // the old file takes the text over its old bytes
};

// Whether a new file can take the old one's place, with that file made for
// Way::Replace. In place, besides where Replaceable says no: where the
// folder takes no new file (no permission, or no inode left; writing in
// place checks the room first), or lets no name be renamed or removed
// (append-only: a new name is then made by the in-place open itself), and
// where the new file cannot be given the old one's owner.
Way ChooseWay(const std::string& fileName, const Target& target, Temporary& temporary)
{
    if (!Replaceable(target) || AppendOnly(target.Folder()))
        return Way::InPlace;
    // A save killed after its temporary file got a name left that file
    // here; no running save holds it.
    detail::RemoveStaleTemporaries(target.Folder());
    if (const int error = temporary.Make(target); error != 0) {
        const bool noNewFile = error == EACCES || error == EPERM || IsFull(error);
        if (target.old && noNewFile)
            return Way::InPlace;
        ThrowCannotCreate(fileName);
    }
    if (temporary.GiveOwner(target) != 0) {
        temporary.Remove();
        return Way::InPlace;
    }
    return Way::Replace;
}

// Writes the whole text to the temporary file, gives it the old file's
// mode bits and attributes, flushes it and names it, ready for the rename.
// Where the mode bits or attributes cannot be given, the way is in place,
// the temporary file removed.
Way WriteReplacement(const Target& target, const Text& text, Temporary& temporary)
{
    int error = temporary.Write(text);
    if (error == 0 && temporary.GiveModeAndAttributes(target) != 0) {
        temporary.Remove();
        return Way::InPlace;
    }
    if (error == 0)
        error = temporary.Flush();
    if (error == 0) {
        error = temporary.Name(target);
        // A full folder fails the save. Any other refusal (no /proc, and no
        // privilege for the direct way) leaves the named way, at the cost of
        // writing the text again.
        if (error != 0 && !IsFull(error)) {
            error = temporary.MakeNamed(target);
            if (error == 0)
                error = temporary.GiveOwner(target);
            if (error == 0)
                error = temporary.Write(text);
            if (error == 0)
                error = temporary.GiveModeAndAttributes(target);
            if (error == 0)
                error = temporary.Flush();
        }
    }
    const int closeError = temporary.Close();
    if (error != 0 || closeError != 0)
        ThrowWriteError();
    return Way::Replace;
}

// Flushing the folder makes the rename durable. A folder we may write but
// not read could not be opened for it; the rename then stands as it is.
int SyncFolder(const Target& target)
{
    if (!target.folderReadable)
        return 0;
    const int error = detail::Fsync(target.Folder());
    return error == EINVAL ? 0 : error;  // the file system has nothing to sync for folders
}

// Renames the temporary file over the target and makes that durable. A
// failed rename leaves the old file as it was, and the temporary file goes
// with `temporary`. The one exception is a name that is a mount point of
// its own (a bind-mounted file): no rename can replace it, yet it can be
// written, so the way is then in place, the temporary file removed first.
Way RenameOverTarget(const std::string& fileName, const Target& target, Temporary& temporary)
{
    const int error = temporary.RenameOver(target);
    if (error == EBUSY) {
        temporary.Remove();
        return Way::InPlace;
    }
    if (error == EACCES || error == EPERM || error == EROFS)
        ThrowCannotCreate(fileName);
    if (error != 0 || SyncFolder(target) != 0)
        ThrowWriteError();
    return Way::Replace;
}

void WriteInPlace(const std::string& fileName, const Target& target, const Text& text)
{
    detail::File file;
    if (file.OpenAt(target.Folder(), target.name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC,
                    0666) != 0)
        ThrowCannotCreate(fileName);
    // Another of our saves writing here at the same time would cut or pad
    // these bytes, and a load would read them half written: held until the
    // close, past the cut and the flush, it keeps them out. A file another
    // save or load still holds after the wait is one we cannot have.
    if (detail::LockWholeFile(file.Descriptor(), detail::LockKind::Exclusive) != 0)
        ThrowCannotCreate(fileName);
    const int error = Overwrite(file.Descriptor(), text);
    const int closeError = file.Close();
    if (error != 0 || closeError != 0)
        ThrowWriteError();
}

}  // namespace

namespace detail {

// The whole save, from top to bottom; with a `progress`, on a thread of
// its own (Text says how it reads the entries then).
void WritePlaylistFile(const Playlist& playlist, const std::string& fileName, Progress* progress)
{
    // Decide the path: where the name leads, and which way the text goes.
    Target target;
    if (Unusable(fileName) || FindTarget(fileName, target) != 0 || LookAtTheName(target) != 0)
        ThrowCannotCreate(fileName);
    Temporary temporary;
    Way way = ChooseWay(fileName, target, temporary);

    // Write the text, and make it durable.
    const Text text(playlist, progress);
    if (way == Way::Replace)
        way = WriteReplacement(target, text, temporary);
    if (way == Way::Replace) {
        text.Commit();
        way = RenameOverTarget(fileName, target, temporary);
    }
    if (way == Way::InPlace)
        WriteInPlace(fileName, target, text);

    // Report: every step above throws the Failure the user sees; a save
    // that gets here is whole and durable.
}

}  // namespace detail

void SavePlaylist(const Playlist& playlist, const std::string& fileName)
{
    detail::WritePlaylistFile(playlist, fileName, nullptr);
}

void SavePlaylist(const Playlist& playlist, const std::string& fileName, Progress& progress)
{
    detail::WritePlaylistFile(playlist, fileName, &progress);
}

}  // namespace tovrane
