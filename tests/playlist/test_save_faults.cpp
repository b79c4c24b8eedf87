// What a save leaves when the file system fails it, or the process dies in
// it: the old file byte for byte and no stray file, or else exactly the new
// text. Both ways of saving are driven: replacing (an unnamed temporary file,
// or a named one where unnamed files are refused, renamed over the target)
// and writing in place (where a rename cannot serve).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "playlist/Failure.h"
#include "playlist/PlaylistFile.h"
#include "playlist/detail/files/Os.h"
#include "playlist/detail/files/TemporaryFiles.h"
#include "tests/playlist/FileTestSupport.h"
#include "tests/playlist/SystemCallHooks.h"

namespace tovrane {
namespace {

using namespace test;

constexpr const char* kNeedsUnnamedFiles = "the file system of TMPDIR makes no unnamed files (O_TMPFILE)";

// --------------------------------------------------------------- texts

const std::string kOldBytes = "old content, longer than the new one\r\nand a second line\r\n";

void Fill(Playlist& playlist, const std::vector<std::string>& entries)
{
    for (const std::string& entry : entries)
        playlist.Add(entry);
}

// Under hooks, a save's temporary file is unnamed when `unnamed` and named
// otherwise, as where the file system makes no unnamed files.
void SaveWithUnnamedFiles(bool unnamed)
{
    if (!unnamed)
        Hooks::state.unnamedOpen = Hooks::Fail(0, EOPNOTSUPP);
}

// Names a row of a (case, flag) table: the case's name and what the flag says.
auto CaseAndFlag(const char* ifSet, const char* ifClear)
{
    return [=](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? ifSet : ifClear);
    };
}


// ------------------------------------------------- replacing the file

// The temporary file holds the whole text before it has a name at all.
TEST(UnnamedTemporaryFile, HasNoNameWhileTheTextIsWritten)
{
    TempFolder folder;
    if (!OffersUnnamedFiles(folder.Path()))
        GTEST_SKIP() << kNeedsUnnamedFiles;
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "over an old file" : "a new file");
        const std::string path = folder / "list.m3u";
        if (exists)
            WriteBytes(path, kOldBytes);
        else
            ::unlink(path.c_str());
        const Names before = folder.List();
        Hooks hooks;
        Names whileWriting, whileSyncing;
        Hooks::state.write = [&](int, int fd, const void* data, std::size_t size) {
            whileWriting = folder.List();
            return RealWrite(fd, data, size);
        };
        Hooks::state.fsync = [&](int call) {
            if (call == 1)
                whileSyncing = folder.List();
            return 0;
        };
        EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
        EXPECT_EQ(whileWriting, before);
        EXPECT_EQ(whileSyncing, before);
        EXPECT_EQ(Hooks::state.unnamedOpens, 1);
        EXPECT_EQ(Hooks::state.namedCreates, 0);
        EXPECT_EQ(ReadBytes(path), kNewBytes);
        EXPECT_EQ(folder.List(), Names{"list.m3u"});
    }
}

// A name near the file system's limit leaves no room for the temporary
// name's additions; either kind of temporary file still gets a name for its
// rename, also beside a name of NAME_MAX bytes, where the shortened
// temporary name is exactly as long as the limit.
class NameNearTheLimit : public testing::TestWithParam<std::tuple<std::size_t, bool>> {};

TEST_P(NameNearTheLimit, StillSavesByRename)
{
    const auto& [length, unnamed] = GetParam();
    TempFolder folder;
    if (unnamed && !OffersUnnamedFiles(folder.Path()))
        GTEST_SKIP() << kNeedsUnnamedFiles;
    const std::string name(length, 'n');
    WriteBytes(folder / name, kOldBytes);
    const ino_t inode = StatOf(folder / name).st_ino;
    Hooks hooks;
    SaveWithUnnamedFiles(unnamed);
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), folder / name); }), "(no failure)");
    EXPECT_EQ(ReadBytes(folder / name), kNewBytes);
    EXPECT_NE(StatOf(folder / name).st_ino, inode) << "written in place";
    if (unnamed) {
        EXPECT_EQ(Hooks::state.namedCreates, 0);
    }
    EXPECT_EQ(Hooks::state.renames, 1);
    EXPECT_EQ(folder.List(), Names{name});
}

INSTANTIATE_TEST_SUITE_P(Table, NameNearTheLimit, testing::Combine(testing::Values(250, NAME_MAX), testing::Bool()),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "_bytes" +
                                    (std::get<1>(info.param) ? "_unnamed" : "_named");
                         });

// A save killed on its way leaves the folder as it was: the old file whole,
// or no file at all where there was none.
struct KillCase {
    const char* name;
    std::function<void(HookState&)> install;  // kills the process somewhere
};

void PrintTo(const KillCase& c, std::ostream* out)
{
    *out << c.name;
}

[[noreturn]] void KillMyself()
{
    ::kill(::getpid(), SIGKILL);
    ::pause();
    ::_exit(99);
}

const KillCase kKillCases[] = {
    {"in_the_first_write",
     [](HookState& s) {
         s.write = [](int, int, const void*, std::size_t) -> ssize_t { KillMyself(); };
     }},
    {"after_a_part_is_written",
     [](HookState& s) {
         s.write = [](int call, int fd, const void* data, std::size_t) -> ssize_t {
             if (call == 1)
                 return RealWrite(fd, data, 5);
             KillMyself();
         };
     }},
    {"in_the_flush", [](HookState& s) { s.fsync = [](int) -> int { KillMyself(); }; }},
};

class KilledSave : public testing::TestWithParam<std::tuple<KillCase, bool>> {};

