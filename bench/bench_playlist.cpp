// Loading, saving and editing a playlist of 1,000,000 and of 10,000,000
// entries, each measured against what it is up against: the cost of merely
// reading the file and finding its line ends, what a plain line-by-line
// loader costs, a careful peer's save of the same bytes, and the memory a
// load adds, measured in a new process.
//
// Every goal is judged on the median of a fixed number of rounds (Rounds.h),
// its contenders alternating round by round; the program exits with 1 when
// a goal is missed, naming it. `bench_playlist 1000000` runs one size only,
// `bench_playlist saves` the saves of a small list only.
//
// Loads are measured twice. On warm memory: what a first load needs was
// freed the moment before, so the system has the pages at hand (FirstLoad).
// And as a user's first open meets it: one load in a new process, whose
// memory the system must hand out and clear, against a floor that pays the
// same (FreshFloor). A first load after a few idle seconds, when this
// machine has handed freed memory back to its host, is printed beside them
// and not judged: it measures the host.
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "Rounds.h"
#include "playlist/Commands.h"
#include "playlist/Failure.h"
#include "playlist/PlaylistFile.h"
#include "playlist/Progress.h"

namespace {

using bench::kRounds;
using bench::Ratios;
using bench::SpreadOf;
using bench::TimeMs;
using tovrane::Playlist;

bench::Goals goals;

volatile std::size_t sink;  // keeps a result the compiler could otherwise drop

std::string Per(const std::string& what, int entries)
{
    return what + (entries >= 10'000'000 ? " (10M)" : " (1M)");
}

// ------------------------------------------------------------------ files

std::string folder;

// An extended-M3U file as a music library exports it: a header, then an
// #EXTINF line before every path, paths of about 70 bytes, some of them with
// UTF-8 and Latin-1 bytes; CR LF or LF line ends.
std::string Generate(int entries, bool crlf)
{
    static const char* const kArtists[] = {
        "Caf\xc3\xa9 Orchestra", "The Quiet Rooms", "S\xc3\xb8ren Quartet", "Night Ferry",
        "Se\xf1or Trio",         "Grey Harbour",    "M\xc3\xa4rz Ensemble", "Low Tide",
    };
    const std::string name = folder + "/library-" + std::to_string(entries) + (crlf ? "-crlf" : "-lf") + ".m3u";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(name.c_str(), "wb"), &std::fclose);
    if (!out)
        throw std::runtime_error("cannot create " + name);
    const char* const end = crlf ? "\r\n" : "\n";
    std::fprintf(out.get(), "#EXTM3U%s", end);
    for (int i = 0; i < entries; ++i) {
        const char* artist = kArtists[i % 8];
        std::fprintf(out.get(), "#EXTINF:%d,%.12s %02d%s", 120 + i % 300, artist, i % 12 + 1, end);
        std::fprintf(out.get(), "/home/listener/Music/%s/Album %02d/%02d - Song %07d.flac%s", artist, i / 12 % 100,
                     i % 12 + 1, i, end);
    }
    if (std::fflush(out.get()) != 0)
        throw std::runtime_error("cannot write " + name);
    return name;
}

double FreeGigabytes(const std::string& where)
{
    struct statvfs fs {};
    if (::statvfs(where.c_str(), &fs) != 0)
        return 0;
    return static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize) / 1e9;
}

// ------------------------------------------------------------ loading

// The floor: reading the file in 64 KiB blocks and finding every line end
// with memchr, CR in a CR LF file, LF in an LF file.
double ReadBlocksFindingLineEnds(const std::string& file, char lineEnd)
{
    static std::vector<char> block(64 * 1024);
    return TimeMs([&] {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t ends = 0;
        for (;;) {
            const ssize_t got = ::read(fd, block.data(), block.size());
            if (got <= 0)
                break;
            const char* pos = block.data();
            const char* end = pos + got;
            while (const void* found = std::memchr(pos, lineEnd, static_cast<std::size_t>(end - pos))) {
                ++ends;
                pos = static_cast<const char*>(found) + 1;
            }
        }
        ::close(fd);
        sink = ends;
    });
}

// What a user would write: std::getline into a vector of strings, keeping
// the lines loading keeps. Giving the strings back is not timed.
double GetlineIntoVector(const std::string& file)
{
    std::vector<std::string> entries;
    const double ms = TimeMs([&] {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == '#')
                continue;
            entries.push_back(line);
        }
    });
    sink = entries.size();
    return ms;
}

