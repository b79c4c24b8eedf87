// A save follows symbolic links as the kernel follows them for any open, so
// that another user cannot turn it against its user: in a sticky folder
// that everyone may write, the kernel (fs.protected_symlinks) follows a link
// only for its owner or the folder's, and a save through any other link is
// refused, whether the link leads to a file or to a name not there yet.
// The user saving (nobody) and the one who plants the links (uid 1000) are
// real unprivileged users in children of the test.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "playlist/Failure.h"
#include "playlist/PlaylistFile.h"
#include "tests/playlist/FileTestSupport.h"

namespace tovrane {
namespace {

using namespace test;

constexpr const char* kSysctl = "/proc/sys/fs/protected_symlinks";

std::string SysctlValue()
{
    std::ifstream in(kSysctl);
    std::string value;
    in >> value;
    return in ? value : "(unreadable)";
}

// fs.protected_symlinks set to a value for one test, and put back after it.
// Why() says why it could not be set, or is empty. The setting is the whole
// machine's: a lock that every test process shares keeps tests that run at
// the same time from changing it under each other.
class ProtectedSymlinks {
public:
    explicit ProtectedSymlinks(bool on)
    {
        lock_ = ::open("/tmp/tovrane-test-protected-symlinks.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) {
            why_ = "cannot lock fs.protected_symlinks for the test";
            return;
        }
        before_ = SysctlValue();
        const std::string wanted = on ? "1" : "0";
        if (before_ == wanted)
            return;
        if (Unprivileged() || !Write(wanted)) {
            why_ = std::string("fs.protected_symlinks is ") + before_ + " and cannot be set to " + wanted;
            return;
        }
        changed_ = true;
    }
    ~ProtectedSymlinks()
    {
        if (changed_ && !Write(before_))
            std::fprintf(stderr, "could not put fs.protected_symlinks back to %s\n", before_.c_str());
        if (lock_ >= 0)
            ::close(lock_);
    }
    ProtectedSymlinks(const ProtectedSymlinks&) = delete;
    ProtectedSymlinks& operator=(const ProtectedSymlinks&) = delete;

    const std::string& Why() const { return why_; }

private:
    static bool Write(const std::string& value)
    {
        std::ofstream out(kSysctl);
        out << value << '\n';
        out.close();
        return !out.fail() && SysctlValue() == value;
    }

    int lock_ = -1;
    std::string before_;
    std::string why_;
    bool changed_ = false;
};

const std::string kPrecious = "precious\n";


// A victim's folder (nobody's, with a precious file and a .ssh folder
// without authorized_keys) and a shared sticky folder (root's, 1777).
class Folders {
public:
    Folders()
    {
        EXPECT_EQ(::chmod(root_.Path().c_str(), 0755), 0);
        EXPECT_EQ(::mkdir(home.c_str(), 0755), 0);
        EXPECT_EQ(::mkdir((home + "/.ssh").c_str(), 0700), 0);
        WriteBytes(precious, kPrecious);
        for (const std::string& path : {home, home + "/.ssh", precious})
            EXPECT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
        EXPECT_EQ(::chmod(precious.c_str(), 0600), 0);
        EXPECT_EQ(::mkdir(shared.c_str(), 0755), 0);
        EXPECT_EQ(::chmod(shared.c_str(), 01777), 0);
    }