TEST_P(KilledSave, LeavesNoNewFileInTheFolder)
{
    const auto& [c, exists] = GetParam();
    TempFolder folder;
    if (!OffersUnnamedFiles(folder.Path()))
        GTEST_SKIP() << kNeedsUnnamedFiles;
    const std::string path = folder / "list.m3u";
    if (exists)
        WriteBytes(path, kOldBytes);
    const Names before = folder.List();

    const pid_t pid = ::fork();
    if (pid == 0) {
        Hooks hooks;
        c.install(Hooks::state);
        MessageOf([&] { SavePlaylist(NewPlaylist(), path); });
        ::_exit(0);  // the save came through alive: the hook was never met
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed in the save";
    EXPECT_EQ(folder.List(), before);
    if (exists) {
        EXPECT_EQ(ReadBytes(path), kOldBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, KilledSave, testing::Combine(testing::ValuesIn(kKillCases), testing::Bool()),
                         CaseAndFlag("_over_an_old_file", "_a_new_file"));

// Faults on the way from the text to the renamed file, each with either kind
// of temporary file: the old file stays whole and no name is left behind, or
// the save comes through by another way.
struct ReplaceFaultCase {
    const char* name;
    std::function<void(HookState&)> install;
    std::string message;  // "(no failure)" when the save must succeed
    bool linkOnly = false;  // only an unnamed file is linked; a named one saves
};

void PrintTo(const ReplaceFaultCase& c, std::ostream* out)
{
    *out << c.name;
}

const ReplaceFaultCase kReplaceFaultCases[] = {
    {"disk_full", [](HookState& s) { s.write = FailWrite(1, ENOSPC); }, "Stream write error"},
    {"quota_exceeded", [](HookState& s) { s.write = FailWrite(1, EDQUOT); }, "Stream write error"},
    {"disk_full_after_a_part",
     [](HookState& s) { s.write = WritePartThenFail(5, ENOSPC); },
     "Stream write error"},
    {"flush_fails", [](HookState& s) { s.fsync = Hooks::Fail(1, EIO); }, "Stream write error"},
    // Close 1 is the writability probe of the old file, close 2 the
    // clean-up's listing of the folder, close 3 the new one.
    {"close_fails", [](HookState& s) { s.close = Hooks::Fail(3, EIO); }, "Stream write error"},
    {"link_finds_the_folder_full", [](HookState& s) { s.linkat = [](int, const char*, int) { return ENOSPC; }; },
     "Stream write error", true},
    {"link_over_quota", [](HookState& s) { s.linkat = [](int, const char*, int) { return EDQUOT; }; },
     "Stream write error", true},
    // Every fresh name taken: the unnamed file cannot be linked, the named
    // way then finds a name of its own.
    {"every_name_taken_at_link", [](HookState& s) { s.linkat = [](int, const char*, int) { return EEXIST; }; },
     "(no failure)"},
    // No /proc: the direct link, which root may make, serves instead.
    {"no_proc",
     [](HookState& s) {
         s.linkat = [](int, const char* from, int) { return std::strncmp(from, "/proc/", 6) == 0 ? ENOENT : 0; };
     },
     "(no failure)"},
    // No /proc and no privilege for the direct link: the named way serves.
    {"no_way_to_link",
     [](HookState& s) {
         s.linkat = [](int, const char* from, int) { return std::strncmp(from, "/proc/", 6) == 0 ? ENOENT : EPERM; };
     },
     "(no failure)"},
    // A rename that fails fails the save, and nothing goes in place. One
    // the file system refuses is a file that cannot be created.
    {"rename_on_a_read_only_file_system", [](HookState& s) { s.rename = Hooks::Fail(1, EROFS); },
     "Cannot create file %s"},
    {"rename_fails_with_an_io_error", [](HookState& s) { s.rename = Hooks::Fail(1, EIO); }, "Stream write error"},
    {"rename_finds_the_folder_full", [](HookState& s) { s.rename = Hooks::Fail(1, ENOSPC); }, "Stream write error"},
    {"rename_over_quota", [](HookState& s) { s.rename = Hooks::Fail(1, EDQUOT); }, "Stream write error"},
    // A target that cannot be renamed over is written in place.
    {"rename_refused", [](HookState& s) { s.rename = Hooks::Fail(1, EBUSY); }, "(no failure)"},
    // The temporary file's name is gone before the text goes in place, so a
    // full disk there leaves nothing behind either.
    {"rename_refused_then_disk_full_in_place",
     [](HookState& s) {
         s.rename = Hooks::Fail(1, EBUSY);
         s.fallocate = Hooks::Fail(1, ENOSPC);
     },
     "Stream write error"},
};

class ReplaceFaults : public testing::TestWithParam<std::tuple<ReplaceFaultCase, bool>> {};

TEST_P(ReplaceFaults, LeaveTheOldFileWholeAndNoStrayFile)
{
    const auto& [c, unnamed] = GetParam();
    TempFolder folder;
    if (unnamed && !OffersUnnamedFiles(folder.Path()))
        GTEST_SKIP() << kNeedsUnnamedFiles;
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    Hooks hooks;
    SaveWithUnnamedFiles(unnamed);
    c.install(Hooks::state);
    std::string expected = c.linkOnly && !unnamed ? "(no failure)" : c.message;
    if (const auto at = expected.find("%s"); at != std::string::npos)
        expected.replace(at, 2, path);
    const bool succeeds = expected == "(no failure)";

    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), expected);
    EXPECT_EQ(ReadBytes(path), succeeds ? kNewBytes : kOldBytes);
    EXPECT_EQ(folder.List(), Names{"list.m3u"});
    EXPECT_EQ(Hooks::state.openFds, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ReplaceFaults, testing::Combine(testing::ValuesIn(kReplaceFaultCases), testing::Bool()),
                         CaseAndFlag("_unnamed", "_named"));

// Where the file system refuses unnamed files, the named temporary file of
// old serves; any other refusal to make a file in the folder means the
// folder cannot take a new file, and the text goes in place.
struct RefusalCase {
    const char* name;
    int error;
    bool named;  // a named temporary file is used
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

const RefusalCase kRefusalCases[] = {
    {"not_supported", EOPNOTSUPP, true},
    {"kernel_without_unnamed_files", EISDIR, true},
    {"flag_not_understood", EINVAL, true},
    {"folder_denied", EACCES, false},
    // No inode left for a new file: in place, after the check for room.
    {"no_inode_left", ENOSPC, false},
    {"inode_quota_exceeded", EDQUOT, false},
};

class RefusedUnnamedFiles : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedUnnamedFiles, SaveByAnotherWay)
{
    const RefusalCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    const ino_t inode = StatOf(path).st_ino;
    Hooks hooks;
    Hooks::state.unnamedOpen = Hooks::Fail(0, c.error);

    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_EQ(Hooks::state.namedCreates, c.named ? 1 : 0);
    // In place, the room is checked before the first write.
    EXPECT_EQ(Hooks::state.fallocates, c.named ? 0 : 1);
    // In place, the file is the old one with new bytes.
    EXPECT_EQ(StatOf(path).st_ino == inode, !c.named);
    EXPECT_EQ(folder.List(), Names{"list.m3u"});
    EXPECT_EQ(Hooks::state.openFds, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedUnnamedFiles, testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without /proc, root links the unnamed file by its descriptor: the text is
// written once, and no named file is made for a second try.
TEST(NoProc, UnnamedFileIsLinkedByItsDescriptor)
{
    if (Unprivileged())
        GTEST_SKIP() << "needs root, whom the kernel lets link a file by its descriptor";
    TempFolder folder;
    if (!OffersUnnamedFiles(folder.Path()))
        GTEST_SKIP() << kNeedsUnnamedFiles;
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    Hooks hooks;
    Hooks::state.linkat = [](int, const char* from, int) { return std::strncmp(from, "/proc/", 6) == 0 ? ENOENT : 0; };
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
    EXPECT_EQ(Hooks::state.linkats, 2);
    EXPECT_EQ(Hooks::state.namedCreates, 0);
    EXPECT_EQ(Hooks::state.writes, 1);
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_EQ(folder.List(), Names{"list.m3u"});
    EXPECT_EQ(Hooks::state.openFds, 0);
}

// An old file that has lost its name by the time the save has it open
// (another writer renamed a new file over it: st_nlink is 0) is not a file
// with several links. The save looks at the name again and replaces what
// it holds; nothing goes in place.
struct LostNameCase {
    const char* name;
    int lostLooks;  // how many looks in a row find the file gone
};

void PrintTo(const LostNameCase& c, std::ostream* out)
{
    *out << c.name;
}

const LostNameCase kLostNameCases[] = {
    {"at_the_first_look", 1},
    {"at_every_look", 1000},
};

class LostName : public testing::TestWithParam<LostNameCase> {};

TEST_P(LostName, IsReplacedAndNotWrittenInPlace)
{
    const LostNameCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    const ino_t inode = StatOf(path).st_ino;
    Hooks hooks;
    int looks = 0;
    // The probe of the old file is the only descriptor opened for writing
    // without creating anything; its status is the one that says gone.
    Hooks::state.fstat = [&](int, struct stat& info) {
        if (S_ISREG(info.st_mode) && info.st_ino == inode && looks < c.lostLooks) {
            ++looks;
            info.st_nlink = 0;
        }
        return 0;
    };
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
    EXPECT_GE(looks, 1);
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_NE(StatOf(path).st_ino, inode) << "written in place";
    EXPECT_EQ(Hooks::state.ftruncates, 0);
    EXPECT_EQ(Hooks::state.renames, 1);
    EXPECT_EQ(folder.List(), Names{"list.m3u"});
    EXPECT_EQ(Hooks::state.openFds, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, LostName, testing::ValuesIn(kLostNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where another writer renames a file over the name while the save looks at
// it, the save looks again, and the file now under the name decides: its
// owner and mode bits go to the replacement, and where it has a second
// link it is written in place, not the file that lost the name.
struct RenamedOverCase {
    const char* name;
    bool secondLink;  // the file renamed over the name has another name too
};

void PrintTo(const RenamedOverCase& c, std::ostream* out)
{
    *out << c.name;
}

const RenamedOverCase kRenamedOverCases[] = {
    {"by_a_file_of_one_link", false},
    {"by_a_file_of_two_links", true},
};

class RenamedOver : public testing::TestWithParam<RenamedOverCase> {};

TEST_P(RenamedOver, TheFileNowUnderTheNameDecides)
{
    const RenamedOverCase& c = GetParam();
    if (Unprivileged())
        GTEST_SKIP() << kNeedsRoot;
    TempFolder folder;
    const std::string path = folder / "list.m3u", fresh = folder / "fresh.m3u", other = folder / "other.m3u";
    WriteBytes(path, kOldBytes);
    Own(path, 0600, false);
    const ino_t lost = StatOf(path).st_ino;
    WriteBytes(fresh, "theirs\r\n");
    Own(fresh, 0604, true);
    if (c.secondLink) {
        ASSERT_EQ(::link(fresh.c_str(), other.c_str()), 0);
    }
    const ino_t theirs = StatOf(fresh).st_ino;
    Hooks hooks;
    int renamed = 0;
    // The save's first look at the old file: the other writer's rename
    // comes just after its open, and the file it holds has no name left.
    Hooks::state.fstat = [&](int, struct stat& info) {
        if (info.st_ino == lost && renamed == 0) {
            renamed = ::rename(fresh.c_str(), path.c_str()) == 0 ? 1 : -1;
            info.st_nlink = 0;  // as it now is
        }
        return 0;
    };
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
    ASSERT_EQ(renamed, 1);
    const struct stat now = StatOf(path);
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_EQ(now.st_mode & 07777, 0604u);
    EXPECT_EQ(now.st_uid, kNobody);
    if (c.secondLink) {
        EXPECT_EQ(now.st_ino, theirs) << "replaced, and split from its other name";
        EXPECT_EQ(ReadBytes(other), kNewBytes);
        EXPECT_EQ(folder.List(), (Names{"list.m3u", "other.m3u"}));
    } else {
        EXPECT_NE(now.st_ino, theirs) << "written in place";
        EXPECT_EQ(folder.List(), Names{"list.m3u"});
    }
    EXPECT_EQ(Hooks::state.openFds, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, RenamedOver, testing::ValuesIn(kRenamedOverCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two processes save one file over and over while a third loads it: each
// save renames a whole file over the other's, none goes in place (where a
// kill would leave a mix), and every load sees one writer's whole text.
TEST(TwoWriters, NeverWriteInPlaceNorShowAMix)
{
    TempFolder folder;
    const std::string path = folder / "list.m3u";
    constexpr int kSaves = 1000;    // by each writer
    constexpr int kEntries = 3000;  // some 60 KB: many pages to mix
    const auto entry = [](char writer, int i) { return std::string(1, writer) + "/music/track " + std::to_string(i); };
    WriteBytes(path, "");
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        if (writers[w] == 0) {
            ::close(report[0]);
            Hooks hooks;
            Playlist playlist;
            for (int i = 0; i < kEntries; ++i)
                playlist.Add(entry(w == 0 ? 'a' : 'b', i));
            int failed = 0;
            for (int i = 0; i < kSaves; ++i)
                failed += MessageOf([&] { SavePlaylist(playlist, path); }) != "(no failure)";
            // In place, the old file is cut to the new text's length.
            const int counts[2] = {Hooks::state.ftruncates, failed};
            ::_exit(::write(report[1], counts, sizeof counts) == sizeof counts ? 0 : 1);
        }
    }
    ::close(report[1]);
    int loads = 0, mixed = 0, running = 2;
    while (running > 0) {
        Playlist playlist;
        LoadPlaylist(playlist, path);
        ++loads;
        if (playlist.Count() != 0) {
            const char writer = playlist.View(0)[0];
            bool whole = playlist.Count() == kEntries;
            for (int i = 0; whole && i < kEntries; ++i)
                whole = playlist.View(i) == entry(writer, i);
            mixed += !whole;
        }
        running = 0;
        for (const pid_t writer : writers)
            running += ::waitpid(writer, nullptr, WNOHANG) == 0;
    }
    int inPlace = 0, failed = 0;
    for (int w = 0; w < 2; ++w) {
        int counts[2] = {-1, -1};
        ASSERT_EQ(::read(report[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
        inPlace += counts[0];
        failed += counts[1];
    }
    ::close(report[0]);
    std::printf("%d saves, %d in place, %d failed; %d loads, %d mixed\n", 2 * kSaves, inPlace, failed, loads, mixed);
    EXPECT_EQ(inPlace, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(folder.List(), Names{"list.m3u"});
}

// Another user of the folder who makes names first cannot push a save in
// place: the names come from the kernel's random source. Here the source
// is made to repeat itself, and 80 of the names it gives are taken (by
// folders, which no clean-up removes) before the save starts; the save
// still finds a name of its own and renames.
class PlantedNames : public testing::TestWithParam<bool> {};

TEST_P(PlantedNames, DoNotPushASaveInPlace)
{
    const bool unnamed = GetParam();
    TempFolder folder;
    if (unnamed && !OffersUnnamedFiles(folder.Path()))
        GTEST_SKIP() << kNeedsUnnamedFiles;
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    const ino_t inode = StatOf(path).st_ino;
    constexpr int kPlanted = 80;
    Hooks hooks;
    Hooks::state.getrandom = [](int call, void* buffer, std::size_t size) {
        std::memset(buffer, 0, size);
        std::memcpy(buffer, &call, std::min(size, sizeof call));
        return true;
    };
    for (int i = 0; i < kPlanted; ++i) {
        std::string name;
        ASSERT_EQ(detail::TemporaryName("list.m3u", name), 0);
        ASSERT_EQ(::mkdir((folder / name).c_str(), 0755), 0) << name;
    }
    Hooks::state.getrandoms = 0;  // the save draws the same names again
    SaveWithUnnamedFiles(unnamed);

    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
    EXPECT_GT(Hooks::state.getrandoms, kPlanted);
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_NE(StatOf(path).st_ino, inode) << "written in place";
    EXPECT_EQ(folder.List().size(), static_cast<std::size_t>(kPlanted + 1));
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedNames, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "unnamed" : "named"); });

// Every path the kernel takes saves by rename, also one so long that the
// temporary file's path beside it would be too long for the kernel.
TEST(LongPath, StillSavesByRename)
{
    TempFolder folder;
    // Folders down to 4,085 bytes, then a name of 5.
    constexpr std::size_t kFolders = 4091 - 6;
    std::string path = folder.Path();
    while (path.size() + 201 + 2 <= kFolders) {
        path += "/" + std::string(200, 'd');
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path.size();
    }
    path += "/" + std::string(kFolders - path.size() - 1, 'e');
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    const std::string inner = path;
    path += "/a.m3u";
    ASSERT_EQ(path.size(), 4091u);
    WriteBytes(path, kOldBytes);
    const ino_t inode = StatOf(path).st_ino;
    Hooks hooks;
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_NE(StatOf(path).st_ino, inode) << "written in place";
    EXPECT_EQ(Hooks::state.ftruncates, 0);
    EXPECT_EQ(Listing(inner), Names{"a.m3u"});
}

// A folder its user may write and enter but not read (mode 0333) can be
// opened only as a path, which cannot be flushed: the rename stands as it
// is, and the save succeeds by rename, for an old name and a new one.
TEST(FolderWithoutReadPermission, TakesAReplacementFromItsUser)
{
    if (Unprivileged())
        GTEST_SKIP() << kNeedsRoot;
    TempFolder folder;
    Own(folder.Path(), 0755, false);
    const std::string inner = folder / "drop";
    ASSERT_EQ(::mkdir(inner.c_str(), 0755), 0);
    const std::string path = inner + "/list.m3u";
    WriteBytes(path, kOldBytes);
    Own(path, 0644, true);
    Own(inner, 0333, true);
    const ino_t inode = StatOf(path).st_ino;
    const std::string result = InChild(
        [&] {
            Hooks hooks;
            std::string result = MessageOf([&] { SavePlaylist(NewPlaylist(), path); });
            result += "/" + MessageOf([&] { SavePlaylist(NewPlaylist(), inner + "/new.m3u"); });
            // Each file is flushed; the folder, which cannot be, is not tried.
            return result + "/" + std::to_string(Hooks::state.fsyncs) + " flushes/" +
                   std::to_string(Hooks::state.renames) + " renames";
        },
        true);
    EXPECT_EQ(result, "(no failure)/(no failure)/2 flushes/2 renames");
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_NE(StatOf(path).st_ino, inode) << "written in place";
    EXPECT_EQ(ReadBytes(inner + "/new.m3u"), kNewBytes);
    EXPECT_EQ(Listing(inner), (Names{"list.m3u", "new.m3u"}));
}

// What each call on the way does when it fails. The name is looked at and
// its link read before anything is made: a failure there is a file that
// cannot be created. A change of owner or mode bits that is refused sends
// the text in place, into the old file that has them, unless the new file
// has them already, when nothing is asked. A folder whose flags cannot be
// read is taken as a plain one. A temporary name that cannot be removed
// after a failure is left to the next save's clean-up.
struct SeamFaultCase {
    const char* name;
    const char* link;  // the target is a symbolic link to list.m3u of this name, or nullptr
    mode_t mode;
    bool byNobody;     // the old file's owner
    std::function<void(HookState&)> install;
    std::string message;  // %s: the name saved to
    enum Way { kUntouched, kReplaced, kInPlace } way;
    std::size_t leftBehind = 0;  // names beside list.m3u after the save
};

void PrintTo(const SeamFaultCase& c, std::ostream* out)
{
    *out << c.name;
}

const SeamFaultCase kSeamFaultCases[] = {
    {"name_cannot_be_looked_at", nullptr, 0644, false, [](HookState& s) { s.fstatat = [](int, const char*) { return EIO; }; },
     "Cannot create file %s", SeamFaultCase::kUntouched},
    {"link_cannot_be_read", "link.m3u", 0644, false,
     [](HookState& s) { s.readlinkat = [](int, const char*) { return EIO; }; }, "Cannot create file %s",
     SeamFaultCase::kUntouched},
    {"owner_refused", nullptr, 0644, true, [](HookState& s) { s.fchown = Hooks::Fail(0, EPERM); }, "(no failure)",
     SeamFaultCase::kInPlace},
    {"mode_refused", nullptr, 0644, false, [](HookState& s) { s.fchmod = Hooks::Fail(0, EPERM); }, "(no failure)",
     SeamFaultCase::kInPlace},
    // As on FUSE mounts that refuse both calls: the new file is made with
    // the old one's owner and bits, 0600 by root.
    {"owner_and_mode_refused_but_already_so", nullptr, 0600, false,
     [](HookState& s) {
         s.fchown = Hooks::Fail(0, EPERM);
         s.fchmod = Hooks::Fail(0, EPERM);
     },
     "(no failure)", SeamFaultCase::kReplaced},
    {"folder_flags_unreadable", nullptr, 0644, false, [](HookState& s) { s.ioctl = Hooks::Fail(0, ENOTTY); },
     "(no failure)", SeamFaultCase::kReplaced},
    {"temporary_name_cannot_be_removed", nullptr, 0644, false,
     [](HookState& s) {
         s.rename = Hooks::Fail(1, EIO);
         s.unlinkat = [](int, const char*) { return EIO; };
     },
     "Stream write error", SeamFaultCase::kUntouched, 1},
};

class SeamFaults : public testing::TestWithParam<std::tuple<SeamFaultCase, bool>> {};

TEST_P(SeamFaults, EachFailureHasItsOutcome)
{
    const auto& [c, unnamed] = GetParam();
    if (Unprivileged())
        GTEST_SKIP() << kNeedsRoot;
    TempFolder folder;
    if (unnamed && !OffersUnnamedFiles(folder.Path()))
        GTEST_SKIP() << kNeedsUnnamedFiles;
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    Own(path, c.mode, c.byNobody);
    const std::string saved = c.link != nullptr ? folder / c.link : path;
    if (c.link != nullptr) {
        ASSERT_EQ(::symlink("list.m3u", saved.c_str()), 0);
    }
    const ino_t inode = StatOf(path).st_ino;
    const mode_t umask = ::umask(022);
    std::string expected = c.message;
    if (const auto at = expected.find("%s"); at != std::string::npos)
        expected.replace(at, 2, saved);
    {
        Hooks hooks;
        SaveWithUnnamedFiles(unnamed);
        c.install(Hooks::state);
        EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), saved); }), expected);
        EXPECT_EQ(Hooks::state.openFds, 0);
    }
    ::umask(umask);
    const struct stat now = StatOf(path);
    EXPECT_EQ(ReadBytes(path), c.way == SeamFaultCase::kUntouched ? kOldBytes : kNewBytes);
    EXPECT_EQ(now.st_ino == inode, c.way != SeamFaultCase::kReplaced) << "replaced or written in place";
    EXPECT_EQ(now.st_mode & 07777, c.mode);
    EXPECT_EQ(now.st_uid, c.byNobody ? kNobody : 0u);
    const std::size_t names = 1 + (c.link != nullptr);
    EXPECT_EQ(folder.List().size(), names + c.leftBehind);
    if (c.leftBehind != 0) {
        // What was left is a temporary file no save holds: the next one
        // removes it.
        EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), saved); }), "(no failure)");
        EXPECT_EQ(folder.List().size(), names);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SeamFaults, testing::Combine(testing::ValuesIn(kSeamFaultCases), testing::Bool()),
                         CaseAndFlag("_unnamed", "_named"));

// A save and a load take the same names as the kernel does for any other
// program (`echo x > NAME`): up to PATH_MAX bytes with the closing NUL.
// Longer names are refused by both, each with its message for a name the
// kernel refuses, though the file is there and the folder part alone would
// be short enough for the kernel.
// The bytes of `name` in the folder open as `folder`.
std::string ReadBytesAt(int folder, const char* name)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "(unreadable)";
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
}

class NameLength : public testing::TestWithParam<std::size_t> {};

TEST_P(NameLength, IsTakenByLoadAndSaveAsByTheKernel)
{
    const std::size_t length = GetParam();
    TempFolder folder;
    // Folders of 200 bytes each, made one inside the other (their whole
    // path may be too long to name), then the file of 5.
    std::string path = folder.Path();
    int inner = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(inner, 0);
    for (std::size_t left; (left = length - path.size() - 6) > 0;) {
        // "/" and a part, never leaving a single byte, which no part fits.
        std::size_t size = std::min<std::size_t>(200, left - 1);
        if (left - 1 - size == 1)
            --size;
        const std::string part(size, 'd');
        path += "/" + part;
        ASSERT_EQ(::mkdirat(inner, part.c_str(), 0755), 0) << path.size();
        const int next = ::openat(inner, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(inner);
        inner = next;
        ASSERT_GE(inner, 0);
    }
    path += "/a.m3u";
    ASSERT_EQ(path.size(), length);
    const int made = ::openat(inner, "a.m3u", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(made, 0);
    ASSERT_EQ(::write(made, kOldBytes.data(), kOldBytes.size()), static_cast<ssize_t>(kOldBytes.size()));
    ::close(made);

    const int byKernel = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int kernelError = byKernel < 0 ? errno : 0;
    if (byKernel >= 0)
        ::close(byKernel);
    const bool taken = length < PATH_MAX;
    EXPECT_EQ(kernelError, taken ? 0 : ENAMETOOLONG) << "the kernel's own rule";
    Playlist loaded;
    EXPECT_EQ(MessageOf([&] { LoadPlaylist(loaded, path); }), taken ? "(no failure)" : "Invalid filename");
    EXPECT_EQ(loaded.Count(), taken ? 2 : 0);
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }),
              taken ? "(no failure)" : "Cannot create file " + path);
    EXPECT_EQ(ReadBytesAt(inner, "a.m3u"), taken ? kNewBytes : kOldBytes);
    ::close(inner);
}

