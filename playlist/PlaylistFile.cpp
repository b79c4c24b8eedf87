#include "playlist/PlaylistFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

#include "playlist/Failure.h"
#include "playlist/Progress.h"
#include "playlist/detail/files/File.h"
#include "playlist/detail/files/FileLock.h"
#include "playlist/detail/files/FileNames.h"
#include "playlist/detail/files/LineRules.h"
#include "playlist/detail/files/LoadBlockSize.h"
#include "playlist/detail/files/Os.h"

// Share modes: Linux has no mandatory ones, and advisory locks bind only
// programs that ask for them. What the share modes were for is mostly kept
// by the way we save: the new text is written to a temporary file and
// renamed over the old one, so a reader (another program, or a load racing a
// save) sees the whole old file or the whole new one, never a file half
// written. Only where a rename cannot serve (SaveFile.cpp says when) is the
// text written in place; there our own saves and loads keep the rule among
// themselves with advisory locks (detail/files/FileLock.h): an in-place save holds
// the file alone, a load shares it with other loads only. Another program
// that takes no lock may still meet a file half written in place.

namespace tovrane {

namespace {

using detail::Dropped;
using detail::EndsLine;
using detail::FolderOf;
using detail::IsComment;
using detail::kByteOrderMark;
using detail::kCr;
using detail::kEndOfData;
using detail::kLf;
using detail::LineEnds;
using detail::LineEndsAfter;
using detail::Unusable;

bool FolderExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_directory(FolderOf(path), error);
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

}  // namespace

namespace detail {

// The loader's way in: its lines are measured and cut at their first NUL
// while it looks for their ends, so Add need not look at their bytes again.
class LoadAccess {
public:
    static void Append(Playlist& playlist, std::string_view text) { playlist.Append(text); }
    static void HoldBeside(Playlist& playlist, std::size_t bytes) noexcept { playlist.storage_.SetBytesBeside(bytes); }
};

}  // namespace detail

namespace {

// The bytes that can matter to a line (CR, LF, NUL, byte 26) are all below
// 32, as are only a few others (tab); a block is sifted for those first, 64
// bytes at a time, and what the sieve lets through is looked at byte by byte.
constexpr std::size_t kGroup = 64;

// Bit i is set when byte i of the 64 at `bytes` is below 32.
inline std::uint64_t ControlBytes(const char* bytes) noexcept
{
#if defined(__SSE2__)
    // Adding 96 with saturation sets a byte's top bit exactly where the
    // byte is 32 or more; one instruction per 16 bytes, where a compare
    // takes two.
    const __m128i lift = _mm_set1_epi8(96);
    std::uint64_t high = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        high |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_adds_epu8(v, lift))))
                << (16 * part);
    }
    return ~high;
#else
    std::uint64_t marks = 0;
    for (std::size_t i = 0; i < kGroup; ++i)
        marks |= std::uint64_t{static_cast<unsigned char>(bytes[i]) < 32} << i;
    return marks;
#endif
}

// The lines of a file, fed one block at a time, each block looked at in one
// pass. A line within a block goes from the block straight to the Playlist;
// one that spans blocks is collected in `line_`, unless it is a comment,
// whose first byte is all that is kept of it however long it runs.
class LineReader {
public:
    explicit LineReader(Playlist& playlist) : playlist_(playlist) {}

