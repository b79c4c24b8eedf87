// Saves and loads of one plain file by several of our own processes at once.
// A file with two hard links is written in place, over its old bytes; two
// such saves at once, or a load during one, must never meet each other's
// bytes: each in-place save holds an exclusive lock on the file from before
// its first byte to its end, and each load a shared one while it reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "playlist/Failure.h"
#include "playlist/PlaylistFile.h"
#include "tests/playlist/FileTestSupport.h"
#include "tests/playlist/SystemCallHooks.h"

namespace tovrane {
namespace {

using namespace test;

const std::string kOldText = "old one\r\nold two\r\n";

// A playlist of `entries` entries that all begin with `letter`, and its text.
std::string Fill(Playlist& playlist, int entries, char letter)
{
    std::string text;
    for (int i = 0; i < entries; ++i) {
        const std::string entry = std::string(1, letter) + "/music/album " + std::to_string(i / 12) + "/track " +
                                  std::to_string(i) + ".flac";
        playlist.Add(entry);
        text += entry + "\r\n";
    }
    return text;
}

// A file of two names, so that a save writes it in place.
struct LinkedFile {
    explicit LinkedFile(const TempFolder& folder) : path(folder / "list.m3u"), other(folder / "other.m3u")
    {
        WriteBytes(path, kOldText);
        EXPECT_EQ(::link(path.c_str(), other.c_str()), 0);
    }
    std::string path, other;
};

// What became of one process's work, told to the test through a pipe.
enum Outcome : char {
    kWhole = 'w',    // at once
    kWaited = 'a',   // whole, after waiting for the other's lock
    kRefused = 'r',  // "Cannot create file"
    kOther = 'o',
};

// Starts a process that closes `others` (the ends of the test's pipes that
// are not its own), waits until the pipe whose read end is `gate` has no
// writer left, then runs `work` and writes `who` and its outcome to the
// pipe end `report`.
pid_t StartAtGate(int gate, std::initializer_list<int> others, int report, char who,
                  const std::function<Outcome()>& work)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const int fd : others)
            ::close(fd);
        char byte;
        (void)!::read(gate, &byte, 1);  // returns at the gate's end
        const char told[2] = {who, work()};
        ::_exit(::write(report, told, 2) == 2 ? 0 : 1);
    }
    return pid;
}

// Two processes save a long and a short playlist in place at once, round
// after round: the short save starts when the long one makes its first
// write. Without the lock the short save's cut shortens the long text, or
// the long save's cut pads the short one with zeros: a file that is
// neither text, and both saves reporting success. With it, each save is
// whole or refused, and the file holds the text of a save that was whole.
TEST(InPlaceSavesAtOnce, NeverMixTwoTexts)
{
    constexpr int kRounds = 1000;
    TempFolder folder;
    const LinkedFile file(folder);
    Playlist lists[2];
    // Some 650 KB, written in three parts, and 1.5 KB.
    const std::string texts[2] = {Fill(lists[0], 16000, 'l'), Fill(lists[1], 40, 's')};
    const std::string refusal = "Cannot create file " + file.path;
    const auto outcome = [&](const std::string& message) {
        if (message == "(no failure)")
            return Hooks::state.fcntlLocks > 1 ? kWaited : kWhole;
        return message == refusal ? kRefused : kOther;
    };
    int mixed = 0, waited = 0, refused = 0, otherFailures = 0;
    std::string firstMixed;
    for (int round = 0; round < kRounds; ++round) {
        WriteBytes(file.other, kOldText);
        int start[2], release[2], report[2];
        ASSERT_EQ(::pipe(start), 0);
        ASSERT_EQ(::pipe(release), 0);
        ASSERT_EQ(::pipe(report), 0);
        const int releaseShort = release[1];
        const pid_t savers[2] = {
            StartAtGate(start[0], {start[1], release[0], report[0]}, report[1], 0,
                        [&] {
                            Hooks hooks;
                            bool released = false;
                            const auto letGo = [&] {
                                if (!std::exchange(released, true))
                                    ::close(releaseShort);
                            };
                            Hooks::state.write = [&](int, int fd, const void* data, std::size_t size) {
                                letGo();
                                return RealWrite(fd, data, size);
                            };
                            const std::string message = MessageOf([&] { SavePlaylist(lists[0], file.path); });
                            letGo();
                            return outcome(message);
                        }),
            StartAtGate(release[0], {start[0], start[1], release[1], report[0]}, report[1], 1,
                        [&] {
                            Hooks hooks;
                            return outcome(MessageOf([&] { SavePlaylist(lists[1], file.path); }));
                        }),
        };
        ASSERT_GT(savers[0], 0);
        ASSERT_GT(savers[1], 0);
        for (const int fd : {start[0], release[0], release[1], report[1]})
            ::close(fd);
        ::close(start[1]);  // the long save goes
        for (const pid_t saver : savers) {
            int status = 0;
            ASSERT_EQ(::waitpid(saver, &status, 0), saver);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a saver died";
        }
        char told[4] = {};
        ASSERT_EQ(::read(report[0], told, 4), 4);
        ::close(report[0]);
        // Told in the order the saves ended.
        bool fits = false, noneWhole = true;
        for (int i = 0; i < 4; i += 2) {
            const int who = told[i];
            const bool whole = told[i + 1] == kWhole || told[i + 1] == kWaited;
            waited += told[i + 1] == kWaited;
            refused += told[i + 1] == kRefused;
            otherFailures += told[i + 1] == kOther;
            fits = fits || (whole && ReadBytes(file.other) == texts[who]);
            noneWhole = noneWhole && !whole;
        }
        if (noneWhole)
            fits = ReadBytes(file.other) == kOldText;
        if (!fits && mixed++ == 0) {
            const std::string bytes = ReadBytes(file.other);
            firstMixed = "round " + std::to_string(round) + ": " + std::to_string(bytes.size()) + " bytes, " +
                         std::to_string(std::count(bytes.begin(), bytes.end(), '\0')) + " of them NUL";
        }
    }
    std::printf("%d rounds of two in-place saves at once: %d files mixed; %d saves waited for the other's lock, "
                "%d refused, %d failed otherwise\n",
                kRounds, mixed, waited, refused, otherFailures);
    EXPECT_EQ(mixed, 0) << "first: " << firstMixed;
    EXPECT_EQ(otherFailures, 0);
    EXPECT_EQ(StatOf(file.path).st_nlink, 2u) << "a save went the rename way";
}

