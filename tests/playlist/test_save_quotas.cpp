// An in-place save under a user's or group's block quota: the quota ends a
// write long before the disk is full, so the save must know before its
// first old byte changes that the quota has room for the whole text. The
// kernel's answers are played through the system-call seam (a quota needs
// a kernel built with quotas, and a file system mounted with them); the
// real btrfs quota groups are in test_save_filesystems.
#include <linux/magic.h>
#include <sys/quota.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <ostream>
#include <string>

#include "playlist/Failure.h"
#include "playlist/PlaylistFile.h"
#include "tests/playlist/FileTestSupport.h"
#include "tests/playlist/SystemCallHooks.h"

namespace tovrane {
namespace {

using namespace test;

const std::string kOldText = "old content, longer than the new one\r\nand a second line\r\n";
constexpr std::size_t kSize = 18;  // kNewBytes, what the save writes
constexpr unsigned long long kBlock = QIF_DQBLKSIZE;

// What the kernel says of one user's or group's quota.
struct Answer {
    int error;  // 0: the figures below
    unsigned long long hardBlocks, softBlocks, usedBytes;
    long long graceEndsIn;  // seconds from now; 0: no grace running
    unsigned valid = QIF_ALL;  // the figures the kernel fills in
};

constexpr Answer kNone{ESRCH, 0, 0, 0, 0};  // quotas are off

struct QuotaCase {
    const char* name;
    Answer user, group;
    bool saved;
};

void PrintTo(const QuotaCase& c, std::ostream* out)
{
    *out << c.name;
}

// The limit is 10 blocks of 1 KiB; used bytes leave room for the text, or
// one byte short of it.
constexpr unsigned long long kRoom = 10 * kBlock - kSize, kShort = kRoom + 1;

const QuotaCase kQuotaCases[] = {
    {"UserHardLimitHasRoom", {0, 10, 0, kRoom, 0}, kNone, true},
    {"UserHardLimitOneByteShort", {0, 10, 0, kShort, 0}, kNone, false},
    {"GroupHardLimitOneByteShort", kNone, {0, 10, 0, kShort, 0}, false},
    {"UserRoomButGroupShort", {0, 10, 0, kRoom, 0}, {0, 10, 0, kShort, 0}, false},
    {"SoftLimitInItsGrace", {0, 0, 10, kShort, 3600}, kNone, true},
    {"SoftLimitGraceOver", {0, 0, 10, kShort, -60}, kNone, false},
    // The write that crosses the soft limit is let through: it starts the grace.
    {"SoftLimitToBeCrossed", {0, 0, 10, kShort, 0}, kNone, true},
    // Past the hard limit already (root wrote, or the limit was lowered).
    {"UsedPastTheHardLimit", {0, 10, 0, 20 * kBlock, 0}, kNone, false},
    // A limit without the space used says nothing of the room left.
    {"UsedSpaceNotGiven", {0, 10, 0, kShort, 0, QIF_ALL & ~QIF_SPACE}, kNone, true},
    {"NoLimitSet", {0, 0, 0, 1ull << 40, 0}, {0, 0, 0, 1ull << 40, 0}, true},
    {"QuotasOff", kNone, kNone, true},
    {"NotOursToKnow", {EPERM, 0, 0, 0, 0}, {EPERM, 0, 0, 0, 0}, true},
};

// The file's owner and group, whose quotas its blocks are charged to.
constexpr uid_t kOwner = kNobody;
constexpr gid_t kGroup = kNobody;

// Plays `user` and `group` as the kernel's answers for the file's owner
// and group; any other id is not ours to know.
HookState::Quota Answering(const Answer& user, const Answer& group)
{
    return [=](int, int command, int id, void* data) {
        const bool forGroup = (command & SUBCMDMASK) == GRPQUOTA;
        const bool getQuota = (static_cast<unsigned>(command) >> SUBCMDSHIFT) == Q_GETQUOTA;
        if (!getQuota || id != static_cast<int>(forGroup ? kGroup : kOwner))
            return EPERM;
        const Answer& a = forGroup ? group : user;
        if (a.error != 0)
            return a.error;
        auto& quota = *static_cast<struct dqblk*>(data);
        quota = {};
        quota.dqb_bhardlimit = a.hardBlocks;
        quota.dqb_bsoftlimit = a.softBlocks;
        quota.dqb_curspace = a.usedBytes;
        if (a.graceEndsIn != 0)
            quota.dqb_btime = static_cast<unsigned long long>(std::time(nullptr) + a.graceEndsIn);
        quota.dqb_valid = a.valid;
        return 0;
    };
}

// A file of two names, owned by someone else, written in place; with no
// reservation, as on ext3 or XFS, so the quota is all that can tell.
struct InPlaceFile {
    explicit InPlaceFile(const TempFolder& folder) : path(folder / "list.m3u"), other(folder / "other.m3u")
    {
        WriteBytes(path, kOldText);
        EXPECT_EQ(::link(path.c_str(), other.c_str()), 0);
        EXPECT_EQ(::chown(path.c_str(), kOwner, kGroup), 0);
    }
    std::string path, other;
};

class UserAndGroupQuota : public testing::TestWithParam<QuotaCase> {};

// A save the quotas may not take fails as a full disk does, before any old
// byte changes; one they take is written whole.
TEST_P(UserAndGroupQuota, DecidesBeforeTheFirstByte)
{
    const QuotaCase& c = GetParam();
    if (Unprivileged())
        GTEST_SKIP() << "needs root, to give the file to another owner";
    TempFolder folder;
    const InPlaceFile file(folder);
    ASSERT_EQ(kNewBytes.size(), kSize);
    Hooks hooks;
    Hooks::state.fallocate = Hooks::Fail(0, EOPNOTSUPP);
    Hooks::state.quotactlFd = Answering(c.user, c.group);
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), file.path); }),
              c.saved ? "(no failure)" : "Stream write error");
    EXPECT_EQ(ReadBytes(file.other), c.saved ? kNewBytes : kOldText);
    EXPECT_EQ(Hooks::state.quotactlFds, 2) << "one question for the owner, one for the group";
    EXPECT_EQ(Hooks::state.quotactls, 0);
    EXPECT_EQ(Hooks::state.writes, c.saved ? 1 : 0);
    EXPECT_EQ(Hooks::state.openFds, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, UserAndGroupQuota, testing::ValuesIn(kQuotaCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A reservation that succeeds where bytes are overwritten where they lie
// (ext4) was charged to the quotas already: they are not asked.
TEST(UserAndGroupQuota, AreNotAskedAfterAReservationThatCoversThem)
{
    if (Unprivileged())
        GTEST_SKIP() << "needs root, to give the file to another owner";
    TempFolder folder;
    struct statfs info {};
    ASSERT_EQ(::statfs(folder.Path().c_str(), &info), 0);
    if (info.f_type != EXT4_SUPER_MAGIC && info.f_type != TMPFS_MAGIC)
        GTEST_SKIP() << "needs TMPDIR on ext4 or tmpfs, whose reservation covers an overwrite";
    const InPlaceFile file(folder);
    Hooks hooks;
    Hooks::state.quotactlFd = Answering({0, 10, 0, kShort, 0}, kNone);
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), file.path); }), "(no failure)");
    EXPECT_EQ(Hooks::state.fallocates, 1);
    EXPECT_EQ(Hooks::state.quotactlFds, 0);
    EXPECT_EQ(ReadBytes(file.other), kNewBytes);
}

