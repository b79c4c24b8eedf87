// Loads and saves on a thread of their own: how far they have got, Cancel,
// the handover of a loaded list, and the budget a load shares with the list
// it replaces.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "playlist/Failure.h"
#include "playlist/PlaylistFile.h"
#include "playlist/Progress.h"
#include "playlist/detail/files/LoadBlockSize.h"
#include "playlist/detail/store/StorageBudget.h"
#include "tests/playlist/FileTestSupport.h"
#include "tests/playlist/SystemCallHooks.h"

namespace tovrane {
namespace {

using namespace test;
using Entries = std::vector<std::string>;

Entries EntriesOf(const Playlist& playlist)
{
    Entries entries;
    for (int i = 0; i < playlist.Count(); ++i)
        entries.push_back(playlist.Strings(i));
    return entries;
}

// What a piece of work ended with: a Failure's message, "(cancelled)", or
// "(no failure)".
std::string OutcomeOf(const std::function<void()>& work)
{
    try {
        return MessageOf(work);
    } catch (const Cancelled&) {
        return "(cancelled)";
    }
}

// A list whose text takes several of the save's buffers.
const Playlist& LongPlaylist()
{
    static Playlist list;
    if (list.Count() == 0) {
        for (int i = 0; i < 40000; ++i)
            list.Add("/music/track-" + std::to_string(i) + ".mp3");
    }
    return list;
}

const std::string kOld = "old one\r\nold two\r\n";

// ------------------------------------------------------- the handover

TEST(TakeEntries, TakesTheLoadedEntriesAsOneResetWithNoneSelected)
{
    Playlist shown;
    for (const char* text : {"A", "B", "C"})
        shown.Add(text);
    shown.SetItemIndex(1);
    CountingObserver observer;
    shown.SetObserver(&observer);
    Playlist loaded;
    loaded.Add("X");
    loaded.Add("Y");
    const std::size_t loadedHeld = loaded.HeldBytes();

    shown.TakeEntries(loaded);

    EXPECT_EQ(EntriesOf(shown), (Entries{"X", "Y"}));
    EXPECT_EQ(shown.ItemIndex(), -1);
    EXPECT_EQ(shown.HeldBytes(), loadedHeld);
    EXPECT_EQ(observer.resets, 1);
    EXPECT_EQ(observer.afterResets, 1);
    EXPECT_EQ(observer.rowCalls, 0);
    EXPECT_EQ(observer.selections, 1);
    EXPECT_EQ(loaded.Count(), 0);
    EXPECT_EQ(loaded.ItemIndex(), -1);
    // Both go on as lists of their own.
    loaded.Add("Z");
    shown.Add("W");
    EXPECT_EQ(EntriesOf(loaded), (Entries{"Z"}));
    EXPECT_EQ(EntriesOf(shown), (Entries{"X", "Y", "W"}));
}

TEST(HeldBytes, AreTheTextAndItsBooks)
{
    Playlist playlist;
    std::size_t text = 0;
    for (int i = 0; i < 5000; ++i) {
        const std::string entry = "/music/" + std::to_string(i) + ".mp3";
        playlist.Add(entry);
        text += entry.size();
    }
    playlist.Delete(10);
    text -= std::string("/music/10.mp3").size();
    EXPECT_EQ(playlist.HeldBytes(), text + playlist.OverheadBytes());
}

// ------------------------------------------------------------ loading

TEST(LoadProgress, CountsTheBytesOfAPlainFileUpToItsSize)
{
    TempFolder folder;
    std::string bytes;
    for (int i = 0; i < 100; ++i)
        bytes += "/music/" + std::to_string(i) + ".mp3\r\n";
    WriteBytes(folder / "list.m3u", bytes);
    BlockSize size(97);
    Progress progress;
    Hooks hooks;
    std::vector<std::uint64_t> seen;  // Done, as each read begins
    Hooks::state.read = [&](int, int fd, void* buffer, std::size_t n) -> ssize_t {
        seen.push_back(progress.Done());
        EXPECT_EQ(progress.Total(), bytes.size());
        return detail::RealSystemCalls().read(fd, buffer, n);
    };
    Playlist fresh;
    LoadPlaylist(fresh, folder / "list.m3u", progress, 0);

    EXPECT_EQ(fresh.Count(), 100);
    EXPECT_EQ(progress.Total(), bytes.size());
    EXPECT_EQ(progress.Done(), progress.Total());
    ASSERT_EQ(seen.size(), (bytes.size() + 96) / 97 + 1);  // the last read finds the end
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], std::min<std::uint64_t>(i * 97, bytes.size())) << "read " << i + 1;
}

