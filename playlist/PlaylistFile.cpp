#include "playlist/PlaylistFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

#include "playlist/Failure.h"
#include "playlist/detail/LoadBlockSize.h"
#include "playlist/detail/Os.h"

// Share modes: Linux has no mandatory ones, and advisory locks bind only
// programs that ask for them, so neither loading nor saving locks the file.
// What the share modes were for is kept by the way we save: the new text is
// written to a temporary file and renamed over the old one, so a reader
// (another program, or a load racing a save) sees the whole old file or the
// whole new one, never a file half written.

namespace tovrane {

namespace detail {
namespace {
std::size_t loadBlockSize = kDefaultLoadBlockSize;
}

std::size_t LoadBlockSize() noexcept
{
    return loadBlockSize;
}

void SetLoadBlockSize(std::size_t size) noexcept
{
    loadBlockSize = size == 0 ? kDefaultLoadBlockSize : size;
}

}  // namespace detail

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfData = 26;

// A name the OS cannot be handed unchanged (a NUL would cut it short).
bool Unusable(const std::string& fileName)
{
    return fileName.empty() || fileName.find('\0') != std::string::npos;
}

// "dir/" for "dir/name", "" for a bare name.
std::string FolderPrefix(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FolderOf(const std::string& path)
{
    const std::string prefix = FolderPrefix(path);
    if (prefix.empty())
        return ".";
    return prefix.size() == 1 ? prefix : prefix.substr(0, prefix.size() - 1);
}

bool FolderExists(const std::string& path)
{
    struct stat info {};
    return ::stat(FolderOf(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// ---------------------------------------------------------------- loading

[[noreturn]] void ThrowLoadError(int error, const std::string& fileName)
{
    switch (error) {
    case ENOENT:
        // Linux says ENOENT for a missing file and for a missing folder on
        // its path alike; only the folder tells them apart.
        throw Failure(FolderExists(fileName) ? "File not found" : "Invalid filename");
    case ENOTDIR:
    case ENAMETOOLONG:
        throw Failure("Invalid filename");
    case EMFILE:
    case ENFILE:
        throw Failure("Too many open files");
    case EACCES:
    case EPERM:
        throw Failure("File access denied");
    default:
        throw Failure("I/O error " + std::to_string(error));
    }
}

[[noreturn]] void ThrowLineTooLong()
{
    throw Failure("Unable to insert a line");
}

void Take(Playlist& playlist, std::string_view line)
{
    // The test looks at the whole line; Add then cuts it at a NUL, so a line
    // that starts with NUL becomes an empty entry.
    if (line.empty() || line.front() == '#')
        return;
    if (line.size() > detail::kLongestLine)
        ThrowLineTooLong();
    playlist.Add(line);
}

// The first byte of `byte` in [from, to), or `to`.
const char* Find(const char* from, const char* to, char byte) noexcept
{
    const void* found = std::memchr(from, byte, static_cast<std::size_t>(to - from));
    return found != nullptr ? static_cast<const char*>(found) : to;
}

// What ends a line. The first line end of the file decides: files written
// here, and on Windows, end their lines in CR LF, and there a lone LF is a
// byte of the entry; a file whose first line end is a lone LF was written by
// a tool of this platform, where every LF ends a line.
enum class LineEnds {
    Unknown,  // no line end met yet
    Cr,       // CR LF or a lone CR
    CrOrLf,   // CR LF, a lone CR or a lone LF
};

// The lines of a file, fed one block at a time. A line that spans blocks is
// collected in `line_`, unless it is a comment, whose bytes are never kept
// however long it runs.
class LineReader {
public:
    explicit LineReader(Playlist& playlist) : playlist_(playlist) {}

    // `last`: nothing follows the block (end of file, or byte 26 cut it).
    void Feed(const char* pos, const char* end, bool last)
    {
        if (markSeen_ < kMarkLength)
            pos = SkipMark(pos, end, last);
        if (crEnded_) {
            EndLine();
            crEnded_ = false;
            if (pos != end && *pos == kLf)
                ++pos;
        }
        const char* nextCr = nullptr;  // in an LF file: the block's next CR, or `end`
        while (pos != end) {
            const char* stop;
            if (ends_ == LineEnds::Cr) {
                stop = Find(pos, end, kCr);
            } else {
                if (nextCr == nullptr || nextCr < pos)
                    nextCr = Find(pos, end, kCr);
                stop = Find(pos, nextCr, kLf);
                if (ends_ == LineEnds::Unknown && stop != end)
                    ends_ = *stop == kLf ? LineEnds::CrOrLf : LineEnds::Cr;
            }
            if (stop == end)
                break;
            const bool cr = *stop == kCr;
            if (cr && stop + 1 == end && !last) {
                // An LF at the start of the next block would belong to this
                // line end; the line is taken once that block has been read.
                Collect(pos, stop);
                crEnded_ = true;
                return;
            }
            if (line_.empty() && !comment_) {
                Take(playlist_, std::string_view(pos, static_cast<std::size_t>(stop - pos)));
            } else {
                Collect(pos, stop);
                EndLine();
            }
            pos = stop + 1;
            if (cr && pos != end && *pos == kLf)
                ++pos;
        }
        Collect(pos, end);
        if (last)
            EndLine();
    }

private:
    static constexpr char kMark[] = "\xEF\xBB\xBF";  // UTF-8's byte-order mark
    static constexpr std::size_t kMarkLength = 3;

    // The mark is not data, but only as the file's first three bytes; bytes
    // that start like it and then differ are the first line's own.
    const char* SkipMark(const char* pos, const char* end, bool last)
    {
        while (pos != end && markSeen_ < kMarkLength) {
            if (*pos != kMark[markSeen_]) {
                line_.assign(kMark, markSeen_);
                markSeen_ = kMarkLength;
                return pos;
            }
            ++pos;
            ++markSeen_;
        }
        if (last && markSeen_ < kMarkLength) {
            line_.assign(kMark, markSeen_);
            markSeen_ = kMarkLength;
        }
        return pos;
    }

    void Collect(const char* from, const char* to)
    {
        if (comment_ || from == to)
            return;
        if (line_.empty() && *from == '#') {
            comment_ = true;
            return;
        }
        // Fails as soon as the line is known to be too long, so that a file
        // without line ends (/dev/zero, a file still being written) ends
        // the load instead of filling memory.
        if (static_cast<std::size_t>(to - from) > detail::kLongestLine - line_.size())
            ThrowLineTooLong();
        line_.append(from, to);
    }

    void EndLine()
    {
        if (!comment_)
            Take(playlist_, line_);
        line_.clear();
        comment_ = false;
    }

    Playlist& playlist_;
    std::string line_;           // the line so far, when it spans blocks
    bool comment_ = false;       // the line so far began with '#'
    bool crEnded_ = false;       // the line is whole; its CR ended the last block
    std::size_t markSeen_ = 0;   // bytes of the mark met at the file's start
    LineEnds ends_ = LineEnds::Unknown;
};

// Appends the file's lines to `playlist`, one block at a time. Returns 0 at
// the end of the data, or the errno of the read that failed.
//
// The order of events matches reading one line at a time: a line is taken
// only once its line end has been consumed, so a line whose CR is the last
// byte of a block waits for the next block (which may hold its LF); if that
// read fails, the line is not taken.
int ReadLines(int fd, Playlist& playlist)
{
    const std::size_t blockSize = detail::LoadBlockSize();
    const std::unique_ptr<char[]> block(new char[blockSize]);
    LineReader reader(playlist);
    for (;;) {
        std::size_t got = 0;
        if (const int error = detail::ReadSome(fd, block.get(), blockSize, got); error != 0)
            return error;
        const char* end = block.get() + got;
        bool last = got == 0;
        if (const void* stop = std::memchr(block.get(), kEndOfData, got)) {
            // Nothing after byte 26 is ever looked at, and nothing more read.
            end = static_cast<const char*>(stop);
            last = true;
        }
        reader.Feed(block.get(), end, last);
        if (last)
            return 0;
    }
}

// ----------------------------------------------------------------- saving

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
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (size < kHugePage)
        return static_cast<char*>(std::malloc(size == 0 ? 1 : size));
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* bytes = std::aligned_alloc(kHugePage, rounded);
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

// Creates a new, empty file next to `path`, named so that it is unlikely to
// meet anything else there. Returns false when no such file can be made.
bool CreateTemp(const std::string& path, mode_t mode, std::string& temp, int& fd)
{
    static unsigned serial = 0;
    // What the temporary name adds to the base: a dot, the tag and ".tmp".
    constexpr std::size_t kAdded = 1 + 17 + 4;
    const std::string prefix = FolderPrefix(path);
    std::string base = path.substr(prefix.size());
    bool shortened = false;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char tag[32];
        std::snprintf(tag, sizeof tag, ".%x%04x%04x", static_cast<unsigned>(::getpid()), ++serial & 0xffffu,
                      static_cast<unsigned>(std::time(nullptr)) & 0xffffu);
        temp = prefix + "." + base + tag + ".tmp";
        const int error = detail::Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode, fd);
        if (error == 0)
            return true;
        if (error == ENAMETOOLONG && !shortened) {
            // A name near the limit leaves no room for the additions; cut so
            // that the temporary name is no longer than the target's own.
            base.resize(base.size() > kAdded ? base.size() - kAdded : 0);
            shortened = true;
            continue;
        }
        if (error != EEXIST)
            return false;
    }
    return false;
}

void Discard(int fd, const std::string& temp)
{
    detail::Close(fd);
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

// Writes `text` to a temporary file, flushes it and renames it over `path`.
// Returns false, having touched nothing, when that cannot serve and the text
// must be written in place.
bool ReplaceAtomically(const std::string& path, const struct stat* old, const Text& text)
{
    std::string temp;
    int fd = -1;
    // A new file gets the bits a plain create would give it (0666 less the
    // umask); a replaced one gets the old file's bits below.
    if (!CreateTemp(path, old != nullptr ? 0600 : 0666, temp, fd))
        return false;
    if (old != nullptr) {
        // Replacing a file we cannot give its owner back would hand it to us.
        struct stat fresh {};
        const bool sameOwner = ::fstat(fd, &fresh) == 0 && fresh.st_uid == old->st_uid && fresh.st_gid == old->st_gid;
        if ((!sameOwner && ::fchown(fd, old->st_uid, old->st_gid) != 0) || ::fchmod(fd, old->st_mode & 07777) != 0) {
            Discard(fd, temp);
            return false;
        }
    }
    int error = detail::WriteAll(fd, text.bytes.get(), text.size);
    if (error == 0)
        error = detail::Fsync(fd);
    const int closeError = detail::Close(fd);
    if (error != 0 || closeError != 0) {
        ::unlink(temp.c_str());
        ThrowWriteError();
    }
    if (detail::Rename(temp.c_str(), path.c_str()) != 0) {
        // A target that cannot be renamed over (a mount point of its own)
        // may still be written; whether it can, writing in place finds out.
        ::unlink(temp.c_str());
        return false;
    }
    if (SyncFolder(path) != 0)
        ThrowWriteError();
    return true;
}

void WriteInPlace(const std::string& fileName, const std::string& path, const Text& text)
{
    int fd = -1;
    if (detail::Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666, fd) != 0)
        ThrowCannotCreate(fileName);
    int error = detail::WriteAll(fd, text.bytes.get(), text.size);
    if (error == 0) {
        error = detail::Fsync(fd);
        if (error == EINVAL)  // a device or pipe: there is no disk copy to flush
            error = 0;
    }
    const int closeError = detail::Close(fd);
    if (error != 0 || closeError != 0)
        ThrowWriteError();
}

}  // namespace

void LoadPlaylist(Playlist& playlist, const std::string& fileName)
{
    // The view hears of the whole load as one reset, whatever happens in it.
    Playlist::BulkChange change(playlist);
    playlist.Clear();
    if (Unusable(fileName))
        throw Failure("Invalid filename");

    // O_NONBLOCK only for the open: a pipe without a writer would otherwise
    // hang the program; reading then waits as usual.
    int fd = -1;
    if (const int error = detail::Open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0, fd);
        error != 0)
        ThrowLoadError(error, fileName);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    int error = 0;
    try {
        error = ReadLines(fd, playlist);
    } catch (const Failure&) {
        detail::Close(fd);
        throw;
    } catch (const std::exception&) {
        // Only memory can run out here: collecting a line or the block.
        detail::Close(fd);
        throw Failure("Unable to insert a line");
    }
    const int closeError = detail::Close(fd);
    if (error == 0)
        error = closeError;
    if (error != 0)
        ThrowLoadError(error, fileName);
}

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
    bool exists = false;
    int probe = -1;
    if (const int error = detail::Open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0, probe);
        error == 0) {
        exists = true;
        if (::fstat(probe, &old) != 0)
            old.st_mode = 0;  // unknown kind: write in place
        detail::Close(probe);
    } else if (error != ENOENT) {
        ThrowCannotCreate(fileName);
    }
    // ENOENT: a new file, or a missing folder, which creating will find out.

    const Text text = BuildText(*this);

    // A device or other special file cannot be renamed over, and replacing
    // one of several hard links would split it from the others.
    const bool replaceable = !exists || (S_ISREG(old.st_mode) && old.st_nlink == 1);
    if (replaceable && ReplaceAtomically(path, exists ? &old : nullptr, text))
        return;
    WriteInPlace(fileName, path, text);
}

}  // namespace tovrane
