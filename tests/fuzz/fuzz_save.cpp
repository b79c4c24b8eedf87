// Saves arbitrary entries, with writes that the file system cuts short at
// arbitrary lengths, and checks the file's bytes against the writing rules;
// loading the file back must then give the entries saved.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/Failure.h"
#include "playlist/PlaylistFile.h"
#include "playlist/detail/files/Os.h"

namespace {

std::string folder;
std::string path;
std::size_t writeLimit = 0;  // 0: writes are not cut short

ssize_t ShortWrite(int fd, const void* data, std::size_t size)
{
    return tovrane::detail::RealSystemCalls().write(fd, data, writeLimit == 0 ? size : std::min(size, writeLimit));
}

// Durability is not what this target checks, and a real fsync per input
// would make it a hundred times slower.
int NoSync(int)
{
    return 0;
}

[[noreturn]] void Mismatch(const char* what)
{
    std::fprintf(stderr, "fuzz_save: %s\n", what);
    std::abort();
}

std::string ReadAll(const std::string& name)
{
    std::string bytes;
    const int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0)
        Mismatch("saved file missing");
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* base = std::getenv("TMPDIR");
    folder = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tovrane-fuzz-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr)
        Mismatch("cannot make a temporary folder");
    path = folder + "/list.m3u";
    std::atexit([] {
        ::unlink(path.c_str());
        ::rmdir(folder.c_str());
    });
    tovrane::detail::Sys().write = ShortWrite;
    tovrane::detail::Sys().fsync = NoSync;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // Byte 0: how far a write may get (0 = all the way); the rest: entries,
    // separated by byte 255.
    writeLimit = data[0] % 9;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    tovrane::Playlist playlist;
    std::string expected;
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    for (std::size_t pos = 0; pos <= input.size();) {
        const std::size_t stop = std::min(input.find('\xff', pos), input.size());
        const std::string_view entry = input.substr(pos, stop - pos);
        playlist.Add(entry);
        const std::string_view kept = entry.substr(0, entry.find('\0'));
        // One empty line goes ahead of a first entry whose first line end is
        // a lone LF, or that starts with the mark: either would otherwise
        // change how the file reads back.
        const std::size_t firstEnd = kept.find_first_of("\r\n");
        if (pos == 0 && ((firstEnd != std::string_view::npos && kept[firstEnd] == '\n') || kept.starts_with(kMark)))
            expected.append("\r\n");
        expected.append(kept);
        expected.append("\r\n");
        pos = stop + 1;
    }
    playlist.SetItemIndex(0);

    tovrane::SavePlaylist(playlist, path);
    const std::string saved = ReadAll(path);
    if (saved != expected)
        Mismatch("saved bytes differ from the writing rules");
    if (playlist.ItemIndex() != 0)
        Mismatch("saving changed the selection");

    // Every entry comes back whole unless it is empty or starts with "#",
    // which a reader drops, up to the first that holds a CR or byte 26,
    // which end its line or the data.
    tovrane::Playlist loaded;
    tovrane::LoadPlaylist(loaded, path);
    int next = 0;
    for (int i = 0; i < playlist.Count(); ++i) {
        const std::string_view entry = playlist.View(i);
        if (entry.find_first_of("\r\x1a") != std::string_view::npos)
            return 0;  // from here on the lines no longer match the entries
        if (entry.empty() || entry.front() == '#')
            continue;
        if (next >= loaded.Count() || loaded.View(next) != entry)
            Mismatch("entry lost on the way back");
        ++next;
    }
    if (next != loaded.Count())
        Mismatch("extra entries on the way back");
    return 0;
}
