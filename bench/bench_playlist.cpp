// Loading, saving and editing a playlist of 1,000,000 entries, each measured
// against what it is up against: the cost of merely reading the file, what a
// plain line-by-line loader costs, a bare write of the same bytes, and the
// per-entry memory a compact index allows. The goals are printed next to the
// ratios at the end of the run, and the program exits with 1 when one is
// missed or could not be measured. The first load of a session, into a new
// Playlist whose storage is all fresh from the system, is the headline.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "playlist/Commands.h"
#include "playlist/Failure.h"
#include "playlist/PlaylistFile.h"

namespace {

using tovrane::Playlist;

constexpr int kEntries = 1'000'000;

// ------------------------------------------------------------------ files

struct Files {
    std::string dir;
    std::string m3u;    // the generated extended-M3U file
    std::string saved;  // where the save benchmarks write
    std::size_t m3uBytes = 0;
};

Files files;

// An extended-M3U file as a music library exports it: a header, then an
// #EXTINF line before every path, CR LF line ends, paths of about 70 bytes,
// some of them with UTF-8 and Latin-1 bytes.
void Generate(const std::string& name)
{
    static const char* const kArtists[] = {
        "Caf\xc3\xa9 Orchestra", "The Quiet Rooms", "S\xc3\xb8ren Quartet", "Night Ferry",
        "Se\xf1or Trio",         "Grey Harbour",    "M\xc3\xa4rz Ensemble", "Low Tide",
    };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(name.c_str(), "wb"), &std::fclose);
    if (!out)
        throw std::runtime_error("cannot create " + name);
    std::fputs("#EXTM3U\r\n", out.get());
    char line[256];
    for (int i = 0; i < kEntries; ++i) {
        const char* artist = kArtists[i % 8];
        const int album = i / 12 % 100;
        const int track = i % 12 + 1;
        std::fprintf(out.get(), "#EXTINF:%d,%.12s %02d\r\n", 120 + i % 300, artist, track);
        const int n = std::snprintf(line, sizeof line, "/home/listener/Music/%s/Album %02d/%02d - Song %07d.flac\r\n",
                                    artist, album, track, i);
        std::fwrite(line, 1, static_cast<std::size_t>(n), out.get());
    }
    if (std::fflush(out.get()) != 0)
        throw std::runtime_error("cannot write " + name);
}

void MakeFiles()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    files.dir = pattern;
    files.m3u = files.dir + "/library.m3u";
    files.saved = files.dir + "/saved.m3u";
    Generate(files.m3u);
    files.m3uBytes = std::filesystem::file_size(files.m3u);
}

void RemoveFiles()
{
    if (!files.dir.empty())
        std::filesystem::remove_all(files.dir);
}

// ------------------------------------------------------------ loading