void CheckCount(const Playlist& playlist, int entries)
{
    if (playlist.Count() != entries)
        throw std::runtime_error("a load did not give every entry");
}

// A load into a new Playlist, as the first load of a session: every page
// of its storage is new to the process. Giving the list back is not timed.
//
// This machine hands memory freed for a second or so back to its host, and
// then pays for each page again (1.1 s instead of 0.25 s at 10M). Warm
// memory is memory just given back: `previous`, the Playlist of the round
// before, is freed the moment before the load, and the new one is kept
// until the next.
double FirstLoad(const std::string& file, int entries, std::unique_ptr<Playlist>& previous)
{
    previous.reset();
    auto playlist = std::make_unique<Playlist>();
    const double ms = TimeMs([&] { tovrane::LoadPlaylist(*playlist, file); });
    CheckCount(*playlist, entries);
    previous = std::move(playlist);
    return ms;
}

struct FileKind {
    const char* name;  // as the figures say it
    bool crlf;
    char lineEnd;      // what the floor looks for
};
constexpr FileKind kCrLf{"CR LF", true, '\r'};
constexpr FileKind kLf{"LF", false, '\n'};

void BenchLoad(const std::string& file, int entries, const FileKind& kind)
{
    Playlist kept;
    tovrane::LoadPlaylist(kept, file);  // warms the page cache
    CheckCount(kept, entries);
    std::unique_ptr<Playlist> previous = std::make_unique<Playlist>();
    tovrane::LoadPlaylist(*previous, file);
    std::vector<double> floor, first, reload, getline;
    for (int round = 0; round < kRounds; ++round) {
        floor.push_back(ReadBlocksFindingLineEnds(file, kind.lineEnd));
        first.push_back(FirstLoad(file, entries, previous));
        reload.push_back(TimeMs([&] { tovrane::LoadPlaylist(kept, file); }));
        getline.push_back(GetlineIntoVector(file));
    }
    kept.Clear();

    // Idle seconds after freeing, so that the memory has gone back to the
    // host, as before a user's first open.
    std::vector<double> cold;
    for (int round = 0; round < 3; ++round) {
        previous.reset();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        cold.push_back(FirstLoad(file, entries, previous));
    }

    std::printf("Loading %d entries, %s line ends (%.0f MB; %d rounds, warm memory)\n", entries, kind.name,
                static_cast<double>(std::filesystem::file_size(file)) / 1e6, kRounds);
    goals.Figure(std::string("reading in 64 KiB blocks, memchr for ") + (kind.crlf ? "CR" : "LF"), SpreadOf(floor),
                 "ms");
    goals.Figure("first load (a new Playlist)", SpreadOf(first), "ms");
    goals.Figure("first load after 3 idle seconds (cold, not judged)", SpreadOf(cold), "ms");
    goals.Figure("reload (the same Playlist again)", SpreadOf(reload), "ms");
    goals.Figure("std::getline into vector<string>", SpreadOf(getline), "ms");
    const std::string tag = std::string(", ") + kind.name;
    goals.AtMost(Per("first load / reading in blocks" + tag, entries), SpreadOf(Ratios(first, floor)), 1.6, "x");
    goals.AtMost(Per("reload / reading in blocks" + tag, entries), SpreadOf(Ratios(reload, floor)), 1.3, "x");
    goals.AtLeast(Per("std::getline loader / first load" + tag, entries), SpreadOf(Ratios(getline, first)), 3, "x");
}

// A load as the window runs it: on a thread of its own, into a new
// Playlist, reporting its progress and looking for a Cancel between blocks,
// against the same load straight in. Both meet warm memory (FirstLoad); the
// handover that follows is a swap and is not timed, nor is the freeing of
// the list before. Which goes first alternates from round to round.
double LoadWithProgress(const std::string& file, int entries, std::unique_ptr<Playlist>& previous)
{
    previous.reset();
    auto playlist = std::make_unique<Playlist>();
    tovrane::Progress progress;
    const double ms = TimeMs([&] {
        std::thread work([&] { tovrane::LoadPlaylist(*playlist, file, progress, 0); });
        work.join();
    });
    CheckCount(*playlist, entries);
    if (progress.Done() != progress.Total())
        throw std::runtime_error("a load's progress did not reach its total");
    previous = std::move(playlist);
    return ms;
}