    const TempFolder root_;
    const std::string home = root_ / "home";
    const std::string precious = home + "/precious";
    const std::string keys = home + "/.ssh/authorized_keys";
    const std::string shared = root_ / "shared";
    const std::string link = shared + "/list.m3u";
};

// Makes `link` a symbolic link to `to`, as the user `uid`.
std::string LinkAs(uid_t uid, const std::string& to, const std::string& link)
{
    return InChildAs(uid, uid, [&] {
        return std::string(::symlink(to.c_str(), link.c_str()) == 0 ? "linked" : "(symlink failed)");
    });
}

std::string SaveAsNobody(const std::string& path)
{
    return InChildAs(kNobody, kNobody, [&] { return MessageOf([&] { SavePlaylist(NewPlaylist(), path); }); });
}

struct LinkCase {
    const char* name;
    uid_t linkOwner;  // who made the link in the shared folder
    bool toMissing;   // it leads to a name not there yet, else to the precious file
    bool protectedOn;
    bool followed;    // the save goes through it
};

void PrintTo(const LinkCase& c, std::ostream* out)
{
    *out << c.name;
}

const LinkCase kLinkCases[] = {
    {"another_users_link_to_a_file", kOtherUser, false, true, false},
    {"another_users_link_to_a_missing_file", kOtherUser, true, true, false},
    // The user's own links, and the folder owner's, are followed.
    {"own_link_to_a_file", kNobody, false, true, true},
    {"own_link_to_a_missing_file", kNobody, true, true, true},
    {"folder_owners_link_to_a_file", 0, false, true, true},
    {"folder_owners_link_to_a_missing_file", 0, true, true, true},
    // Without the protection, the kernel follows every link, and so does a
    // save: it replaces the target and keeps the link.
    {"another_users_link_unprotected", kOtherUser, false, false, true},
    {"another_users_link_to_a_missing_file_unprotected", kOtherUser, true, false, true},
};

class SaveThroughALink : public testing::TestWithParam<LinkCase> {};

TEST_P(SaveThroughALink, GoesWhereTheKernelFollows)
{
    const LinkCase& c = GetParam();
    if (Unprivileged())
        GTEST_SKIP() << kNeedsRootForLinks;
    const ProtectedSymlinks sysctl(c.protectedOn);
    if (!sysctl.Why().empty())
        GTEST_SKIP() << sysctl.Why();
    const Folders f;
    const std::string target = c.toMissing ? f.keys : f.precious;
    ASSERT_EQ(LinkAs(c.linkOwner, target, f.link), "linked");

    const std::string message = SaveAsNobody(f.link);
    EXPECT_EQ(message, c.followed ? "(no failure)" : "Cannot create file " + f.link);
    if (c.followed) {
        EXPECT_EQ(ReadBytes(target), kNewBytes);
    } else if (c.toMissing) {
        EXPECT_EQ(::access(target.c_str(), F_OK), -1) << "the link's target was created";
    } else {
        EXPECT_EQ(ReadBytes(target), kPrecious);
    }
    EXPECT_TRUE(S_ISLNK(StatOf(f.link).st_mode));
    EXPECT_EQ(Listing(f.shared), Names{"list.m3u"});
    // Loading agrees: it reads through the links a save goes through.
    if (!c.toMissing) {
        const std::string loaded = InChildAs(kNobody, kNobody, [&] {
            Playlist playlist;
            return MessageOf([&] { LoadPlaylist(playlist, f.link); });
        });
        EXPECT_EQ(loaded, c.followed ? "(no failure)" : "File access denied");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SaveThroughALink, testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The swap: the victim loads another user's playlist from the shared
// folder; while it is open, that user renames it away and puts a link to
// the victim's authorized_keys in its place. The victim's save is refused
// and creates nothing.
TEST(SaveThroughALink, SwappedInWhileTheListIsOpenIsRefused)
{
    if (Unprivileged())
        GTEST_SKIP() << kNeedsRootForLinks;
    const ProtectedSymlinks sysctl(true);
    if (!sysctl.Why().empty())
        GTEST_SKIP() << sysctl.Why();
    const Folders f;
    const std::string party = f.shared + "/party.m3u";
    ASSERT_EQ(InChildAs(kOtherUser, kOtherUser,
                        [&] {
                            std::ofstream out(party, std::ios::binary);
                            out << "ssh-ed25519 AAAA attacker\r\n";
                            out.close();
                            return std::string(out ? "written" : "(write failed)");
                        }),
              "written");
    ASSERT_EQ(::chmod(party.c_str(), 0644), 0);

    // The victim and the attacker take turns through two pipes.
    int loaded[2], swapped[2];
    ASSERT_EQ(::pipe(loaded), 0);
    ASSERT_EQ(::pipe(swapped), 0);
    const pid_t attacker = ::fork();
    if (attacker == 0) {
        char byte = 0;
        if (::setgroups(1, &kOtherUser) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0 ||
            ::read(loaded[0], &byte, 1) != 1)
            ::_exit(2);
        const bool done = ::rename(party.c_str(), (f.shared + "/party.old").c_str()) == 0 &&
                          ::symlink(f.keys.c_str(), party.c_str()) == 0;
        ::_exit(::write(swapped[1], done ? "s" : "f", 1) == 1 && done ? 0 : 1);
    }
    const std::string message = InChildAs(kNobody, kNobody, [&] {
        Playlist playlist;
        const std::string load = MessageOf([&] { LoadPlaylist(playlist, party); });
        char byte = 0;
        if (load != "(no failure)" || ::write(loaded[1], "l", 1) != 1 || ::read(swapped[0], &byte, 1) != 1 ||
            byte != 's')
            return "(no swap: " + load + ")";
        return MessageOf([&] { SavePlaylist(playlist, party); });
    });
    int status = 0;
    ASSERT_EQ(::waitpid(attacker, &status, 0), attacker);
    for (const int fd : {loaded[0], loaded[1], swapped[0], swapped[1]})
        ::close(fd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(message, "Cannot create file " + party);
    EXPECT_EQ(::access(f.keys.c_str(), F_OK), -1) << "authorized_keys was created";
    EXPECT_TRUE(S_ISLNK(StatOf(party).st_mode));
}

// The kernel judges a link in a sticky folder only where it is the last
// part of a name: a link to a folder on the way is followed for anyone
// (`echo x > /tmp/theirs/v.m3u`, theirs another user's link), and so it is
// by a save and a load.
TEST(SaveThroughAFolderLink, FollowsItOnThePathAsTheKernelDoes)
{
    if (Unprivileged())
        GTEST_SKIP() << kNeedsRoot;
    const ProtectedSymlinks sysctl(true);
    if (!sysctl.Why().empty())
        GTEST_SKIP() << sysctl.Why();
    const Folders f;
    ASSERT_EQ(::chmod(f.home.c_str(), 0755), 0);
    const std::string theirs = f.shared + "/theirs";
    ASSERT_EQ(LinkAs(kOtherUser, f.home, theirs), "linked");
    const std::string result = InChildAs(kNobody, kNobody, [&] {
        const int fd = ::open((theirs + "/echo.m3u").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        std::string result = fd >= 0 ? "kernel: opened" : "kernel: " + std::string(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        result += ", save: " + MessageOf([&] { SavePlaylist(NewPlaylist(), theirs + "/v.m3u"); });
        Playlist playlist;
        result += ", load: " + MessageOf([&] { LoadPlaylist(playlist, theirs + "/v.m3u"); });
        return result + ", " + std::to_string(playlist.Count()) + " entries";
    });
    EXPECT_EQ(result, "kernel: opened, save: (no failure), load: (no failure), 2 entries");
    EXPECT_EQ(ReadBytes(f.home + "/v.m3u"), kNewBytes);
    EXPECT_TRUE(S_ISLNK(StatOf(theirs).st_mode));
    EXPECT_EQ(Listing(f.shared), Names{"theirs"});
}

// A chain of links as long as the kernel follows in one name (40) is saved
// through, to the file at its end; one link more is refused as the kernel
// refuses it, and nothing is made.
struct ChainCase {
    const char* name;
    int links;
    bool followed;
};

void PrintTo(const ChainCase& c, std::ostream* out)
{
    *out << c.name;
}

const ChainCase kChainCases[] = {
    {"as_many_links_as_the_kernel_follows", 40, true},
    {"one_link_more", 41, false},
};

class LinkChain : public testing::TestWithParam<ChainCase> {};

TEST_P(LinkChain, IsFollowedAsFarAsTheKernelFollowsIt)
{
    const ChainCase& c = GetParam();
    const TempFolder folder;
    const std::string end = folder / "list.m3u";
    WriteBytes(end, kPrecious);
    // link1 -> link2 -> ... -> linkN -> list.m3u
    for (int i = c.links; i >= 1; --i) {
        const std::string to = i == c.links ? "list.m3u" : "link" + std::to_string(i + 1);
        ASSERT_EQ(::symlink(to.c_str(), (folder / ("link" + std::to_string(i))).c_str()), 0);
    }
    const std::string first = folder / "link1";
    const int fd = ::open(first.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(fd >= 0 ? 0 : errno, c.followed ? 0 : ELOOP) << "the kernel's own limit";
    if (fd >= 0)
        ::close(fd);
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), first); }), c.followed ? "(no failure)" : "Cannot create file " + first);
    EXPECT_EQ(ReadBytes(end), c.followed ? kNewBytes : kPrecious);
    EXPECT_EQ(folder.List().size(), static_cast<std::size_t>(c.links) + 1);
    EXPECT_TRUE(S_ISLNK(StatOf(first).st_mode));
}

INSTANTIATE_TEST_SUITE_P(Table, LinkChain, testing::ValuesIn(kChainCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrane
