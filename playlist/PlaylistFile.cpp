#include "playlist/PlaylistFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

#include "playlist/Failure.h"
#include "playlist/detail/FileNames.h"
#include "playlist/detail/LoadBlockSize.h"
#include "playlist/detail/Os.h"

// Share modes: Linux has no mandatory ones, and advisory locks bind only
// programs that ask for them, so neither loading nor saving locks the file.
// What the share modes were for is kept by the way we save: the new text is
// written to a temporary file and renamed over the old one, so a reader
// (another program, or a load racing a save) sees the whole old file or the
// whole new one, never a file half written. Only where a rename cannot serve
// (SaveFile.cpp says when) is the text written in place, and a reader may
// then meet it half written.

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

using detail::FolderOf;
using detail::Unusable;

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
    // that starts with NUL becomes an empty entry. Add also refuses a line
    // longer than kLongestEntry.
    if (line.empty() || line.front() == '#')
        return;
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
        if (static_cast<std::size_t>(to - from) > kLongestEntry - line_.size())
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

}  // namespace tovrane
