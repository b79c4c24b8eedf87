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

void Take(Playlist& playlist, std::string_view line)
{
    // The test looks at the whole line; Add then cuts it at a NUL, so a line
    // that starts with NUL becomes an empty entry.
    if (!line.empty() && line.front() != '#')
        playlist.Add(line);
}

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
    std::string line;          // the line so far, when it spans blocks
    bool lineEnded = false;    // `line` is whole; its CR ended the last block
    for (;;) {
        std::size_t got = 0;
        if (const int error = detail::ReadSome(fd, block.get(), blockSize, got); error != 0)
            return error;
        const char* pos = block.get();
        const char* end = pos + got;
        bool last = got == 0;
        if (const void* stop = std::memchr(pos, kEndOfData, got)) {
            // Nothing after byte 26 is ever looked at, and nothing more read.
            end = static_cast<const char*>(stop);
            last = true;
        }
        if (lineEnded) {
            Take(playlist, line);
            line.clear();
            lineEnded = false;
            if (pos != end && *pos == kLf)
                ++pos;
        }
        while (const void* found = std::memchr(pos, kCr, static_cast<std::size_t>(end - pos))) {
            const char* cr = static_cast<const char*>(found);
            if (cr + 1 == end && !last) {
                line.append(pos, cr);
                lineEnded = true;
                pos = end;
                break;
            }
            if (line.empty()) {
                Take(playlist, std::string_view(pos, static_cast<std::size_t>(cr - pos)));
            } else {
                line.append(pos, cr);
                Take(playlist, line);
                line.clear();
            }
            pos = cr + 1;
            if (pos != end && *pos == kLf)
                ++pos;
        }
        if (!lineEnded)
            line.append(pos, end);
        if (last) {
            Take(playlist, line);
            return 0;
        }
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