// A load that stops at byte 26 has read what it will: its count ends at
// the bytes read, not where the read before them left it.
TEST(LoadProgress, EndsAtTheBytesReadWhereByte26EndsTheData)
{
    TempFolder folder;
    const std::string bytes = "a\r\nb\r\n\x1a" + std::string(50, 'x');
    WriteBytes(folder / "list.m3u", bytes);
    Progress progress;
    Playlist fresh;
    LoadPlaylist(fresh, folder / "list.m3u", progress, 0);
    EXPECT_EQ(EntriesOf(fresh), (Entries{"a", "b"}));
    EXPECT_EQ(progress.Total(), bytes.size());
    EXPECT_EQ(progress.Done(), bytes.size());
}

TEST(LoadProgress, KnowsNoTotalOfAPipe)
{
    TempFolder folder;
    const std::string fifo = folder / "pipe.m3u";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A reader of our own keeps the pipe's bytes there once the writer is
    // gone, so the load reads them and then the end.
    const int keep = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(keep, 0);
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string bytes = "a\r\nb\r\nc\r\n";
    ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(writer);

    Progress progress;
    Playlist fresh;
    LoadPlaylist(fresh, fifo, progress, 0);
    ::close(keep);

    EXPECT_EQ(EntriesOf(fresh), (Entries{"a", "b", "c"}));
    EXPECT_EQ(progress.Total(), 0u);
    EXPECT_EQ(progress.Done(), bytes.size());
}

// The window cancels while read number `cancelAt` is under way: no read
// follows it, the file is closed, and the load ends with Cancelled.
class LoadCancel : public testing::TestWithParam<int> {};