void BenchProgressLoad(const std::string& file, int entries)
{
    // More rounds than most: the goal sits close to 1.
    constexpr int kProgressRounds = 2 * kRounds + 1;
    std::unique_ptr<Playlist> previous = std::make_unique<Playlist>();
    tovrane::LoadPlaylist(*previous, file);  // warms the page cache
    std::vector<double> plain, withProgress;
    for (int round = 0; round < kProgressRounds; ++round) {
        if (round % 2 == 0) {
            plain.push_back(FirstLoad(file, entries, previous));
            withProgress.push_back(LoadWithProgress(file, entries, previous));
        } else {
            withProgress.push_back(LoadWithProgress(file, entries, previous));
            plain.push_back(FirstLoad(file, entries, previous));
        }
    }
    // The handover runs on the window's thread: the swap, and freeing the
    // entries the shown list held until then.
    std::vector<double> handover;
    for (int round = 0; round < 3; ++round) {
        Playlist fresh;
        tovrane::Progress progress;
        tovrane::LoadPlaylist(fresh, file, progress, previous->HeldBytes());
        handover.push_back(TimeMs([&] { previous->TakeEntries(fresh); }));
        CheckCount(*previous, entries);
    }
    std::printf("Loading %d entries on a thread of its own, with progress (%d rounds, warm memory)\n", entries,
                kProgressRounds);
    goals.Figure("first load (a new Playlist)", SpreadOf(plain), "ms");
    goals.Figure("first load on a thread, with progress and Cancel", SpreadOf(withProgress), "ms");
    goals.Figure("handover: TakeEntries, freeing the list it replaces", SpreadOf(handover), "ms");
    const bench::Spread ratio = SpreadOf(Ratios(withProgress, plain));
    if (entries >= 10'000'000)
        goals.AtMost(Per("load with progress / without", entries), ratio, 1.03, "x");
    else
        goals.Figure(Per("load with progress / without", entries), ratio, "x");
}

// ---------------------------------------------- a load in a new process

constexpr const char* kFreshLoad = "--fresh-load";
constexpr const char* kFreshFloorCrLf = "--fresh-floor-crlf";
constexpr const char* kFreshFloorLf = "--fresh-floor-lf";

// Run as `bench_playlist --fresh-load FILE`: one load in a process that has
// done nothing else, as a user's first open does. Prints its milliseconds,
// the resident bytes it added beyond the entries' text per entry, and the
// bytes the Playlist counts beyond the text per entry (OverheadBytes).
int FreshLoad(const char* file)
{
    const long before = bench::StatusKiB("VmRSS");
    Playlist playlist;
    const double ms = TimeMs([&] { tovrane::LoadPlaylist(playlist, file); });
    const long after = bench::StatusKiB("VmRSS");
    if (before < 0 || after < 0 || playlist.Count() == 0)
        return 1;
    const double count = playlist.Count();
    std::printf("%.3f %.3f %.3f\n", ms, (static_cast<double>(after - before) * 1024 - bench::TextBytes(playlist)) / count,
                static_cast<double>(playlist.OverheadBytes()) / count);
    return 0;
}