// One process saves a long and a short playlist in place by turns while
// another loads the file over and over. Without the locks a load meets the
// text half written: the long one cut short, or the short one padded with
// zeros or followed by the long one's rest. With them, every load is one
// whole text.
TEST(InPlaceSaveAndLoadAtOnce, NeverShowAHalfWrittenText)
{
    constexpr int kSaves = 500;
    TempFolder folder;
    const LinkedFile file(folder);
    Playlist lists[2];
    const std::string texts[2] = {Fill(lists[0], 4000, 'l'), Fill(lists[1], 40, 's')};
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t saver = ::fork();
    if (saver == 0) {
        ::close(report[0]);
        int failed = 0;
        for (int i = 0; i < kSaves; ++i)
            failed += MessageOf([&] { SavePlaylist(lists[i % 2], file.path); }) != "(no failure)";
        ::_exit(::write(report[1], &failed, sizeof failed) == sizeof failed ? 0 : 1);
    }
    ASSERT_GT(saver, 0);
    ::close(report[1]);
    int loads = 0, halfWritten = 0, loadFailures = 0;
    std::string firstHalf;
    for (bool running = true; running;) {
        running = ::waitpid(saver, nullptr, WNOHANG) == 0;
        Playlist loaded;
        if (MessageOf([&] { LoadPlaylist(loaded, file.path); }) != "(no failure)") {
            ++loadFailures;
            continue;
        }
        ++loads;
        std::string text;
        for (int i = 0; i < loaded.Count(); ++i)
            text.append(loaded.View(i)).append("\r\n");
        if (text != texts[0] && text != texts[1] && text != kOldText && halfWritten++ == 0)
            firstHalf = std::to_string(loaded.Count()) + " entries, the first " +
                        (loaded.Count() > 0 ? std::string(loaded.View(0)) : std::string("(none)"));
    }
    int failed = -1;
    ASSERT_EQ(::read(report[0], &failed, sizeof failed), static_cast<ssize_t>(sizeof failed));
    ::close(report[0]);
    std::printf("%d in-place saves, %d loads meanwhile: %d half written, %d loads failed, %d saves failed\n", kSaves,
                loads, halfWritten, loadFailures, failed);
    EXPECT_EQ(halfWritten, 0) << "first: " << firstHalf;
    EXPECT_EQ(loadFailures, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_GT(loads, 1);
}

// ------------------------------------------------- one lock at a time

enum class Op { Save, Load };

// Runs a save (in place, over `file`) or a load of `file`; returns its
// message.
std::string Do(Op op, const LinkedFile& file)
{
    if (op == Op::Save)
        return MessageOf([&] { SavePlaylist(NewPlaylist(), file.path); });
    Playlist playlist;
    return MessageOf([&] { LoadPlaylist(playlist, file.path); });
}

// A lock taken on the file through an open file description of its own,
// as another of our processes would hold it.
class HeldLock {
public:
    HeldLock(const std::string& path, short type)
    {
        fd_ = ::open(path.c_str(), (type == F_WRLCK ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        EXPECT_EQ(::fcntl(fd_, F_OFD_SETLK, &lock), 0) << std::strerror(errno);
    }
    ~HeldLock() { Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    void Release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct HeldCase {
    const char* name;
    short held;  // the lock the other holds
    Op op;
    const char* message;  // what the save or load says; "%s": the file's name
};

void PrintTo(const HeldCase& c, std::ostream* out)
{
    *out << c.name;
}

const HeldCase kHeldCases[] = {
    {"SaveWhileAnotherSaves", F_WRLCK, Op::Save, "Cannot create file %s"},
    {"SaveWhileALoadReads", F_RDLCK, Op::Save, "Cannot create file %s"},
    {"LoadWhileASaveWrites", F_WRLCK, Op::Load, "I/O error 11"},  // EAGAIN, as a failed read says it
    {"LoadWhileAnotherLoadReads", F_RDLCK, Op::Load, "(no failure)"},
};

class LockHeldByAnother : public testing::TestWithParam<HeldCase> {};

// An in-place save that cannot have its lock within the wait is refused
// and leaves the file as it was; a load waits as long for a writer and then
// fails as a read does; loads share.
TEST_P(LockHeldByAnother, RefusesOrShares)
{
    const HeldCase& c = GetParam();
    TempFolder folder;
    const LinkedFile file(folder);
    const HeldLock held(file.path, c.held);
    Hooks hooks;
    std::string expected = c.message;
    if (const std::size_t at = expected.find("%s"); at != std::string::npos)
        expected.replace(at, 2, file.path);
    EXPECT_EQ(Do(c.op, file), expected);
    EXPECT_EQ(ReadBytes(file.other), kOldText);
    if (expected != "(no failure)") {
        EXPECT_GT(Hooks::state.fcntlLocks, 2) << "gave up without waiting";
    }
    EXPECT_EQ(Hooks::state.openFds, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, LockHeldByAnother, testing::ValuesIn(kHeldCases),
                         [](const auto& info) { return std::string(info.param.name); });

class LockReleasedInTheWait : public testing::TestWithParam<Op> {};

// A lock that the other lets go while the save or load waits is taken:
// the wait is for the other's end, not a refusal on sight.
TEST_P(LockReleasedInTheWait, IsTaken)
{
    const Op op = GetParam();
    TempFolder folder;
    const LinkedFile file(folder);
    HeldLock held(file.path, F_WRLCK);
    Hooks hooks;
    Hooks::state.fcntlLock = [&](int call) {
        if (call == 3)
            held.Release();
        return 0;
    };
    EXPECT_EQ(Do(op, file), "(no failure)");
    EXPECT_EQ(Hooks::state.fcntlLocks, 3);
    EXPECT_EQ(ReadBytes(file.other), op == Op::Save ? kNewBytes : kOldText);
}

INSTANTIATE_TEST_SUITE_P(Table, LockReleasedInTheWait, testing::Values(Op::Save, Op::Load),
                         [](const auto& info) { return std::string(info.param == Op::Save ? "Save" : "Load"); });

class LockAnsweredAsHeld : public testing::TestWithParam<int> {};

// POSIX lets a lock held by another be answered with EACCES as well as
// EAGAIN: either is waited on, and a lock still held at the end of the wait
// is refused as above.
TEST_P(LockAnsweredAsHeld, IsWaitedOn)
{
    for (const Op op : {Op::Save, Op::Load}) {
        SCOPED_TRACE(op == Op::Save ? "save" : "load");
        TempFolder folder;
        const LinkedFile file(folder);
        Hooks hooks;
        Hooks::state.fcntlLock = Hooks::Fail(0, GetParam());
        EXPECT_EQ(Do(op, file), op == Op::Save ? "Cannot create file " + file.path : "I/O error 11");
        EXPECT_GT(Hooks::state.fcntlLocks, 2) << "gave up without waiting";
        EXPECT_EQ(ReadBytes(file.other), kOldText);
        EXPECT_EQ(Hooks::state.openFds, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LockAnsweredAsHeld, testing::Values(EAGAIN, EACCES),
                         [](const auto& info) { return std::string(info.param == EAGAIN ? "EAGAIN" : "EACCES"); });

struct RefusedLockCase {
    const char* name;
    int error;  // what every F_OFD_SETLK answers
    const char* saved;   // the save's message
    const char* loaded;  // the load's
};

void PrintTo(const RefusedLockCase& c, std::ostream* out)
{
    *out << c.name;
}

// A file system that keeps no such locks says so in one of four ways; it
// means no lock, and no failure. Any other refusal fails as the open would.
const RefusedLockCase kRefusedLockCases[] = {
    {"NotForThisFileSystem", EINVAL, "(no failure)", "(no failure)"},
    {"NotSupported", EOPNOTSUPP, "(no failure)", "(no failure)"},
    {"NoLockManager", ENOLCK, "(no failure)", "(no failure)"},
    {"NoSuchCall", ENOSYS, "(no failure)", "(no failure)"},
    {"InputOutputError", EIO, "Cannot create file %s", "I/O error 5"},
};

class LockRefused : public testing::TestWithParam<RefusedLockCase> {};

TEST_P(LockRefused, GoesAheadUnlessItFailed)
{
    const RefusedLockCase& c = GetParam();
    for (const Op op : {Op::Save, Op::Load}) {
        SCOPED_TRACE(op == Op::Save ? "save" : "load");
        TempFolder folder;
        const LinkedFile file(folder);
        Hooks hooks;
        Hooks::state.fcntlLock = Hooks::Fail(0, c.error);
        std::string expected = op == Op::Save ? c.saved : c.loaded;
        if (const std::size_t at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, file.path);
        EXPECT_EQ(Do(op, file), expected);
        EXPECT_EQ(Hooks::state.fcntlLocks, 1) << "waited for a lock that cannot be had";
        const bool saved = op == Op::Save && expected == "(no failure)";
        EXPECT_EQ(ReadBytes(file.other), saved ? kNewBytes : kOldText);
        EXPECT_EQ(Hooks::state.openFds, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LockRefused, testing::ValuesIn(kRefusedLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only an in-place save or a load of a plain file locks it: a save that
// renames a new file over the old one never changes the old bytes, and a
// device or pipe is not ours to lock.
TEST(NoLock, ForARenameADeviceOrAPipe)
{
    TempFolder folder;
    const std::string single = folder / "single.m3u";
    WriteBytes(single, kOldText);
    const HeldLock held(single, F_WRLCK);  // would refuse any lock
    struct Row {
        const char* what;
        std::function<std::string()> action;
    };
    const Row rows[] = {
        {"a save that renames", [&] { return MessageOf([&] { SavePlaylist(NewPlaylist(), single); }); }},
        {"a save to a device", [&] { return MessageOf([&] { SavePlaylist(NewPlaylist(), "/dev/null"); }); }},
        {"a load of a device",
         [&] {
             Playlist playlist;
             return MessageOf([&] { LoadPlaylist(playlist, "/dev/null"); });
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Hooks hooks;
        EXPECT_EQ(row.action(), "(no failure)");
        EXPECT_EQ(Hooks::state.fcntlLocks, 0);
    }
    EXPECT_EQ(ReadBytes(single), kNewBytes);

    // A pipe: its writer leaves the text in it and goes as the load reads.
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, kNewBytes.data(), kNewBytes.size()), static_cast<ssize_t>(kNewBytes.size()));
    Hooks hooks;
    Hooks::state.read = [&](int call, int fd, void* buffer, std::size_t size) {
        if (call == 1)
            ::close(std::exchange(writer, -1));
        return detail::RealSystemCalls().read(fd, buffer, size);
    };
    Playlist fromPipe;
    EXPECT_EQ(MessageOf([&] { LoadPlaylist(fromPipe, pipe); }), "(no failure)");
    EXPECT_EQ(fromPipe.Count(), 2);
    EXPECT_EQ(Hooks::state.fcntlLocks, 0);
    if (writer >= 0)
        ::close(writer);
}

}  // namespace
}  // namespace tovrane