    // Feeds the `end - pos` bytes at `pos`, which must be followed by at
    // least kGroup readable bytes. Returns true when byte 26 ended the data.
    bool Feed(const char* pos, const char* end)
    {
        if (atStart_) {
            pos = SkipMark(pos, end);
            if (atStart_)
                return false;  // the whole block may still be the mark
        }
        if (crEnded_) {
            EndLine();
            crEnded_ = false;
            if (pos != end && *pos == kLf)
                ++pos;
        }
        const char* start = pos;     // the current line's first byte in this block
        const char* nul = nullptr;   // its first NUL in this block, if any
        for (const char* group = pos; group < end; group += kGroup) {
            std::uint64_t marks = ControlBytes(group);
            if (static_cast<std::size_t>(end - group) < kGroup)
                marks &= (std::uint64_t{1} << (end - group)) - 1;
            for (; marks != 0; marks &= marks - 1) {
                const char* at = group + std::countr_zero(marks);
                if (at < start)
                    continue;  // the LF of a CR LF, consumed with its CR
                switch (*at) {
                case '\0':
                    if (nul == nullptr)
                        nul = at;
                    break;
                case kEndOfData:
                    // Nothing after byte 26 is ever looked at, and nothing more read.
                    EndLine(start, at, nul);
                    return true;
                case kLf:
                    if (ends_ == LineEnds::Unknown)
                        ends_ = LineEndsAfter(kLf);
                    if (!EndsLine(kLf, ends_))
                        break;  // a byte of the line
                    EndLine(start, at, nul);
                    start = at + 1;
                    nul = nullptr;
                    break;
                case kCr:
                    if (ends_ == LineEnds::Unknown)
                        ends_ = LineEndsAfter(kCr);
                    static_assert(EndsLine(kCr, LineEnds::Cr) && EndsLine(kCr, LineEnds::CrOrLf));
                    if (at + 1 == end) {
                        // An LF at the start of the next block would belong to
                        // this line end; the line is taken once that block has
                        // been read.
                        Collect(start, at);
                        crEnded_ = true;
                        return false;
                    }
                    EndLine(start, at, nul);
                    start = at + 1;
                    if (*start == kLf)
                        ++start;
                    nul = nullptr;
                    break;
                default:
                    break;  // a tab or another control byte: data
                }
            }
        }
        Collect(start, end);
        return false;
    }

    // Nothing follows what was fed.
    void Finish()
    {
        EndLine();  // bytes held as the mark's start, if any, are the line's
    }

private:
    // The mark is not data, but only as the file's first bytes. They are
    // held in `line_` while they may still be the mark: dropped once they
    // are all of it, the first line's own once a byte differs or nothing
    // follows.
    const char* SkipMark(const char* pos, const char* end)
    {
        while (pos != end && line_.size() < kByteOrderMark.size() && *pos == kByteOrderMark[line_.size()])
            line_ += *pos++;
        if (line_.size() == kByteOrderMark.size()) {
            line_.clear();
            atStart_ = false;
        } else if (pos != end) {
            atStart_ = false;
        }
        return pos;
    }

    // A line dropped (empty, or a comment) or appended, cut at its first NUL
    // (`nul`, or none when null).
    void Take(const char* from, const char* to, const char* nul)
    {
        if (Dropped(std::string_view(from, static_cast<std::size_t>(to - from))))
            return;
        if (static_cast<std::size_t>(to - from) > kLongestEntry)
            ThrowLineTooLong();
        detail::LoadAccess::Append(playlist_, std::string_view(from, static_cast<std::size_t>((nul ? nul : to) - from)));
    }

    // Ends the line whose bytes in this block are [from, to).
    void EndLine(const char* from, const char* to, const char* nul)
    {
        if (line_.empty()) {
            Take(from, to, nul);
        } else {
            Collect(from, to);
            EndLine();
        }
    }

    // Ends the line collected so far.
    void EndLine()
    {
        const char* bytes = line_.data();
        const void* nul = std::memchr(bytes, '\0', line_.size());
        Take(bytes, bytes + line_.size(), static_cast<const char*>(nul));
        line_.clear();
    }

    void Collect(const char* from, const char* to)
    {
        if (from == to || IsComment(line_))
            return;
        // A comment keeps its first byte only: that is what drops it.
        if (line_.empty() && IsComment(std::string_view(from, static_cast<std::size_t>(to - from))))
            to = from + 1;
        // Fails as soon as the line is known to be too long, so that a file
        // without line ends (/dev/zero, a file still being written) ends
        // the load instead of filling memory.
        if (static_cast<std::size_t>(to - from) > kLongestEntry - line_.size())
            ThrowLineTooLong();
        line_.append(from, to);
    }