// The floor of a first load in a new process: one buffer of the file's
// size, mapped for huge pages, into which each line that loading keeps is
// copied, and an offset per line in a second such buffer; the file read in
// 64 KiB blocks and its line ends found with memchr. Prints its
// milliseconds.
int FreshFloor(const char* file, char lineEnd)
{
    const double ms = TimeMs([&] {
        const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size <= 0 || info.st_size >= (std::int64_t{1} << 32))
            throw std::runtime_error("the floor cannot read the file");
        const auto size = static_cast<std::size_t>(info.st_size);
        auto map = [](std::size_t bytes) {
            void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (at == MAP_FAILED)
                throw std::runtime_error("the floor cannot map its buffers");
            ::madvise(at, bytes, MADV_HUGEPAGE);
            return at;
        };
        char* const text = static_cast<char*>(map(size));
        // A kept line takes at least two bytes of the file, its own and its end.
        auto* const offsets = static_cast<std::uint32_t*>(map((size / 2 + 1) * sizeof(std::uint32_t)));
        std::vector<char> block(64 * 1024);
        std::size_t used = 0;
        std::size_t lines = 0;
        bool lineStart = true;
        bool comment = false;
        bool skipLf = false;  // the LF after a CR that ended a block
        for (;;) {
            const ssize_t got = ::read(fd, block.data(), block.size());
            if (got <= 0)
                break;
            const char* pos = block.data();
            const char* const end = pos + got;
            if (skipLf && *pos == '\n')
                ++pos;
            skipLf = false;
            while (pos < end) {
                if (lineStart) {
                    comment = *pos == '#' || *pos == lineEnd;
                    if (!comment)
                        offsets[lines++] = static_cast<std::uint32_t>(used);
                    lineStart = false;
                }
                const auto* found = static_cast<const char*>(std::memchr(pos, lineEnd, static_cast<std::size_t>(end - pos)));
                const char* const stop = found != nullptr ? found : end;
                if (!comment) {
                    std::memcpy(text + used, pos, static_cast<std::size_t>(stop - pos));
                    used += static_cast<std::size_t>(stop - pos);
                }
                if (found == nullptr)
                    break;
                pos = found + 1;
                lineStart = true;
                if (lineEnd == '\r') {
                    if (pos == end)
                        skipLf = true;
                    else if (*pos == '\n')
                        ++pos;
                }
            }
        }
        ::close(fd);
        sink = lines + static_cast<unsigned char>(text[used / 2]);
        // Left mapped: the process ends, as the loader's does.
    });
    std::printf("%.3f\n", ms);
    return 0;
}

// This machine hands memory freed for a second or so back to its host and
// then pays for each page again when a process touches it first, which on
// a first load weighs more than the load (FirstLoad says so too). Before
// each new process, twice the file's size is touched and freed, so that
// both contenders meet memory the system has at hand and pay only what
// every system pays: handing it out and clearing it. Without it the one
// that runs second pays the host for whatever the first freed too little.
void WarmFreeMemory(const std::string& file)
{
    const std::size_t bytes = 2 * static_cast<std::size_t>(std::filesystem::file_size(file));
    void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        throw std::runtime_error("cannot map memory to warm");
    ::madvise(at, bytes, MADV_HUGEPAGE);
    std::memset(at, 1, bytes);
    ::munmap(at, bytes);
}

void BenchFreshLoad(const std::string& file, int entries, const FileKind& kind)
{
    std::vector<double> floor, load, resident, counted;
    for (int round = 0; round < kRounds; ++round) {
        double floorMs = 0;
        WarmFreeMemory(file);
        if (!bench::FigureOfFreshRun("bench_playlist", kind.crlf ? kFreshFloorCrLf : kFreshFloorLf, file, floorMs))
            throw std::runtime_error("the fresh-floor child failed");
        std::vector<double> figures;
        WarmFreeMemory(file);
        if (!bench::FiguresOfFreshRun("bench_playlist", kFreshLoad, file, 3, figures))
            throw std::runtime_error("the fresh-load child failed");
        floor.push_back(floorMs);
        load.push_back(figures[0]);
        resident.push_back(figures[1]);
        counted.push_back(figures[2]);
    }
    std::printf("A first load in a new process, %s line ends (%d processes each, alternating, on memory\n"
                "just freed)\n",
                kind.name, kRounds);
    goals.Figure("floor: kept lines into one huge-page buffer, offsets", SpreadOf(floor), "ms");
    goals.Figure("LoadPlaylist", SpreadOf(load), "ms");
    const std::string tag = std::string(", ") + kind.name;
    goals.AtMost(Per("first load in a new process / its floor" + tag, entries), SpreadOf(Ratios(load, floor)), 1.3,
                 "x");
    goals.AtMost(Per("resident bytes per entry beyond text" + tag, entries), SpreadOf(resident), 16, "B");
    goals.Figure("  (OverheadBytes: what the Playlist counts per entry)", SpreadOf(counted), "B");
}

// ------------------------------------------------------------- saving

// A careful peer: the file's bytes, already in memory, written to a
// temporary file in the same folder, made durable, renamed over the target,
// and the folder made durable.
double CarefulPeerSave(const std::string& text, const std::string& target)
{
    return TimeMs([&] {
        const std::string temporary = target + ".peer-tmp";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::size_t done = 0;
        while (fd >= 0 && done < text.size()) {
            const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
            if (wrote <= 0)
                break;
            done += static_cast<std::size_t>(wrote);
        }
        const bool ok = fd >= 0 && done == text.size() && ::fsync(fd) == 0 && ::close(fd) == 0 &&
                        ::rename(temporary.c_str(), target.c_str()) == 0;
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (!ok || dir < 0 || ::fsync(dir) != 0)
            throw std::runtime_error("the careful peer's save failed");
        ::close(dir);
    });
}