INSTANTIATE_TEST_SUITE_P(Table, NameLength, testing::Values(PATH_MAX - 1, PATH_MAX, PATH_MAX + 1, 5000),
                         [](const auto& info) { return std::to_string(info.param) + "_bytes"; });

// ------------------------------------------- what killed saves left

// A named temporary file, as a save that was killed partway leaves one.
constexpr const char* kStale = ".list.m3u.tovrane-4d2a1b2c3d4.tmp";

bool IsTemporary(const std::string& name)
{
    return name.find(".tovrane-") != std::string::npos;
}

// A save killed once its temporary file has a name leaves that file: in its
// write where the file system makes no unnamed files, or between the link
// and the rename where it does. The next save into the folder, either way,
// removes it.
struct LeftCase {
    const char* name;
    bool unnamed;  // the killed save makes an unnamed file
    std::function<void(HookState&)> install;
};

const LeftCase kLeftCases[] = {
    {"named_killed_in_its_write", false,
     [](HookState& s) { s.write = [](int, int, const void*, std::size_t) -> ssize_t { KillMyself(); }; }},
    {"unnamed_killed_before_its_rename", true, [](HookState& s) { s.rename = [](int) -> int { KillMyself(); }; }},
};

void PrintTo(const LeftCase& c, std::ostream* out)
{
    *out << c.name;
}