// The floor: reading the file in 64 KiB blocks and finding every CR.
void BM_ReadBlocksCountingCR(benchmark::State& state)
{
    std::vector<char> block(64 * 1024);
    for (auto _ : state) {
        const int fd = ::open(files.m3u.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t crs = 0;
        for (;;) {
            const ssize_t got = ::read(fd, block.data(), block.size());
            if (got <= 0)
                break;
            const char* pos = block.data();
            const char* end = pos + got;
            while (const void* cr = std::memchr(pos, '\r', static_cast<std::size_t>(end - pos))) {
                ++crs;
                pos = static_cast<const char*>(cr) + 1;
            }
        }
        ::close(fd);
        benchmark::DoNotOptimize(crs);
    }
}
BENCHMARK(BM_ReadBlocksCountingCR)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a user would write: std::getline into a vector of strings, keeping
// the lines loading keeps.
void BM_GetlineIntoVector(benchmark::State& state)
{
    for (auto _ : state) {
        std::ifstream in(files.m3u, std::ios::binary);
        std::vector<std::string> entries;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == '#')
                continue;
            entries.push_back(line);
        }
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(BM_GetlineIntoVector)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loading into the Playlist of a session that has loaded before, as the
// window's one Playlist does from the second load on; BM_LoadIntoNewPlaylist
// below shows the first.
void BM_LoadPlaylist(benchmark::State& state)
{
    Playlist playlist;
    tovrane::LoadPlaylist(playlist, files.m3u);
    for (auto _ : state)
        tovrane::LoadPlaylist(playlist, files.m3u);
    if (playlist.Count() != kEntries)
        state.SkipWithError("the load did not give every entry");
    state.counters["entries"] = playlist.Count();
    state.counters["overhead_per_entry"] = static_cast<double>(playlist.OverheadBytes()) / playlist.Count();
}
BENCHMARK(BM_LoadPlaylist)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same into a new Playlist each time, as the first load of a session:
// every page of the storage is fresh from the system. Only the load is
// timed, not giving the list back afterwards.
void BM_LoadIntoNewPlaylist(benchmark::State& state)
{
    for (auto _ : state) {
        auto playlist = std::make_unique<Playlist>();
        const auto start = std::chrono::steady_clock::now();
        tovrane::LoadPlaylist(*playlist, files.m3u);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        if (playlist->Count() != kEntries)
            state.SkipWithError("the load did not give every entry");
    }
}
BENCHMARK(BM_LoadIntoNewPlaylist)->Unit(benchmark::kMillisecond)->UseManualTime();

// ------------------------------------------------------------- saving

// One loaded Playlist for saving and editing, shared by the benchmarks below.
Playlist& Loaded()
{
    static Playlist playlist;
    if (playlist.Count() == 0)
        tovrane::LoadPlaylist(playlist, files.m3u);
    return playlist;
}

// The floor: one write of the bytes a save produces, made durable.
void BM_WriteOnceAndFsync(benchmark::State& state)
{
    const Playlist& playlist = Loaded();
    std::string text;
    for (int i = 0; i < playlist.Count(); ++i) {
        text += playlist.View(i);
        text += "\r\n";
    }
    for (auto _ : state) {
        const int fd = ::open(files.saved.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        const int synced = ::fsync(fd);
        ::close(fd);
        if (wrote != static_cast<ssize_t>(text.size()) || synced != 0)
            state.SkipWithError("write failed");
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_WriteOnceAndFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SavePlaylist(benchmark::State& state)
{
    const Playlist& playlist = Loaded();
    for (auto _ : state)
        tovrane::SavePlaylist(playlist, files.saved);
}
BENCHMARK(BM_SavePlaylist)->Unit(benchmark::kMillisecond)->UseRealTime();

// A file with a second hard link is written in place: space reserved, the
// old bytes overwritten, the file cut to length and flushed.
void BM_SavePlaylistInPlace(benchmark::State& state)
{
    const Playlist& playlist = Loaded();
    const std::string target = files.dir + "/linked.m3u";
    const std::string other = files.dir + "/linked-too.m3u";
    tovrane::SavePlaylist(playlist, target);
    ::unlink(other.c_str());  // left by an earlier run of this benchmark
    if (::link(target.c_str(), other.c_str()) != 0) {
        state.SkipWithError("cannot make the second link");
        return;
    }
    for (auto _ : state)
        tovrane::SavePlaylist(playlist, target);
}
BENCHMARK(BM_SavePlaylistInPlace)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every replacing save looks through its folder for temporary files that a
// killed save left: a small playlist saved beside range(0) other files.
void BM_SaveBesideManyFiles(benchmark::State& state)
{
    const std::string folder = files.dir + "/beside-" + std::to_string(state.range(0));
    std::filesystem::create_directory(folder);
    for (int64_t i = 0; i < state.range(0); ++i)
        std::ofstream(folder + "/track " + std::to_string(i) + ".flac");
    Playlist playlist;
    for (int i = 0; i < 100; ++i)
        playlist.Add("/music/track " + std::to_string(i) + ".flac");
    for (auto _ : state)
        tovrane::SavePlaylist(playlist, folder + "/list.m3u");
}
BENCHMARK(BM_SaveBesideManyFiles)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// ------------------------------------------------------------ editing

// Times one edit per iteration on the loaded list; selecting the entry
// before and putting the list back after are not timed. Besides the mean,
// the slowest edit is kept: a single slow edit (growing the index,
// reclaiming garbage) is what a user would notice.
template <typename Prepare, typename Edit, typename Undo>
void TimeEdits(benchmark::State& state, Prepare prepare, Edit edit, Undo undo)
{
    Playlist& playlist = Loaded();
    double slowest = 0;
    for (auto _ : state) {
        prepare(playlist);
        const auto start = std::chrono::steady_clock::now();
        edit(playlist);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        slowest = std::max(slowest, took.count());
        undo(playlist);
    }
    state.counters["slowest_ms"] = slowest * 1e3;
    if (playlist.Count() != kEntries)
        state.SkipWithError("the list was not put back");
}

const char kEditText[] = "/home/listener/Music/Somebody New/Album 01/01 - Song 0000001.flac";

void BM_InsertTextAtTop(benchmark::State& state)
{
    TimeEdits(
        state, [](Playlist& p) { p.SetItemIndex(0); }, [](Playlist& p) { tovrane::InsertText(p, kEditText); },
        [](Playlist& p) { p.Delete(0); });
}
BENCHMARK(BM_InsertTextAtTop)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_RemoveFileNearTop(benchmark::State& state)
{
    std::string removed;
    TimeEdits(
        state,
        [&](Playlist& p) {
            p.SetItemIndex(1);
            removed = p.Strings(1);
        },
        [](Playlist& p) { tovrane::RemoveFile(p); }, [&](Playlist& p) { p.Insert(1, removed); });
}
BENCHMARK(BM_RemoveFileNearTop)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_MoveUp(benchmark::State& state)
{
    int at = kEntries / 2;
    TimeEdits(
        state, [&](Playlist& p) { p.SetItemIndex(at); }, [](Playlist& p) { tovrane::MoveUp(p); },
        [&](Playlist&) { at = at > 1 ? at - 1 : kEntries - 1; });
}
BENCHMARK(BM_MoveUp)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Rewrites entries in turn, so the old texts become garbage that the pool
// must reclaim as it goes; the slowest edit shows what that costs.
void BM_ChangeItem(benchmark::State& state)
{
    int at = 0;
    TimeEdits(
        state, [&](Playlist& p) { p.SetItemIndex(at); }, [](Playlist& p) { tovrane::ChangeItem(p, kEditText); },
        [&](Playlist&) { at = (at + 7) % kEntries; });
}
BENCHMARK(BM_ChangeItem)->Unit(benchmark::kMicrosecond)->UseManualTime();

// ------------------------------------------------------------ summary

// Keeps every benchmark's seconds per iteration and counters for the summary.
class Recorder : public benchmark::ConsoleReporter {
public:
    struct Result {
        double seconds = 0;
        std::map<std::string, double> counters;
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0)
                continue;
            Result& result = results[run.benchmark_name()];
            result.seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            for (const auto& [name, counter] : run.counters)
                result.counters[name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    const Result* Find(const std::string& prefix) const
    {
        for (const auto& [name, result] : results) {
            if (name.rfind(prefix, 0) == 0)
                return &result;
        }
        return nullptr;
    }

    std::map<std::string, Result> results;
};

// ------------------------------------------------- a load in a new process

// What the benchmark file holds besides its entries, all of which a load
// drops.
struct Comments {
    std::size_t lines = 0;
    std::size_t extinf = 0;
};

Comments CountComments()
{
    std::ifstream in(files.m3u, std::ios::binary);
    Comments comments;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '#') {
            ++comments.lines;
            comments.extinf += line.rfind("#EXTINF", 0) == 0;
        }
    }
    return comments;
}

constexpr const char* kFreshLoad = "--fresh-load";

long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

// Run as `bench_playlist --fresh-load FILE`: one load in a process that has
// done nothing else, as a user's first open does; prints its seconds and
// the resident bytes it added beyond the entries' text, per entry.
int FreshLoad(const char* file)
{
    const long before = StatusKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    Playlist playlist;
    tovrane::LoadPlaylist(playlist, file);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const long after = StatusKiB("VmRSS");
    if (before < 0 || after < 0 || playlist.Count() == 0)
        return 1;
    std::size_t text = 0;
    for (int i = 0; i < playlist.Count(); ++i)
        text += playlist.View(i).size();
    const double added = (static_cast<double>(after - before) * 1024 - static_cast<double>(text)) / playlist.Count();
    std::printf("%.9f %.3f\n", took.count(), added);
    return 0;
}

struct FreshResult {
    double seconds = 0;
    double residentPerEntry = 0;
};

// Starts this program anew for FreshLoad, a few times; keeps the fastest
// load and the largest memory figure.
bool RunFreshLoads(FreshResult& result)
{
    bool any = false;
    for (int run = 0; run < 5; ++run) {
        int channel[2];
        if (::pipe(channel) != 0)
            return any;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(channel[1], STDOUT_FILENO);
            ::close(channel[0]);
            ::close(channel[1]);
            ::execl("/proc/self/exe", "bench_playlist", kFreshLoad, files.m3u.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(channel[1]);
        char buffer[128] = {};
        std::size_t got = 0;
        for (ssize_t n; got + 1 < sizeof buffer && (n = ::read(channel[0], buffer + got, sizeof buffer - 1 - got)) > 0;)
            got += static_cast<std::size_t>(n);
        ::close(channel[0]);
        int status = 0;
        double seconds = 0, perEntry = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            std::sscanf(buffer, "%lf %lf", &seconds, &perEntry) != 2)
            return any;
        result.seconds = any ? std::min(result.seconds, seconds) : seconds;
        result.residentPerEntry = any ? std::max(result.residentPerEntry, perEntry) : perEntry;
        any = true;
    }
    return any;
}

// Every goal printed below clears this when it is missed or not measured.
bool allMet = true;

void NotRun(const char* what)
{
    allMet = false;
    std::printf("  %-52s %10s\n", what, "(not run)");
}

bool Met(bool met)
{
    allMet = allMet && met;
    return met;
}

void Line(const char* what, const Recorder::Result* a, const Recorder::Result* b, bool higherIsBetter,
          double goal)
{
    if (a == nullptr || b == nullptr) {
        NotRun(what);
        return;
    }
    const double ratio = a->seconds / b->seconds;
    const bool met = Met(higherIsBetter ? ratio >= goal : ratio <= goal);
    std::printf("  %-52s %9.2fx   goal %s %.1fx   %s\n", what, ratio, higherIsBetter ? ">=" : "<=", goal,
                met ? "met" : "MISSED");
}

// Saving replaces the file through a temporary one, or writes it in place;
// both against one write of the same bytes made durable.
void PrintSaveGoal(const Recorder& recorder)
{
    const auto* floor = recorder.Find("BM_WriteOnceAndFsync");
    Line("SavePlaylist / one write() of the bytes + fsync", recorder.Find("BM_SavePlaylist/"), floor, false, 1.3);
    if (const auto* inPlace = recorder.Find("BM_SavePlaylistInPlace"); inPlace != nullptr && floor != nullptr)
        std::printf("  %-52s %9.2fx   (a hard-linked file, written in place)\n",
                    "SavePlaylist in place / one write() + fsync", inPlace->seconds / floor->seconds);
    const auto* alone = recorder.Find("BM_SaveBesideManyFiles/0/");
    const auto* crowded = recorder.Find("BM_SaveBesideManyFiles/10000/");
    if (alone != nullptr && crowded != nullptr)
        std::printf("  %-52s %9.2f ms   beside none %.2f ms (the look for what killed saves left)\n",
                    "100 entries saved beside 10,000 files", crowded->seconds * 1e3, alone->seconds * 1e3);
}

void PrintSummary(const Recorder& recorder, const Comments& comments, const FreshResult* fresh)
{
    std::printf("\nGoals, on %d entries (%.1f MB extended-M3U file; a load drops its %zu comment lines, %zu of them "
                "#EXTINF):\n",
                kEntries, files.m3uBytes / 1e6, comments.lines, comments.extinf);
    const auto* first = recorder.Find("BM_LoadIntoNewPlaylist");
    const auto* reload = recorder.Find("BM_LoadPlaylist");
    const auto* floor = recorder.Find("BM_ReadBlocksCountingCR");
    if (first != nullptr && reload != nullptr && floor != nullptr)
        std::printf("  %-52s %9.1f ms   reload %.1f ms   reading alone %.1f ms\n", "first load", first->seconds * 1e3,
                    reload->seconds * 1e3, floor->seconds * 1e3);
    Line("first load / read in 64 KiB blocks counting CR", first, floor, false, 2.5);
    Line("reload / read in 64 KiB blocks counting CR", reload, floor, false, 2.0);
    Line("std::getline into vector<string> / first load", recorder.Find("BM_GetlineIntoVector"), first, true, 3.0);
    PrintSaveGoal(recorder);
    if (reload != nullptr && reload->counters.count("overhead_per_entry")) {
        const double overhead = reload->counters.at("overhead_per_entry");
        std::printf("  %-52s %9.1f    goal <= 24      %s\n", "overhead bytes per entry beyond its text", overhead,
                    Met(overhead <= 24) ? "met" : "MISSED");
    } else {
        NotRun("overhead bytes per entry beyond its text");
    }
    if (fresh == nullptr) {
        NotRun("resident bytes a load adds per entry beyond text");
    } else {
        std::printf("  %-52s %9.1f    goal <= 16      %s\n", "resident bytes a load adds per entry beyond text",
                    fresh->residentPerEntry, Met(fresh->residentPerEntry <= 16) ? "met" : "MISSED");
        std::printf("  %-52s %9.1f ms   (a new process's first load, for comparison)\n", "load in a new process",
                    fresh->seconds * 1e3);
    }
    std::printf("Edits on %d entries (goal: well under 10 ms each):\n", kEntries);
    for (const char* name : {"BM_InsertTextAtTop", "BM_RemoveFileNearTop", "BM_MoveUp", "BM_ChangeItem"}) {
        const auto* edit = recorder.Find(name);
        if (edit == nullptr) {
            NotRun(name + 3);
            continue;
        }
        const double slowest = edit->counters.count("slowest_ms") ? edit->counters.at("slowest_ms") : 0;
        std::printf("  %-52s %9.1f us mean, %.3f ms slowest   %s\n", name + 3, edit->seconds * 1e6, slowest,
                    Met(slowest < 10) ? "met" : "MISSED");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], kFreshLoad) == 0) {
        try {
            return FreshLoad(argv[2]);
        } catch (const tovrane::Failure& failure) {
            std::fprintf(stderr, "bench_playlist: %s\n", failure.Message().c_str());
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int status = 0;
    try {
        MakeFiles();
        FreshResult fresh;
        const bool freshRan = RunFreshLoads(fresh);
        Recorder recorder;
        benchmark::RunSpecifiedBenchmarks(&recorder);
        PrintSummary(recorder, CountComments(), freshRan ? &fresh : nullptr);
        if (!allMet)
            status = 1;
    } catch (const tovrane::Failure& failure) {
        std::fprintf(stderr, "bench_playlist: %s\n", failure.Message().c_str());
        status = 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_playlist: %s\n", error.what());
        status = 1;
    }
    RemoveFiles();
    benchmark::Shutdown();
    return status;
}