    Playlist& playlist_;
    std::string line_;           // the line so far, when it spans blocks
    bool atStart_ = true;        // `line_` holds the file's first bytes, which may be the mark
    bool crEnded_ = false;       // the line is whole; its CR ended the last block
    LineEnds ends_ = LineEnds::Unknown;
};

// Appends the file's lines to `playlist`, one block at a time. Returns 0 at
// the end of the data, or the errno of the read that failed. With a
// `progress`, reports the bytes read and stops with Cancelled before a read
// once the window has cancelled; without one, the loop is the plain load's.
//
// The order of events matches reading one line at a time: a line is taken
// only once its line end has been consumed, so a line whose CR is the last
// byte of a block waits for the next block (which may hold its LF); if that
// read fails, the line is not taken.
int ReadLines(int fd, Playlist& playlist, Progress* progress)
{
    const std::size_t blockSize = detail::LoadBlockSize();
    // A group of zeros beyond the block: the sieve reads whole groups.
    const std::unique_ptr<char[]> block(new char[blockSize + kGroup]());
    LineReader reader(playlist);
    std::uint64_t read = 0;
    for (;;) {
        if (progress != nullptr) {
            progress->Advance(read);
            progress->ThrowIfCancelled();
        }
        std::size_t got = 0;
        if (const int error = detail::ReadSome(fd, block.get(), blockSize, got); error != 0)
            return error;
        read += got;
        if (got == 0) {
            reader.Finish();
            return 0;
        }
        if (reader.Feed(block.get(), block.get() + got)) {
            if (progress != nullptr)
                progress->Advance(read);
            return 0;
        }
    }
}

// How much a load has to read: the size of a plain file; nothing is known
// of a pipe's or a device's.
std::uint64_t BytesToRead(int fd)
{
    struct stat info {};
    if (detail::Stat(fd, info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

void Load(Playlist& playlist, const std::string& fileName, Progress* progress)
{
    // The view hears of the whole load as one reset, whatever happens in it.
    Playlist::BulkChange change(playlist);
    playlist.Clear();
    if (Unusable(fileName))
        throw Failure("Invalid filename");

    // O_NONBLOCK only for the open: a pipe without a writer would otherwise
    // hang the program; reading then waits as usual.
    detail::File file;
    if (const int error = file.Open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0); error != 0)
        ThrowLoadError(error, fileName);
    const int fd = file.Descriptor();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Shared with other loads, it keeps out an in-place save of ours until
    // the close, or makes this load wait for one that is writing.
    if (const int error = detail::LockWholeFile(fd, detail::LockKind::Shared); error != 0)
        ThrowLoadError(error, fileName);
    if (progress != nullptr)
        progress->Start(BytesToRead(fd));

    int error = 0;
    try {
        error = ReadLines(fd, playlist, progress);
    } catch (const Failure&) {
        throw;  // already the user's words
    } catch (const Cancelled&) {
        throw;  // nothing to be shown; the file closes on the way out
    } catch (const std::exception&) {
        // Only memory can run out here: collecting a line or the block.
        throw Failure("Unable to insert a line");
    }
    // Closed here, not on the way out, so that a failed close fails the
    // load as a failed read would.
    const int closeError = file.Close();
    if (error == 0)
        error = closeError;
    if (error != 0)
        ThrowLoadError(error, fileName);
}

}  // namespace

void LoadPlaylist(Playlist& playlist, const std::string& fileName)
{
    Load(playlist, fileName, nullptr);
}

void LoadPlaylist(Playlist& fresh, const std::string& fileName, Progress& progress, std::size_t alsoHeld)
{
    detail::LoadAccess::HoldBeside(fresh, alsoHeld);
    Load(fresh, fileName, &progress);
}

bool FileCanHold(char byte) noexcept
{
    return detail::EntryCanHold(byte);
}

bool FileCanHold(std::string_view entry) noexcept
{
    return std::all_of(entry.begin(), entry.end(), [](char byte) { return detail::EntryCanHold(byte); });
}

}  // namespace tovrane