// The memory a save needs: the highest resident size during the save above
// the size before it (the kernel's peak, reset just before through
// /proc/self/clear_refs). malloc first gives back what it holds free, so
// whatever the save allocates, from malloc or the system, shows as pages it
// touches; the page cache the file goes to is not the process's.
double SaveHeapMiB(const Playlist& playlist, const std::string& target)
{
    ::malloc_trim(0);
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        if (!reset.flush())
            return -1;
    }
    const long before = bench::StatusKiB("VmRSS");
    tovrane::SavePlaylist(playlist, target);
    const long peak = bench::StatusKiB("VmHWM");
    return static_cast<double>(peak - before) / 1024;
}

void BenchSave(const std::string& file, int entries)
{
    Playlist playlist;
    tovrane::LoadPlaylist(playlist, file);
    std::string text;
    for (int i = 0; i < playlist.Count(); ++i) {
        text += playlist.View(i);
        text += "\r\n";
    }
    const std::string target = folder + "/saved.m3u";
    const std::string peerTarget = folder + "/peer.m3u";
    const std::string linked = folder + "/linked.m3u";
    const std::string otherLink = folder + "/linked-too.m3u";
    tovrane::SavePlaylist(playlist, target);
    CarefulPeerSave(text, peerTarget);
    tovrane::SavePlaylist(playlist, linked);
    ::unlink(otherLink.c_str());
    if (::link(linked.c_str(), otherLink.c_str()) != 0)
        throw std::runtime_error("cannot make a second link");

    std::vector<double> save, peer, inPlace, peerAgain, heap;
    for (int round = 0; round < kRounds; ++round) {
        save.push_back(TimeMs([&] { tovrane::SavePlaylist(playlist, target); }));
        peer.push_back(CarefulPeerSave(text, peerTarget));
        inPlace.push_back(TimeMs([&] { tovrane::SavePlaylist(playlist, linked); }));
        peerAgain.push_back(CarefulPeerSave(text, peerTarget));
        heap.push_back(SaveHeapMiB(playlist, target));
    }
    std::printf("Saving %d entries (%.0f MB; %d rounds, alternating with a careful peer)\n", entries,
                static_cast<double>(text.size()) / 1e6, kRounds);
    goals.Figure("SavePlaylist (through a temporary file)", SpreadOf(save), "ms");
    goals.Figure("careful peer: write, fsync, rename, fsync the folder", SpreadOf(peer), "ms");
    goals.AtMost(Per("save / careful peer", entries), SpreadOf(Ratios(save, peer)), 1.2, "x");
    goals.Figure("  (a hard-linked file, written in place / peer)", SpreadOf(Ratios(inPlace, peerAgain)), "x");
    if (heap.front() < 0)
        goals.NotMeasured(Per("memory a save adds", entries), "cannot reset the peak resident size");
    else
        goals.AtMost(Per("memory a save adds (peak resident)", entries), SpreadOf(heap), 16, "MiB");
    for (const std::string& name : {target, peerTarget, linked, otherLink})
        ::unlink(name.c_str());
}