TEST_P(LoadCancel, StopsBeforeTheNextReadAndClosesTheFile)
{
    const int cancelAt = GetParam();
    TempFolder folder;
    WriteBytes(folder / "list.m3u", "a\r\nb\r\nc\r\nd\r\n");
    BlockSize size(4);
    Progress progress;
    Hooks hooks;
    bool cancelled = false;
    Hooks::state.read = [&](int call, int fd, void* buffer, std::size_t n) -> ssize_t {
        const ssize_t got = detail::RealSystemCalls().read(fd, buffer, n);
        if (call == cancelAt)
            cancelled = progress.Cancel();
        return got;
    };
    Playlist fresh;
    EXPECT_EQ(OutcomeOf([&] { LoadPlaylist(fresh, folder / "list.m3u", progress, 0); }), "(cancelled)");
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(Hooks::state.reads, cancelAt);
    EXPECT_EQ(Hooks::state.openFds, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, LoadCancel, testing::Values(1, 2, 3),
                         [](const auto& info) { return "at_read_" + std::to_string(info.param); });

TEST(LoadCancel, BeforeTheFirstReadReadsNothing)
{
    TempFolder folder;
    WriteBytes(folder / "list.m3u", "a\r\n");
    Progress progress;
    ASSERT_TRUE(progress.Cancel());
    Hooks hooks;
    Playlist fresh;
    EXPECT_EQ(OutcomeOf([&] { LoadPlaylist(fresh, folder / "list.m3u", progress, 0); }), "(cancelled)");
    EXPECT_EQ(Hooks::state.reads, 0);
    EXPECT_EQ(Hooks::state.openFds, 0);
    EXPECT_EQ(fresh.Count(), 0);
}

// While a load runs the list it is to replace still holds its memory: the
// budget counts both. The same load fits where nothing is held beside it,
// and a reload in place, which reuses the old list's memory, fits too.
TEST(LoadBudget, CountsTheListBeingReplaced)
{
    TempFolder folder;
    std::string bytes;
    for (int i = 0; i < 100000; ++i)
        bytes += "/music/album/track-" + std::to_string(i) + ".mp3\r\n";
    WriteBytes(folder / "list.m3u", bytes);
    Playlist shown;
    LoadPlaylist(shown, folder / "list.m3u");
    ASSERT_EQ(shown.Count(), 100000);
    const std::size_t one = shown.HeldBytes();
    Budget budget(one + one / 2);

    Playlist fresh;
    Progress progress;
    EXPECT_EQ(OutcomeOf([&] { LoadPlaylist(fresh, folder / "list.m3u", progress, shown.HeldBytes()); }),
              "Unable to insert a line");
    EXPECT_GT(fresh.Count(), 0);
    EXPECT_LT(fresh.Count(), 100000);

    Playlist alone;
    Progress progressAlone;
    EXPECT_EQ(OutcomeOf([&] { LoadPlaylist(alone, folder / "list.m3u", progressAlone, 0); }), "(no failure)");
    EXPECT_EQ(alone.Count(), 100000);

    EXPECT_EQ(OutcomeOf([&] { LoadPlaylist(shown, folder / "list.m3u"); }), "(no failure)");
    EXPECT_EQ(shown.Count(), 100000);
}

// What a load held beside stays with the Playlist it loaded into: the one
// that took its entries has its whole budget again.
TEST(LoadBudget, StaysBehindWhenTheEntriesAreHandedOver)
{
    TempFolder folder;
    WriteBytes(folder / "list.m3u", "a\r\nb\r\n");
    constexpr std::size_t kBudget = 1 << 20;
    Budget budget(kBudget);
    Playlist fresh;
    Progress progress;
    LoadPlaylist(fresh, folder / "list.m3u", progress, kBudget - 64 * 1024);
    Playlist shown;
    shown.TakeEntries(fresh);
    const std::string entry(200, 'x');
    EXPECT_EQ(MessageOf([&] {
                  for (int i = 0; i < 2000; ++i)
                      shown.Add(entry);
              }),
              "(no failure)");
    EXPECT_EQ(shown.Count(), 2002);
}

// ------------------------------------------------------------- saving

// Where the window cancels a save, by a hook on one of its calls: before
// the commit the old file stays byte for byte and nothing is left beside
// it; from the commit on Cancel returns false and the save runs to its end.
struct SaveCancelCase {
    const char* name;
    bool inPlace;  // the file has a second link, so it is written in place
    // Makes the hook that calls `cancel` at the chosen point.
    std::function<void(const std::function<void()>& cancel)> arm;
    bool cancels;  // what Cancel returns
    bool unnamedFirst = false;  // the point is met only where the new file starts out unnamed
};

void PrintTo(const SaveCancelCase& c, std::ostream* out)
{
    *out << c.name;
}

HookState::Hook CallingAt(int which, const std::function<void()>& cancel)
{
    return [which, cancel](int call) {
        if (call == which)
            cancel();
        return 0;
    };
}

HookState::Write CancellingAtWrite(int which, const std::function<void()>& cancel)
{
    return [which, cancel](int call, int fd, const void* data, std::size_t size) -> ssize_t {
        if (call == which)
            cancel();
        return RealWrite(fd, data, size);
    };
}

const SaveCancelCase kSaveCancelCases[] = {
    {"new_file_first_write", false, [](const auto& cancel) { Hooks::state.write = CancellingAtWrite(1, cancel); },
     true},
    {"new_file_second_write", false, [](const auto& cancel) { Hooks::state.write = CancellingAtWrite(2, cancel); },
     true},
    {"new_file_flush", false, [](const auto& cancel) { Hooks::state.fsync = CallingAt(1, cancel); }, true},
    // Named for the rename, it must still go.
    {"new_file_named", false,
     [](const auto& cancel) {
         Hooks::state.linkat = [cancel](int call, const char*, int) {
             if (call == 1)
                 cancel();
             return 0;
         };
     },
     true, true},
    {"rename", false, [](const auto& cancel) { Hooks::state.rename = CallingAt(1, cancel); }, false},
    {"folder_flush_after_rename", false, [](const auto& cancel) { Hooks::state.fsync = CallingAt(2, cancel); },
     false},
    {"in_place_reservation", true, [](const auto& cancel) { Hooks::state.fallocate = CallingAt(1, cancel); },
     true},
    {"in_place_first_write", true, [](const auto& cancel) { Hooks::state.write = CancellingAtWrite(1, cancel); },
     false},
    {"in_place_cut", true, [](const auto& cancel) { Hooks::state.ftruncate = CallingAt(1, cancel); }, false},
};

class SaveCancel : public testing::TestWithParam<SaveCancelCase> {};

TEST_P(SaveCancel, KeepsTheOldFileUntilTheCommitAndRunsToTheEndAfterIt)
{
    const SaveCancelCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOld);
    if (c.unnamedFirst && !OffersUnnamedFiles(folder.Path()))
        GTEST_SKIP() << "needs a file system with unnamed files (O_TMPFILE) for " << folder.Path();
    if (c.inPlace) {
        ASSERT_EQ(::link(path.c_str(), (folder / "link.m3u").c_str()), 0);
    }
    const Names before = folder.List();
    const Playlist& playlist = LongPlaylist();
    Progress progress;
    Hooks hooks;
    int calls = 0;
    bool returned = false, cancellable = true;
    int writesBefore = 0;
    c.arm([&] {
        ++calls;
        cancellable = progress.Cancellable();
        returned = progress.Cancel();
        writesBefore = Hooks::state.writes;
    });

    const std::string outcome = OutcomeOf([&] { SavePlaylist(playlist, path, progress); });

    ASSERT_EQ(calls, 1);
    EXPECT_EQ(returned, c.cancels);
    EXPECT_EQ(cancellable, c.cancels);
    EXPECT_EQ(folder.List(), before);
    EXPECT_EQ(Hooks::state.openFds, 0);
    if (c.cancels) {
        EXPECT_EQ(outcome, "(cancelled)");
        EXPECT_EQ(ReadBytes(path), kOld);
        EXPECT_EQ(Hooks::state.renames, 0);
        EXPECT_EQ(Hooks::state.writes, writesBefore);  // none after the Cancel
    } else {
        EXPECT_EQ(outcome, "(no failure)");
        Playlist again;
        LoadPlaylist(again, path);
        EXPECT_EQ(again.Count(), playlist.Count());
        EXPECT_EQ(progress.Done(), static_cast<std::uint64_t>(playlist.Count()));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SaveCancel, testing::ValuesIn(kSaveCancelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveCancel, BeforeTheSaveBeginsWritesNothing)
{
    TempFolder folder;
    WriteBytes(folder / "list.m3u", kOld);
    Progress progress;
    ASSERT_TRUE(progress.Cancel());
    Hooks hooks;
    EXPECT_EQ(OutcomeOf([&] { SavePlaylist(LongPlaylist(), folder / "list.m3u", progress); }), "(cancelled)");
    EXPECT_EQ(Hooks::state.writes, 0);
    EXPECT_EQ(Hooks::state.openFds, 0);
    EXPECT_EQ(ReadBytes(folder / "list.m3u"), kOld);
    EXPECT_EQ(folder.List(), Names{"list.m3u"});
}

// A device has no old bytes to keep: a save to one stays cancellable up to
// its last write.
TEST(SaveCancel, ToADeviceStaysCancellableToTheLastWrite)
{
    const Playlist& playlist = LongPlaylist();
    int writes = 0;
    {
        Hooks counting;
        Progress progress;
        SavePlaylist(playlist, "/dev/null", progress);
        writes = Hooks::state.writes;
        EXPECT_EQ(progress.Done(), static_cast<std::uint64_t>(playlist.Count()));
    }
    ASSERT_GT(writes, 1);
    Hooks hooks;
    Progress progress;
    bool returned = false;
    Hooks::state.write = CancellingAtWrite(writes, [&] { returned = progress.Cancel(); });
    EXPECT_EQ(OutcomeOf([&] { SavePlaylist(playlist, "/dev/null", progress); }), "(cancelled)");
    EXPECT_TRUE(returned);
    EXPECT_EQ(Hooks::state.openFds, 0);
}

TEST(SaveProgress, CountsTheEntriesWrittenUpToCount)
{
    TempFolder folder;
    const Playlist& playlist = LongPlaylist();
    Progress progress;
    Hooks hooks;
    std::vector<std::uint64_t> seen;  // Done, as each write begins
    Hooks::state.write = [&](int, int fd, const void* data, std::size_t size) -> ssize_t {
        EXPECT_EQ(progress.Total(), static_cast<std::uint64_t>(playlist.Count()));
        seen.push_back(progress.Done());
        return RealWrite(fd, data, size);
    };
    SavePlaylist(playlist, folder / "list.m3u", progress);
    ASSERT_GT(seen.size(), 2u);
    EXPECT_EQ(seen.front(), 0u);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GT(seen[i], seen[i - 1]);
        EXPECT_LT(seen[i], progress.Total());
    }
    EXPECT_EQ(progress.Done(), progress.Total());
}

// A save blocked in a write (a reader that does not read, a stalled mount)
// lets Cancel return at once, and reads no entry after it: the window may
// change the list at once. The hook records the order of events; a save
// that went on would make a second write, or fail on the emptied list.
TEST(SaveCancel, BlockedInAWriteReadsNoEntryAfterCancelReturns)
{
    TempFolder folder;
    WriteBytes(folder / "list.m3u", kOld);
    Playlist playlist;
    for (int i = 0; i < 40000; ++i)
        playlist.Add("/music/track-" + std::to_string(i) + ".mp3");
    Progress progress;
    Hooks hooks;
    std::mutex mutex;
    std::condition_variable changed;
    bool inWrite = false, released = false;
    std::vector<std::string> events;
    Hooks::state.write = [&](int call, int fd, const void* data, std::size_t size) -> ssize_t {
        std::unique_lock<std::mutex> lock(mutex);
        events.push_back("write " + std::to_string(call));
        if (call == 1) {
            inWrite = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            events.push_back("write 1 returns");
        }
        return RealWrite(fd, data, size);
    };
    auto save = std::async(std::launch::async, [&] { SavePlaylist(playlist, folder / "list.m3u", progress); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return inWrite; });
    }
    auto cancel = std::async(std::launch::async, [&] { return progress.Cancel(); });
    // Only a guard against a hang: a Cancel that waited for the write would
    // never return while the write is held.
    const bool returnedAtOnce = cancel.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (returnedAtOnce) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("cancel returned");
        playlist.Clear();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    EXPECT_TRUE(cancel.get());
    EXPECT_EQ(OutcomeOf([&] { save.get(); }), "(cancelled)");
    EXPECT_TRUE(returnedAtOnce);
    EXPECT_EQ(events, (std::vector<std::string>{"write 1", "cancel returned", "write 1 returns"}));
    EXPECT_EQ(ReadBytes(folder / "list.m3u"), kOld);
    EXPECT_EQ(folder.List(), Names{"list.m3u"});
    EXPECT_EQ(Hooks::state.openFds, 0);
}

// -------------------------------------------------------- the Progress

TEST(ProgressState, CommitAndCancelExcludeEachOther)
{
    Progress committed;
    committed.Start(10);
    committed.Advance(4);
    EXPECT_EQ(committed.Total(), 10u);
    EXPECT_EQ(committed.Done(), 4u);
    EXPECT_TRUE(committed.Cancellable());
    committed.Commit();
    EXPECT_FALSE(committed.Cancellable());
    EXPECT_FALSE(committed.Cancel());
    EXPECT_NO_THROW(committed.ThrowIfCancelled());
    EXPECT_NO_THROW(committed.Commit());

    Progress cancelled;
    EXPECT_TRUE(cancelled.Cancel());
    EXPECT_TRUE(cancelled.Cancel());
    EXPECT_TRUE(cancelled.Cancellable()) << "a cancelled work never commits";
    EXPECT_THROW(cancelled.ThrowIfCancelled(), Cancelled);
    EXPECT_THROW(cancelled.Commit(), Cancelled);
}

}  // namespace
}  // namespace tovrane
