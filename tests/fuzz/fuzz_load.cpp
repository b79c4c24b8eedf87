// Loads arbitrary bytes with arbitrary block sizes and compares the result
// with a plain reading of the whole buffer by the same rules. Some inputs
// also make a read fail part-way: the entries kept must then be a prefix of
// the full result. Inputs stay far below the longest line a load collects.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/Failure.h"
#include "playlist/PlaylistFile.h"
#include "playlist/detail/files/LoadBlockSize.h"
#include "playlist/detail/files/Os.h"

namespace {

// The rules, one after the other, on the whole text at once.
std::vector<std::string> ReadWhole(std::string_view data)
{
    if (data.starts_with("\xEF\xBB\xBF"))  // a byte-order mark is not data
        data.remove_prefix(3);
    data = data.substr(0, data.find('\x1a'));  // byte 26 ends the data
    // The first line end decides: after a lone LF, every LF ends a line too.
    const std::size_t firstEnd = data.find_first_of("\r\n");
    const char* ends = firstEnd != std::string_view::npos && data[firstEnd] == '\n' ? "\r\n" : "\r";
    std::vector<std::string> entries;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t stop = data.find_first_of(ends, pos);
        const std::string_view line = data.substr(pos, stop == std::string_view::npos ? stop : stop - pos);
        if (!line.empty() && line.front() != '#')
            entries.emplace_back(line.substr(0, line.find('\0')));
        if (stop == std::string_view::npos)
            break;
        pos = stop + 1;
        if (data[stop] == '\r' && pos < data.size() && data[pos] == '\n')
            ++pos;
        if (pos == data.size())
            break;
    }
    return entries;
}

std::string path;
int failingRead = 0;  // 0: no read fails
int reads = 0;

ssize_t MaybeFailingRead(int fd, void* buffer, std::size_t size)
{
    if (++reads == failingRead) {
        errno = EIO;
        return -1;
    }
    return tovrane::detail::RealSystemCalls().read(fd, buffer, size);
}

[[noreturn]] void Mismatch(const char* what)
{
    std::fprintf(stderr, "fuzz_load: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* base = std::getenv("TMPDIR");
    path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tovrane-fuzz-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        Mismatch("cannot make a temporary file");
    ::close(fd);
    std::atexit([] { ::unlink(path.c_str()); });
    tovrane::detail::Sys().read = MaybeFailingRead;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // Byte 0: block size (0 = the default); byte 1: which read fails, if any.
    tovrane::detail::SetLoadBlockSize(data[0] < 200 ? data[0] % 17 : 0);
    failingRead = data[1] < 32 ? data[1] % 8 : 0;
    reads = 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::close(fd) != 0)
        Mismatch("cannot write the temporary file");

    tovrane::Playlist playlist;
    playlist.Add("stale");
    bool failed = false;
    try {
        tovrane::LoadPlaylist(playlist, path);
    } catch (const tovrane::Failure& failure) {
        if (failure.Message() != "I/O error 5" || failingRead == 0)
            Mismatch(failure.what());
        failed = true;
    }
    if (!failed && failingRead != 0 && reads >= failingRead)
        Mismatch("a failed read went unreported");

    const std::vector<std::string> expected = ReadWhole(text);
    const std::size_t count = static_cast<std::size_t>(playlist.Count());
    if (failed ? count > expected.size() : count != expected.size())
        Mismatch("wrong number of entries");
    for (std::size_t i = 0; i < count; ++i)
        if (playlist.View(static_cast<int>(i)) != expected[i])
            Mismatch("wrong entry");
    if (playlist.ItemIndex() != -1)
        Mismatch("an entry is selected");
    return 0;
}