// A save first looks through its folder for what killed saves left: a
// small playlist saved alone in its folder, and beside 10,000 files.
void BenchSaveBesideManyFiles()
{
    Playlist playlist;
    for (int i = 0; i < 100; ++i)
        playlist.Add("/music/track " + std::to_string(i) + ".flac");
    std::vector<double> alone, crowded;
    const std::string lonely = folder + "/alone";
    const std::string busy = folder + "/beside-many";
    std::filesystem::create_directory(lonely);
    std::filesystem::create_directory(busy);
    for (int i = 0; i < 10'000; ++i)
        std::ofstream(busy + "/track " + std::to_string(i) + ".flac");
    for (int round = 0; round < kRounds; ++round) {
        alone.push_back(TimeMs([&] { tovrane::SavePlaylist(playlist, lonely + "/list.m3u"); }));
        crowded.push_back(TimeMs([&] { tovrane::SavePlaylist(playlist, busy + "/list.m3u"); }));
    }
    std::printf("Saving 100 entries (%d rounds)\n", kRounds);
    goals.Figure("alone in its folder", SpreadOf(alone), "ms");
    goals.Figure("beside 10,000 files", SpreadOf(crowded), "ms");
    std::filesystem::remove_all(lonely);
    std::filesystem::remove_all(busy);
}

// In a shared sticky folder, as /tmp is, another user can plant any number
// of names of the form a save's temporary files take, which the saver may
// not remove. A save beside 100,000 of them is judged against one beside
// 100,000 names of another form: a file system pays for a large folder
// itself (ext4 takes about twice as long to add and rename a name among
// 100,000), and only what the form of the names costs is the program's.
// Against an empty folder it is printed. Rounds alternate; every folder
// belongs to a third user, as /tmp belongs to root. Planting another user's
// files takes root.
void BenchSaveBesidePlantedNames()
{
    std::printf("Saving 100 entries in a shared sticky folder (%d rounds, alternating)\n", kRounds);
    constexpr const char* kGoal = "save beside 100,000 planted names / beside 100,000 others";
    if (::geteuid() != 0) {
        goals.NotMeasured(kGoal, "needs root, to plant another user's files");
        return;
    }
    constexpr uid_t kFolderOwner = 1000, kPlanter = 65534;
    const std::string empty = folder + "/shared-empty";
    const std::string others = folder + "/shared-others";
    const std::string planted = folder + "/shared-planted";
    for (const std::string& shared : {empty, others, planted}) {
        if (::mkdir(shared.c_str(), 0700) != 0 || ::chown(shared.c_str(), kFolderOwner, kFolderOwner) != 0 ||
            ::chmod(shared.c_str(), 01777) != 0)
            throw std::runtime_error("cannot make " + shared);
    }
    auto plant = [](const std::string& where, const char* form) {
        for (int i = 0; i < 100'000; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, form, i);
            const int fd = ::open((where + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 || ::fchown(fd, kPlanter, kPlanter) != 0 || ::close(fd) != 0)
                throw std::runtime_error("cannot plant a name in " + where);
        }
    };
    plant(planted, "/.X.tovrane-%016x.tmp");
    plant(others, "/.X.elsewhere-%016x.tmp");
    Playlist playlist;
    for (int i = 0; i < 100; ++i)
        playlist.Add("/music/track " + std::to_string(i) + ".flac");
    std::vector<double> alone, beside, besideOthers;
    // The first save of a run into each folder, timed as any other.
    for (int round = 0; round < kRounds; ++round) {
        beside.push_back(TimeMs([&] { tovrane::SavePlaylist(playlist, planted + "/list.m3u"); }));
        besideOthers.push_back(TimeMs([&] { tovrane::SavePlaylist(playlist, others + "/list.m3u"); }));
        alone.push_back(TimeMs([&] { tovrane::SavePlaylist(playlist, empty + "/list.m3u"); }));
    }
    goals.Figure("in an empty sticky folder", SpreadOf(alone), "ms");
    goals.Figure("beside 100,000 names of another form", SpreadOf(besideOthers), "ms");
    goals.Figure("beside 100,000 temporary names another user planted", SpreadOf(beside), "ms");
    goals.AtMost(kGoal, SpreadOf(Ratios(beside, besideOthers)), 1.2, "x");
    goals.Figure("  (beside 100,000 planted temporary names / empty folder)", SpreadOf(Ratios(beside, alone)), "x");
    for (const std::string& shared : {empty, others, planted})
        std::filesystem::remove_all(shared);
}

// ------------------------------------------------------------ editing

// Times one edit per round on the loaded list, in microseconds; selecting the entry before
// and putting the list back after are not timed. The spread's top is the
// slowest edit (growing the index, reclaiming garbage).
template <typename Prepare, typename Edit, typename Undo>
bench::Spread TimeEdits(Playlist& playlist, Prepare prepare, Edit edit, Undo undo)
{
    constexpr int kEdits = 101;
    const int count = playlist.Count();
    std::vector<double> us;
    for (int round = 0; round < kEdits; ++round) {
        prepare(playlist);
        us.push_back(1e3 * TimeMs([&] { edit(playlist); }));
        undo(playlist);
    }
    if (playlist.Count() != count)
        throw std::runtime_error("an edit's list was not put back");
    return SpreadOf(us);
}

const char kEditText[] = "/home/listener/Music/Somebody New/Album 01/01 - Song 0000001.flac";

void BenchEdits(const std::string& file, int entries)
{
    Playlist playlist;
    tovrane::LoadPlaylist(playlist, file);
    std::printf("Edits on %d entries (101 rounds each)\n", entries);
    constexpr double kGoal = 10'000;  // microseconds
    goals.AtMost(Per("InsertText at the top", entries),
                 TimeEdits(
                     playlist, [](Playlist& p) { p.SetItemIndex(0); },
                     [](Playlist& p) { tovrane::InsertText(p, kEditText); }, [](Playlist& p) { p.Delete(0); }),
                 kGoal, "us");
    std::string removed;
    goals.AtMost(Per("RemoveFile near the top", entries),
                 TimeEdits(
                     playlist,
                     [&](Playlist& p) {
                         p.SetItemIndex(1);
                         removed = p.Strings(1);
                     },
                     [](Playlist& p) { tovrane::RemoveFile(p); }, [&](Playlist& p) { p.Insert(1, removed); }),
                 kGoal, "us");
    int at = entries / 2;
    goals.AtMost(Per("MoveUp in the middle", entries),
                 TimeEdits(
                     playlist, [&](Playlist& p) { p.SetItemIndex(at); }, [](Playlist& p) { tovrane::MoveUp(p); },
                     [&](Playlist&) { at = at > 1 ? at - 1 : entries - 1; }),
                 kGoal, "us");
    // Rewrites entries in turn, so the old texts become garbage that the
    // pool must reclaim as it goes.
    at = 0;
    goals.AtMost(Per("ChangeItem, entries in turn", entries),
                 TimeEdits(
                     playlist, [&](Playlist& p) { p.SetItemIndex(at); },
                     [](Playlist& p) { tovrane::ChangeItem(p, kEditText); },
                     [&](Playlist&) { at = (at + 7) % entries; }),
                 kGoal, "us");
}

void RunSize(int entries)
{
    std::printf("\n== %d entries\n", entries);
    for (const FileKind& kind : {kCrLf, kLf}) {
        const std::string file = Generate(entries, kind.crlf);
        BenchLoad(file, entries, kind);
        BenchFreshLoad(file, entries, kind);
        if (kind.crlf) {
            BenchProgressLoad(file, entries);
            BenchSave(file, entries);
            BenchEdits(file, entries);
        }
        std::filesystem::remove(file);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, also into a pipe
    if (argc == 3 && argv[1][0] == '-') {
        try {
            if (std::strcmp(argv[1], kFreshLoad) == 0)
                return FreshLoad(argv[2]);
            if (std::strcmp(argv[1], kFreshFloorCrLf) == 0)
                return FreshFloor(argv[2], '\r');
            if (std::strcmp(argv[1], kFreshFloorLf) == 0)
                return FreshFloor(argv[2], '\n');
        } catch (const tovrane::Failure& failure) {
            std::fprintf(stderr, "bench_playlist: %s\n", failure.Message().c_str());
            return 1;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "bench_playlist: %s\n", error.what());
            return 1;
        }
    }
    const bool savesOnly = argc == 2 && std::strcmp(argv[1], "saves") == 0;
    const int only = argc == 2 && !savesOnly ? std::atoi(argv[1]) : 0;
    int status = 0;
    try {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovrane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder");
        folder = pattern;
        if (only == 0 || savesOnly) {
            BenchSaveBesideManyFiles();
            BenchSaveBesidePlantedNames();
        }
        if (!savesOnly && (only == 0 || only == 1'000'000))
            RunSize(1'000'000);
        if (!savesOnly && (only == 0 || only == 10'000'000)) {
            // A file of about 1 GB and two saves of 0.7 GB each at a time.
            const double free = FreeGigabytes(folder);
            if (free < 3) {
                std::printf("\n== 10000000 entries\n");
                bench::Goals::Skipped("every 10M figure", "only " + std::to_string(free) + " GB free in " + folder +
                                                               ", below 3 GB");
            } else {
                RunSize(10'000'000);
            }
        }
        if (only > 0 && only != 1'000'000 && only != 10'000'000)
            RunSize(only);
        status = goals.Finish("bench_playlist");
    } catch (const tovrane::Failure& failure) {
        std::fprintf(stderr, "bench_playlist: %s\n", failure.Message().c_str());
        status = 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_playlist: %s\n", error.what());
        status = 2;
    }
    if (!folder.empty())
        std::filesystem::remove_all(folder);
    return status;
}