class KilledNamedSave : public testing::TestWithParam<std::tuple<LeftCase, bool>> {};

TEST_P(KilledNamedSave, LeavesAFileTheNextSaveRemoves)
{
    const auto& [c, nextUnnamed] = GetParam();
    TempFolder folder;
    if ((c.unnamed || nextUnnamed) && !OffersUnnamedFiles(folder.Path()))
        GTEST_SKIP() << kNeedsUnnamedFiles;
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    const pid_t pid = ::fork();
    if (pid == 0) {
        Hooks hooks;
        SaveWithUnnamedFiles(c.unnamed);
        c.install(Hooks::state);
        MessageOf([&] { SavePlaylist(NewPlaylist(), path); });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child was not killed in the save";
    const Names left = folder.List();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(IsTemporary(left[0])) << left[0];

    Hooks hooks;
    SaveWithUnnamedFiles(nextUnnamed);
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
    EXPECT_EQ(folder.List(), Names{"list.m3u"});
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_EQ(Hooks::state.openFds, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, KilledNamedSave, testing::Combine(testing::ValuesIn(kLeftCases), testing::Bool()),
                         CaseAndFlag("_next_unnamed", "_next_named"));

// The clean-up removes a temporary file no save holds, and nothing else:
// not one a running save holds locked, not a name of another form, not
// what is not a plain file with one name.
struct CleanUpCase {
    const char* name;
    std::function<void(const TempFolder&, std::vector<int>& held)> make;  // makes kStale or a look-alike
    Names left;  // besides list.m3u
};

void PrintTo(const CleanUpCase& c, std::ostream* out)
{
    *out << c.name;
}

void MakeFile(const TempFolder& f, const char* name)
{
    WriteBytes(f / name, "half a text\r\n");
}

const CleanUpCase kCleanUpCases[] = {
    {"left_by_a_killed_save", [](const TempFolder& f, std::vector<int>&) { MakeFile(f, kStale); }, {}},
    {"for_a_name_cut_to_nothing",
     [](const TempFolder& f, std::vector<int>&) { MakeFile(f, "..tovrane-4d2a1b2c3d4.tmp"); }, {}},
    {"held_by_a_running_save",
     [](const TempFolder& f, std::vector<int>& held) {
         MakeFile(f, kStale);
         const int fd = ::open((f / kStale).c_str(), O_RDONLY | O_CLOEXEC);
         ASSERT_EQ(::flock(fd, LOCK_EX), 0);
         held.push_back(fd);
     },
     {kStale}},
    {"of_an_older_form", [](const TempFolder& f, std::vector<int>&) { MakeFile(f, ".list.m3u.4d2a1b2c3d4.tmp"); },
     {".list.m3u.4d2a1b2c3d4.tmp"}},
    {"without_the_leading_dot",
     [](const TempFolder& f, std::vector<int>&) { MakeFile(f, "list.m3u.tovrane-4d2a1b2c3d4.tmp"); },
     {"list.m3u.tovrane-4d2a1b2c3d4.tmp"}},
    {"with_other_than_hex_digits",
     [](const TempFolder& f, std::vector<int>&) { MakeFile(f, ".list.m3u.tovrane-4D2A1B2C3D4.tmp"); },
     {".list.m3u.tovrane-4D2A1B2C3D4.tmp"}},
    // A name of the form, with nothing before the mark: no save makes one.
    {"a_bare_mark", [](const TempFolder& f, std::vector<int>&) { MakeFile(f, ".tovrane-0123456789abcdef.tmp"); },
     {".tovrane-0123456789abcdef.tmp"}},
    {"with_too_few_digits", [](const TempFolder& f, std::vector<int>&) { MakeFile(f, ".list.m3u.tovrane-4d2a.tmp"); },
     {".list.m3u.tovrane-4d2a.tmp"}},
    {"with_more_after_it",
     [](const TempFolder& f, std::vector<int>&) { MakeFile(f, ".list.m3u.tovrane-4d2a1b2c3d4.tmp~"); },
     {".list.m3u.tovrane-4d2a1b2c3d4.tmp~"}},
    {"with_a_second_name",
     [](const TempFolder& f, std::vector<int>&) {
         MakeFile(f, kStale);
         ASSERT_EQ(::link((f / kStale).c_str(), (f / "kept").c_str()), 0);
     },
     {kStale, "kept"}},
    {"a_symbolic_link",
     [](const TempFolder& f, std::vector<int>&) {
         MakeFile(f, "target");
         ASSERT_EQ(::symlink("target", (f / kStale).c_str()), 0);
     },
     {kStale, "target"}},
    {"a_folder", [](const TempFolder& f, std::vector<int>&) { ASSERT_EQ(::mkdir((f / kStale).c_str(), 0700), 0); },
     {kStale}},
    // Opened without waiting for a writer.
    {"a_pipe", [](const TempFolder& f, std::vector<int>&) { ASSERT_EQ(::mkfifo((f / kStale).c_str(), 0600), 0); },
     {kStale}},
};

class StaleTemporaries : public testing::TestWithParam<std::tuple<CleanUpCase, bool>> {};

TEST_P(StaleTemporaries, AreRemovedWhenNoSaveHoldsThem)
{
    const auto& [c, unnamed] = GetParam();
    TempFolder folder;
    if (unnamed && !OffersUnnamedFiles(folder.Path()))
        GTEST_SKIP() << kNeedsUnnamedFiles;
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    std::vector<int> held;
    c.make(folder, held);
    {
        Hooks hooks;
        SaveWithUnnamedFiles(unnamed);
        EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
        EXPECT_EQ(Hooks::state.openFds, 0);
    }
    for (const int fd : held)
        ::close(fd);
    Names expected = c.left;
    expected.push_back("list.m3u");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.List(), expected);
    EXPECT_EQ(ReadBytes(path), kNewBytes);
}

INSTANTIATE_TEST_SUITE_P(Table, StaleTemporaries, testing::Combine(testing::ValuesIn(kCleanUpCases), testing::Bool()),
                         CaseAndFlag("_unnamed", "_named"));

// Two saves into one folder at once: the second one's clean-up leaves the
// first one's temporary file, which it holds, and both saves come through
// by rename.
TEST(StaleTemporaries, ARunningSaveKeepsItsOwn)
{
    TempFolder folder;
    const std::string first = folder / "first.m3u", second = folder / "second.m3u";
    WriteBytes(first, kOldBytes);
    WriteBytes(second, kOldBytes);
    const ino_t firstInode = StatOf(first).st_ino;
    int inWrite[2], goOn[2];
    ASSERT_EQ(::pipe(inWrite), 0);
    ASSERT_EQ(::pipe(goOn), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        Hooks hooks;
        SaveWithUnnamedFiles(false);
        Hooks::state.write = [&](int call, int fd, const void* data, std::size_t size) -> ssize_t {
            if (call == 1) {
                char byte = 'w';
                if (::write(inWrite[1], &byte, 1) != 1 || ::read(goOn[0], &byte, 1) != 1)
                    ::_exit(2);
            }
            return RealWrite(fd, data, size);
        };
        const bool saved = MessageOf([&] { SavePlaylist(NewPlaylist(), first); }) == "(no failure)";
        ::_exit(saved ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(::read(inWrite[0], &byte, 1), 1);  // the first save is in its write
    const Names during = folder.List();
    {
        Hooks hooks;
        SaveWithUnnamedFiles(false);
        EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), second); }), "(no failure)");
    }
    const Names afterSecond = folder.List();
    ASSERT_EQ(::write(goOn[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    for (const int fd : {inWrite[0], inWrite[1], goOn[0], goOn[1]})
        ::close(fd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(during.size(), 3u);
    EXPECT_EQ(afterSecond, during) << "the running save's temporary file was removed";
    EXPECT_EQ(folder.List(), (Names{"first.m3u", "second.m3u"}));
    EXPECT_EQ(ReadBytes(first), kNewBytes);
    EXPECT_NE(StatOf(first).st_ino, firstInode);  // renamed, not written in place
    EXPECT_EQ(ReadBytes(second), kNewBytes);
}

// A file renamed onto a stale name after the clean-up opened the stale one
// is not stale: the look at the name under the lock sees another file and
// leaves it.
TEST(StaleTemporaries, AFileRenamedOntoTheNameMeanwhileSurvives)
{
    TempFolder folder;
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    MakeFile(folder, kStale);
    WriteBytes(folder / "arriving", "another file\r\n");
    const ino_t stale = StatOf(folder / kStale).st_ino;
    bool renamed = false;
    Hooks hooks;
    // The first look at the open stale file comes between its open and its
    // lock.
    Hooks::state.fstat = [&](int, struct stat& info) {
        if (info.st_ino == stale && !renamed)
            renamed = ::rename((folder / "arriving").c_str(), (folder / kStale).c_str()) == 0;
        return 0;
    };
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
    EXPECT_TRUE(renamed);
    EXPECT_EQ(folder.List(), (Names{kStale, "list.m3u"}));
    EXPECT_EQ(ReadBytes(folder / kStale), "another file\r\n");
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_EQ(Hooks::state.openFds, 0);
}

// Each call of the clean-up can fail, and the open file can turn out to be
// other than the look at its name found; either way the stale file is left,
// what was opened is closed, and the save goes on.
struct CleanUpFailure {
    const char* name;
    std::function<void(HookState&, ino_t stale)> install;
};

void PrintTo(const CleanUpFailure& c, std::ostream* out)
{
    *out << c.name;
}

bool IsStale(const char* path)
{
    return std::strcmp(path, kStale) == 0;
}

const CleanUpFailure kCleanUpFailures[] = {
    {"opening_the_folder_to_list",
     [](HookState& s, ino_t) {
         // The first open of "." is the listing's; the unnamed file's comes after.
         s.open = [listed = false](int, const char* path) mutable {
             if (std::strcmp(path, ".") != 0 || listed)
                 return 0;
             listed = true;
             return EMFILE;
         };
     }},
    {"reading_the_folder", [](HookState& s, ino_t) { s.getdents = Hooks::Fail(1, EIO); }},
    {"looking_at_the_name",
     [](HookState& s, ino_t) { s.fstatat = [](int, const char* path) { return IsStale(path) ? EACCES : 0; }; }},
    {"opening_the_file",
     [](HookState& s, ino_t) { s.open = [](int, const char* path) { return IsStale(path) ? ENFILE : 0; }; }},
    {"looking_at_the_open_file",
     [](HookState& s, ino_t stale) { s.fstat = [stale](int, struct stat& info) { return info.st_ino == stale ? EIO : 0; }; }},
    {"finding_a_second_name_once_open",
     [](HookState& s, ino_t stale) {
         s.fstat = [stale, looks = 0](int, struct stat& info) mutable {
             if (info.st_ino == stale && ++looks == 1)
                 info.st_nlink = 2;
             return 0;
         };
     }},
    {"looking_at_the_name_again_under_the_lock",
     [](HookState& s, ino_t) {
         s.fstatat = [looks = 0](int, const char* path) mutable { return IsStale(path) && ++looks == 2 ? EIO : 0; };
     }},
    {"removing_the_name",
     [](HookState& s, ino_t) { s.unlinkat = [](int, const char* path) { return IsStale(path) ? EBUSY : 0; }; }},
};

class StaleTemporaryCleanUp : public testing::TestWithParam<CleanUpFailure> {};

TEST_P(StaleTemporaryCleanUp, FailingLeavesTheFileAndTheSaveGoesOn)
{
    TempFolder folder;
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    MakeFile(folder, kStale);
    Hooks hooks;
    GetParam().install(Hooks::state, StatOf(folder / kStale).st_ino);
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
    EXPECT_EQ(folder.List(), (Names{kStale, "list.m3u"}));
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_EQ(Hooks::state.openFds, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, StaleTemporaryCleanUp, testing::ValuesIn(kCleanUpFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed save removes its named temporary file; where the removal fails
// too, the file stays for the next save's clean-up, and the old file is
// untouched.
TEST(StaleTemporaries, OneAFailedSaveCouldNotRemoveGoesWithTheNextSave)
{
    TempFolder folder;
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    {
        Hooks hooks;
        SaveWithUnnamedFiles(false);
        Hooks::state.write = FailWrite(1, ENOSPC);
        Hooks::state.unlinkat = [](int, const char* path) { return IsTemporary(path) ? EIO : 0; };
        EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "Stream write error");
        EXPECT_EQ(Hooks::state.openFds, 0);
    }
    const Names left = folder.List();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(IsTemporary(left[0])) << left[0];
    EXPECT_EQ(ReadBytes(path), kOldBytes);
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
    EXPECT_EQ(folder.List(), Names{"list.m3u"});
}

// Names of the temporary form that another user can plant: `count` of them
// in `folder`, each owned by `owner` with the bits `mode`.
Names Plant(const std::string& folder, const std::string& prefix, int count, uid_t owner, mode_t mode)
{
    Names planted;
    for (int i = 0; i < count; ++i) {
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016x", i);
        planted.push_back(prefix + ".tovrane-" + digits + ".tmp");
        const std::string name = folder + "/" + planted.back();
        WriteBytes(name, "planted\r\n");
        EXPECT_EQ(::chown(name.c_str(), owner, owner), 0) << name;
        EXPECT_EQ(::chmod(name.c_str(), mode), 0) << name;
    }
    return planted;
}

// A folder for a case as an unprivileged user: `name` in a folder that
// anyone may pass through, owned by `owner`, with the bits `mode`.
std::string FolderFor(const TempFolder& scratch, const char* name, uid_t owner, mode_t mode)
{
    EXPECT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
    const std::string folder = scratch / name;
    EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(::chown(folder.c_str(), owner, owner), 0);
    EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
    return folder;
}

// In a shared sticky folder, as /tmp is, another user's names of the
// temporary form are neither opened nor removed by a save, and the saver's
// own stale file among them still is.
TEST(StaleTemporaries, AnotherUsersAreNeitherOpenedNorRemoved)
{
    if (Unprivileged())
        GTEST_SKIP() << kNeedsRoot;
    TempFolder scratch;
    const std::string shared = FolderFor(scratch, "shared", 0, 01777);
    Names expected = Plant(shared, ".X", 20, kOtherUser, 0644);
    Plant(shared, ".list.m3u", 1, kNobody, 0600);
    const std::string result = InChildAs(kNobody, kNobody, [&] {
        Hooks hooks;
        int theirs = 0;
        Hooks::state.open = [&](int, const char* path) {
            theirs += std::strncmp(path, ".X.", 3) == 0;
            return 0;
        };
        const std::string message = MessageOf([&] { SavePlaylist(NewPlaylist(), shared + "/list.m3u"); });
        return message + ", opened " + std::to_string(theirs) + " of theirs";
    });
    EXPECT_EQ(result, "(no failure), opened 0 of theirs");
    expected.push_back("list.m3u");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(shared), expected);
}

// However many names another user plants in a shared folder, a save looks
// at a few of them only: in a sticky folder of another's, and a later save
// of the same run there at none; in a folder of the saver's that anyone may
// write to. In a folder that is the saver's alone it looks at every name
// and removes every stale file.
TEST(StaleTemporaries, ASaveLooksAtAFewOfAnotherUsersNamesOnly)
{
    if (Unprivileged())
        GTEST_SKIP() << kNeedsRoot;
    constexpr int kPlanted = 1000;
    TempFolder scratch;
    const std::string shared = FolderFor(scratch, "shared", 0, 01777);
    const std::string open = FolderFor(scratch, "open", kNobody, 0777);
    const std::string own = FolderFor(scratch, "own", kNobody, 0755);
    Names expected = Plant(shared, ".X", kPlanted, kOtherUser, 0644);
    Plant(open, ".X", kPlanted, kOtherUser, 0644);
    Plant(own, ".list.m3u", kPlanted, kNobody, 0600);
    const std::string result = InChildAs(kNobody, kNobody, [&] {
        Hooks hooks;
        int looks = 0;
        Hooks::state.fstatat = [&](int, const char* path) {
            looks += std::strncmp(path, ".X.", 3) == 0;
            return 0;
        };
        std::string said;
        for (const std::string& folder : {shared, shared, open}) {
            looks = 0;
            said += MessageOf([&] { SavePlaylist(NewPlaylist(), folder + "/list.m3u"); });
            said += ", looked at " + std::string(looks > 0 && looks < 100 ? "a few" : std::to_string(looks)) + "; ";
        }
        return said + MessageOf([&] { SavePlaylist(NewPlaylist(), own + "/list.m3u"); });
    });
    EXPECT_EQ(result,
              "(no failure), looked at a few; (no failure), looked at 0; (no failure), looked at a few; (no failure)");
    expected.push_back("list.m3u");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(shared), expected);
    EXPECT_EQ(Listing(own), Names{"list.m3u"});
}

// Either kind of temporary file ends up with the old file's bits and owner,
// or, for a new file, with the bits a plain create gives.
class ReplacementKeeps : public testing::TestWithParam<bool> {};

TEST_P(ReplacementKeeps, BitsAndOwner)
{
    const bool unnamed = GetParam();
    if (Unprivileged())
        GTEST_SKIP() << kNeedsRootToGiveAway;
    TempFolder folder;
    if (unnamed && !OffersUnnamedFiles(folder.Path()))
        GTEST_SKIP() << kNeedsUnnamedFiles;
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    Own(path, 0640, true);
    const ino_t inode = StatOf(path).st_ino;
    // Ours, but in another group: only the group is to be given.
    const std::string grouped = folder / "grouped.m3u";
    WriteBytes(grouped, kOldBytes);
    ASSERT_EQ(::chown(grouped.c_str(), ::geteuid(), 65534), 0);
    ASSERT_EQ(::chmod(grouped.c_str(), 0640), 0);
    Hooks hooks;
    SaveWithUnnamedFiles(unnamed);
    const mode_t umask = ::umask(022);
    SavePlaylist(NewPlaylist(), path);
    SavePlaylist(NewPlaylist(), grouped);
    SavePlaylist(NewPlaylist(), folder / "new.m3u");
    ::umask(umask);

    const struct stat replaced = StatOf(path);
    EXPECT_NE(replaced.st_ino, inode);  // replaced, not written in place
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
    EXPECT_EQ(replaced.st_uid, 65534u);
    EXPECT_EQ(replaced.st_gid, 65534u);
    EXPECT_EQ(StatOf(grouped).st_uid, ::geteuid());
    EXPECT_EQ(StatOf(grouped).st_gid, 65534u);
    EXPECT_EQ(StatOf(grouped).st_mode & 07777, 0640u);
    EXPECT_EQ(StatOf(folder / "new.m3u").st_mode & 07777, 0644u);
    EXPECT_EQ(Hooks::state.namedCreates, unnamed ? 0 : 3);
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_EQ(folder.List(), (Names{"grouped.m3u", "list.m3u", "new.m3u"}));
}

INSTANTIATE_TEST_SUITE_P(Table, ReplacementKeeps, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "unnamed" : "named"); });

// ------------------------------------------------------- writing in place

// Two names for one file: a save through one must not split them, so it
// writes in place; the other name shows what the file holds.
struct HardLinked {
    std::string path, other;
    explicit HardLinked(const TempFolder& folder, const std::string& bytes)
        : path(folder / "list.m3u"), other(folder / "other.m3u")
    {
        WriteBytes(path, bytes);
        EXPECT_EQ(::link(path.c_str(), other.c_str()), 0);
    }
};

struct InPlaceFaultCase {
    const char* name;
    std::function<void(HookState&)> install;
    std::string message;  // "(no failure)" when the save must succeed
    std::string after;    // what the file then holds
    bool beforeAnyWrite = false;  // the failure must come before every write
};

void PrintTo(const InPlaceFaultCase& c, std::ostream* out)
{
    *out << c.name;
}

// Once the new bytes are in, a failure leaves them, followed by what remains
// of the old file where it could not be cut.
const std::string kNewOverOld = kNewBytes + kOldBytes.substr(kNewBytes.size());

const InPlaceFaultCase kInPlaceFaultCases[] = {
    // No space to reserve: the save fails before any old byte changes.
    {"reserve_finds_the_disk_full", [](HookState& s) { s.fallocate = Hooks::Fail(1, ENOSPC); }, "Stream write error",
     kOldBytes, true},
    {"reserve_over_quota", [](HookState& s) { s.fallocate = Hooks::Fail(1, EDQUOT); }, "Stream write error", kOldBytes,
     true},
    {"reserve_fails_otherwise", [](HookState& s) { s.fallocate = Hooks::Fail(1, EIO); }, "Stream write error",
     kOldBytes, true},
    // A file system that cannot reserve space is written as it is.
    {"reserve_not_supported", [](HookState& s) { s.fallocate = Hooks::Fail(1, EOPNOTSUPP); }, "(no failure)",
     kNewBytes},
    {"reserve_not_implemented", [](HookState& s) { s.fallocate = Hooks::Fail(1, ENOSYS); }, "(no failure)",
     kNewBytes},
    {"reserve_interrupted", [](HookState& s) { s.fallocate = Hooks::Fail(1, EINTR); }, "(no failure)", kNewBytes},
    // Without a reservation, free space that another writer takes after
    // the check is missed until the write, and the bytes written by then
    // stay over the old ones: the mix the error contract owns up to.
    {"reserve_not_supported_then_disk_full_after_a_part",
     [](HookState& s) {
         s.fallocate = Hooks::Fail(1, EOPNOTSUPP);
         s.write = WritePartThenFail(5, ENOSPC);
     },
     "Stream write error", kNewBytes.substr(0, 5) + kOldBytes.substr(5)},
    // Nothing is cut before the new bytes are in: a write that fails at
    // once leaves the old file as it was.
    {"disk_full_at_the_first_write", [](HookState& s) { s.write = FailWrite(1, ENOSPC); }, "Stream write error",
     kOldBytes},
    {"cut_fails", [](HookState& s) { s.ftruncate = Hooks::Fail(1, EIO); }, "Stream write error", kNewOverOld},
    {"flush_fails", [](HookState& s) { s.fsync = Hooks::Fail(1, EIO); }, "Stream write error", kNewBytes},
};

class InPlaceFaults : public testing::TestWithParam<InPlaceFaultCase> {};

TEST_P(InPlaceFaults, FailBeforeTheOldFileChanges)
{
    const InPlaceFaultCase& c = GetParam();
    TempFolder folder;
    const HardLinked file(folder, kOldBytes);
    Hooks hooks;
    c.install(Hooks::state);

    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), file.path); }), c.message);
    EXPECT_EQ(ReadBytes(file.other), c.after);
    if (c.beforeAnyWrite) {
        EXPECT_EQ(Hooks::state.writes, 0);
    }
    EXPECT_EQ(StatOf(file.path).st_nlink, 2u);
    EXPECT_EQ(folder.List(), (Names{"list.m3u", "other.m3u"}));
    EXPECT_EQ(Hooks::state.openFds, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, InPlaceFaults, testing::ValuesIn(kInPlaceFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Before any old byte changes, an in-place save makes sure the whole new
// text will fit: a reservation that covers the overwrite, or else free
// space of at least the new text's size. The file system is the real one of
// TMPDIR, made to report another kind and another amount of room.
struct RoomCase {
    const char* name;
    __fsword_t type;     // what the file system reports itself to be
    long room;           // free bytes an unprivileged user may take, less the new size
    bool reserves;       // fallocate(KEEP_SIZE) works
    bool succeeds;
    bool counted = true;  // the file system counts its blocks
};

void PrintTo(const RoomCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr __fsword_t kBtrfs = 0x9123683E, kExt = 0xEF53, kXfs = 0x58465342, kTmpfs = 0x01021994;

const RoomCase kRoomCases[] = {
    // Copy on write: every overwritten byte takes a fresh block.
    {"copying_with_room_for_the_whole_text", kBtrfs, 0, true, true},
    {"copying_with_a_byte_too_little", kBtrfs, -1, true, false},
    // Shared blocks (reflink) are copied too.
    {"xfs_with_a_byte_too_little", kXfs, -1, true, false},
    // ext2 or ext3: no reservation at all.
    {"no_reservation_with_room", kExt, 0, false, true},
    {"no_reservation_with_a_byte_too_little", kExt, -1, false, false},
    // ext4 and tmpfs overwrite where the bytes lie: the reservation is enough.
    {"reserved_where_bytes_are_overwritten_in_place", kExt, -18, true, true},
    {"reserved_on_tmpfs", kTmpfs, -18, true, true},
    {"no_count_of_blocks", kBtrfs, -18, false, true, false},
};

class InPlaceRoom : public testing::TestWithParam<RoomCase> {};

TEST_P(InPlaceRoom, IsCheckedBeforeTheOldFileChanges)
{
    const RoomCase& c = GetParam();
    TempFolder folder;
    const HardLinked file(folder, kOldBytes);
    Hooks hooks;
    if (!c.reserves)
        Hooks::state.fallocate = Hooks::Fail(1, EOPNOTSUPP);
    const long free = static_cast<long>(kNewBytes.size()) + c.room;
    Hooks::state.fstatfs = [&](int, struct statfs& info) {
        info.f_type = c.type;
        info.f_frsize = info.f_bsize = 1;
        info.f_blocks = c.counted ? 1 << 20 : 0;
        info.f_bavail = static_cast<fsblkcnt_t>(free);
        info.f_bfree = info.f_bavail + 1000;  // room only root may take counts for nothing
        return 0;
    };

    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), file.path); }),
              c.succeeds ? "(no failure)" : "Stream write error");
    EXPECT_EQ(ReadBytes(file.other), c.succeeds ? kNewBytes : kOldBytes);
    if (!c.succeeds) {
        EXPECT_EQ(Hooks::state.writes, 0);
    }
    EXPECT_EQ(Hooks::state.openFds, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, InPlaceRoom, testing::ValuesIn(kRoomCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The room is counted in whole blocks, rounded up: a text of 5,002 bytes
// takes two blocks of 4 KiB, and one free block is too little. The free
// blocks are counted in fragments (f_frsize); f_bsize, the size best
// transferred at once, stands for it only where a file system gives none.
TEST(InPlaceRoom, IsCountedInWholeBlocks)
{
    Playlist playlist;
    playlist.Add(std::string(5000, 'x'));
    const struct {
        unsigned long fragment, transfer;
        fsblkcnt_t blocks;
        bool fits;
    } rows[] = {
        {4096, 4096, 1, false},
        {4096, 4096, 2, true},
        {4096, 1024, 2, true},
        {0, 4096, 1, false},
        {0, 4096, 2, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.blocks) + " of " + std::to_string(row.fragment) + "/" +
                     std::to_string(row.transfer));
        TempFolder folder;
        const HardLinked file(folder, kOldBytes);
        Hooks hooks;
        Hooks::state.fstatfs = [&](int, struct statfs& info) {
            info.f_type = kBtrfs;
            info.f_frsize = static_cast<decltype(info.f_frsize)>(row.fragment);
            info.f_bsize = static_cast<decltype(info.f_bsize)>(row.transfer);
            info.f_blocks = 1 << 20;
            info.f_bavail = row.blocks;
            return 0;
        };
        const bool fits = row.fits;
        EXPECT_EQ(MessageOf([&] { SavePlaylist(playlist, file.path); }), fits ? "(no failure)" : "Stream write error");
        EXPECT_EQ(ReadBytes(file.other).size(), fits ? 5002u : kOldBytes.size());
    }
}

TEST(InPlaceRoom, FailsWhereTheFileSystemCannotTellItsRoom)
{
    TempFolder folder;
    const HardLinked file(folder, kOldBytes);
    Hooks hooks;
    Hooks::state.fallocate = Hooks::Fail(1, EOPNOTSUPP);
    Hooks::state.fstatfs = [](int, struct statfs&) { return EIO; };
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), file.path); }), "Stream write error");
    EXPECT_EQ(ReadBytes(file.other), kOldBytes);
    EXPECT_EQ(Hooks::state.writes, 0);
}