// A kernel older than quotactl_fd answers ENOSYS to any descriptor; the
// quota is then asked of the device the file system is mounted from.
TEST(UserAndGroupQuota, AreAskedOfTheDeviceWhereTheKernelIsOlder)
{
    if (Unprivileged())
        GTEST_SKIP() << "needs root, to give the file to another owner";
    TempFolder folder;
    if (::major(StatOf(folder.Path()).st_dev) == 0)
        GTEST_SKIP() << "needs TMPDIR on a file system mounted from a block device";
    for (const bool room : {true, false}) {
        SCOPED_TRACE(room ? "room" : "one byte short");
        const InPlaceFile file(folder);
        Hooks hooks;
        Hooks::state.fallocate = Hooks::Fail(0, EOPNOTSUPP);
        Hooks::state.quotactlFd = [](int, int, int, void*) { return ENOSYS; };
        Hooks::state.quotactl = Answering({0, 10, 0, room ? kRoom : kShort, 0}, kNone);
        EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), file.path); }),
                  room ? "(no failure)" : "Stream write error");
        EXPECT_EQ(ReadBytes(file.other), room ? kNewBytes : kOldText);
        EXPECT_EQ(Hooks::state.quotactls, 2);
        ::unlink(file.path.c_str());
        ::unlink(file.other.c_str());
    }
}

// A file system without quotas (btrfs, vfat) also answers ENOSYS, but a
// descriptor that is none gets EBADF from a kernel that has the call: the
// device is not looked for.
TEST(UserAndGroupQuota, AreNotLookedForOnAFileSystemWithoutThem)
{
    if (Unprivileged())
        GTEST_SKIP() << "needs root, to give the file to another owner";
    TempFolder folder;
    const InPlaceFile file(folder);
    Hooks hooks;
    Hooks::state.fallocate = Hooks::Fail(0, EOPNOTSUPP);
    Hooks::state.quotactlFd = [](int call, int, int, void*) { return call % 2 == 1 ? ENOSYS : EBADF; };
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), file.path); }), "(no failure)");
    EXPECT_EQ(Hooks::state.quotactlFds, 4);
    EXPECT_EQ(Hooks::state.quotactls, 0);
    EXPECT_EQ(ReadBytes(file.other), kNewBytes);
}

}  // namespace
}  // namespace tovrane