// In place, the new text goes over the old bytes and the file is then cut to
// its length: shrinking or growing, exactly the new bytes remain.
struct LengthCase {
    const char* name;
    std::string oldBytes;
    std::vector<std::string> entries;
    std::string newBytes;
};

void PrintTo(const LengthCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::string kLongLine(kLongestEntry, 'x');

const LengthCase kLengthCases[] = {
    {"shrinking", kOldBytes, {"new one", "new two"}, kNewBytes},
    {"growing", "a\r\n", {"new one", "new two"}, kNewBytes},
    {"growing_far", "a\r\n", {kLongLine, kLongLine}, kLongLine + "\r\n" + kLongLine + "\r\n"},
    {"shrinking_far", kLongLine + "\r\n", {"a"}, "a\r\n"},
    {"same_length", "old one\r\nold two\r\n", {"new one", "new two"}, kNewBytes},
    {"to_nothing", kOldBytes, {}, ""},
    {"from_nothing", "", {"new one", "new two"}, kNewBytes},
    // The empty line written ahead of such a first entry is reserved too.
    {"with_an_empty_line_ahead", kOldBytes, {"a\nb"}, "\r\na\nb\r\n"},
};

class InPlaceLengths : public testing::TestWithParam<LengthCase> {};

TEST_P(InPlaceLengths, LeaveExactlyTheNewBytes)
{
    const LengthCase& c = GetParam();
    TempFolder folder;
    const HardLinked file(folder, c.oldBytes);
    Hooks hooks;
    // What the file holds when the first new byte is about to go in.
    std::string atFirstWrite = "(no write)";
    Hooks::state.write = [&](int call, int fd, const void* data, std::size_t size) {
        if (call == 1)
            atFirstWrite = ReadBytes(file.other);
        return RealWrite(fd, data, size);
    };

    Playlist playlist;
    Fill(playlist, c.entries);
    EXPECT_EQ(MessageOf([&] { SavePlaylist(playlist, file.path); }), "(no failure)");
    EXPECT_EQ(ReadBytes(file.other), c.newBytes);
    if (!c.newBytes.empty()) {
        EXPECT_EQ(atFirstWrite, c.oldBytes) << "the old file changed before the write";
        // Space for the whole new text, the old length kept meanwhile.
        EXPECT_EQ(Hooks::state.reserveModes, std::vector<int>{FALLOC_FL_KEEP_SIZE});
        EXPECT_EQ(Hooks::state.reserved, (std::vector<off_t>{0, static_cast<off_t>(c.newBytes.size())}));
    }
    EXPECT_EQ(StatOf(file.path).st_nlink, 2u);
    EXPECT_EQ(Hooks::state.openFds, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, InPlaceLengths, testing::ValuesIn(kLengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every reason to write in place, with a full disk met at the reservation or
// at the first write, or with none: the old file whole, or the new text in
// the same file.
struct InPlaceReason {
    const char* name;
    std::function<std::string(const TempFolder&)> prepare;  // as root; returns the target
    bool asNobody;
    std::function<void(HookState&)> cause = {};  // what the file system does, where it is the reason
};

void PrintTo(const InPlaceReason& c, std::ostream* out)
{
    *out << c.name;
}

const InPlaceReason kInPlaceReasons[] = {
    {"several_hard_links",
     [](const TempFolder& f) {
         WriteBytes(f / "list.m3u", kOldBytes);
         EXPECT_EQ(::link((f / "list.m3u").c_str(), (f / "other.m3u").c_str()), 0);
         return f / "list.m3u";
     },
     false},
    {"folder_without_write_permission",
     [](const TempFolder& f) {
         Own(f.Path(), 0755, false);
         WriteBytes(f / "list.m3u", kOldBytes);
         Own(f / "list.m3u", 0644, true);
         return f / "list.m3u";
     },
     true},
    // Writable by everyone, but owned by root: a replacement made by nobody
    // could not be given back to root.
    {"owner_cannot_be_kept",
     [](const TempFolder& f) {
         Own(f.Path(), 0777, false);
         WriteBytes(f / "list.m3u", kOldBytes);
         Own(f / "list.m3u", 0666, false);
         return f / "list.m3u";
     },
     true},
    // No inode left for a temporary file of either kind.
    {"no_inode_left",
     [](const TempFolder& f) {
         WriteBytes(f / "list.m3u", kOldBytes);
         return f / "list.m3u";
     },
     false,
     [](HookState& s) {
         s.unnamedOpen = Hooks::Fail(0, ENOSPC);
     }},
};

struct DiskFull {
    const char* name;
    std::function<void(HookState&)> install;
};

const DiskFull kDiskFulls[] = {
    {"none", [](HookState&) {}},
    {"at_the_reservation", [](HookState& s) { s.fallocate = Hooks::Fail(1, ENOSPC); }},
    {"at_the_first_write", [](HookState& s) { s.write = FailWrite(1, ENOSPC); }},
};

class InPlaceReasons : public testing::TestWithParam<std::tuple<InPlaceReason, DiskFull>> {};

TEST_P(InPlaceReasons, KeepTheOldFileWholeOnAFullDisk)
{
    const InPlaceReason& reason = std::get<0>(GetParam());
    const DiskFull& full = std::get<1>(GetParam());
    if (reason.asNobody && Unprivileged())
        GTEST_SKIP() << kNeedsRoot;
    TempFolder folder;
    const std::string path = reason.prepare(folder);
    const Names before = folder.List();
    const ino_t inode = StatOf(path).st_ino;
    const bool succeeds = std::string(full.name) == "none";

    const std::string message = InChild(
        [&] {
            Hooks hooks;
            if (reason.cause)
                reason.cause(Hooks::state);
            full.install(Hooks::state);
            const std::string message = MessageOf([&] { SavePlaylist(NewPlaylist(), path); });
            return message + (Hooks::state.openFds == 0 ? "" : " (a descriptor left open)");
        },
        reason.asNobody);
    EXPECT_EQ(message, succeeds ? "(no failure)" : "Stream write error");
    EXPECT_EQ(ReadBytes(path), succeeds ? kNewBytes : kOldBytes);
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(folder.List(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, InPlaceReasons,
                         testing::Combine(testing::ValuesIn(kInPlaceReasons), testing::ValuesIn(kDiskFulls)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_disk_full_" +
                                    std::get<1>(info.param).name;
                         });

// ------------------------------------------------------ file-size limit

// Over the limit, with the signal ignored as the shell ignores it, the save
// is a write error and not the end of the process; either way of saving
// keeps the old file whole.
struct SizeLimitCase {
    const char* name;
    bool hardLinked;  // in place
    rlim_t limit;
    bool saved;
};

void PrintTo(const SizeLimitCase& c, std::ostream* out)
{
    *out << c.name;
}

// The saved text (SaveUnderFileSizeLimit) is 2,090 bytes; 100 is above the
// old file's length and below the new text's.
constexpr rlim_t kTextSize = 2090;

const SizeLimitCase kSizeLimitCases[] = {
    {"replacing", false, 100, false},
    {"in_place", true, 100, false},
    {"replacing_a_byte_short", false, kTextSize - 1, false},
    {"in_place_a_byte_short", true, kTextSize - 1, false},
    // A text exactly as long as the limit takes it.
    {"replacing_at_the_limit", false, kTextSize, true},
    {"in_place_at_the_limit", true, kTextSize, true},
};

class FileSizeLimit : public testing::TestWithParam<SizeLimitCase> {};

TEST_P(FileSizeLimit, IsAWriteErrorThatKeepsTheOldFileWhole)
{
    const SizeLimitCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    if (c.hardLinked) {
        ASSERT_EQ(::link(path.c_str(), (folder / "other.m3u").c_str()), 0);
    }
    const Names before = folder.List();
    const std::string message = SaveUnderFileSizeLimit(path, c.limit);
    EXPECT_EQ(message, c.saved ? "(no failure)" : "Stream write error");
    if (c.saved) {
        EXPECT_EQ(ReadBytes(path).size(), kTextSize);
    } else {
        EXPECT_EQ(ReadBytes(path), kOldBytes);
    }
    EXPECT_EQ(folder.List(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, FileSizeLimit, testing::ValuesIn(kSizeLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrane
