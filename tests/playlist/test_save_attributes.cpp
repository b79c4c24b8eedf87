// A save never widens access: a replacement keeps the old file's POSIX ACL
// and its user attributes, a folder's default ACL does not reach a replaced
// file, and where the ACL cannot be given to the new file the text goes in
// place, into the old file that keeps it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>

#include "playlist/Failure.h"
#include "playlist/PlaylistFile.h"
#include "tests/playlist/FileTestSupport.h"
#include "tests/playlist/SystemCallHooks.h"

namespace tovrane {
namespace {

using namespace test;

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";
constexpr const char* kNote = "user.note";

// The kernel's form of an ACL: a version, then (tag, permissions, id)
// entries sorted by tag and id.
enum Tag : std::uint16_t {
    kOwner = 0x01,
    kUser = 0x02,
    kOwningGroup = 0x04,
    kGroup = 0x08,
    kMask = 0x10,
    kOther = 0x20,
};
struct AclEntry {
    Tag tag;
    std::uint16_t permissions;  // 4 read, 2 write, 1 execute
    std::uint32_t id = 0xffffffffu;  // for kUser and kGroup
};

std::string Acl(std::initializer_list<AclEntry> entries)
{
    std::string blob;
    const auto put = [&](const auto value) { blob.append(reinterpret_cast<const char*>(&value), sizeof value); };
    put(std::uint32_t{2});
    for (const AclEntry& e : entries) {
        put(static_cast<std::uint16_t>(e.tag));
        put(e.permissions);
        put(e.id);
    }
    return blob;
}

// The owning group is a group its members share; the ACL shuts it out
// (group::---), lets one other user read (user:65534:r--), and so shows as
// mode 0640.
constexpr uid_t kReader = 65534;
constexpr gid_t kTheGroup = 65533;
constexpr uid_t kMember = 65532;
const std::string kShutOutTheGroup =
    Acl({{kOwner, 6}, {kUser, 4, kReader}, {kOwningGroup, 0}, {kMask, 4}, {kOther, 0}});

std::string Attribute(const std::string& path, const char* name)
{
    char value[1024];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    if (n < 0)
        return "(none: " + std::string(std::strerror(errno)) + ")";
    return std::string(value, static_cast<std::size_t>(n));
}

int SetAttribute(const std::string& path, const char* name, const std::string& value)
{
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

// What a child acting as `uid` (in `gid` and no other group) gets when it
// reads the file.
std::string ReadAs(const std::string& path, uid_t uid, gid_t gid)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(3);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::_exit(fd >= 0 ? 0 : errno == EACCES ? 1 : 2);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return "(child failed)";
    switch (WEXITSTATUS(status)) {
    case 0:
        return "readable";
    case 1:
        return "denied";
    default:
        return "(child failed: " + std::to_string(WEXITSTATUS(status)) + ")";
    }
}

// Why the folder's file system cannot serve these tests, or "".
std::string MissingSupport(const TempFolder& folder)
{
    const std::string probe = folder / "probe";
    WriteBytes(probe, "");
    std::string missing;
    if (SetAttribute(probe, "user.probe", "1") != 0)
        missing = "the file system of TMPDIR keeps no user. attributes";
    else if (SetAttribute(probe, kAccessAcl, kShutOutTheGroup) != 0)
        missing = "the file system of TMPDIR keeps no POSIX ACLs";
    ::unlink(probe.c_str());
    return missing;
}

const std::string kOldBytes = "old one\r\n";
const std::string kNoteValue("kept\0with a NUL", 15);

// A folder the unprivileged users may enter, holding list.m3u: root's, in
// the shared group, with the ACL that shuts the group out and a note.
class Protected : public testing::Test {
protected:
    void SetUp() override
    {
        if (Unprivileged())
            GTEST_SKIP() << kNeedsRoot;
        if (const std::string missing = MissingSupport(folder); !missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
        WriteBytes(path, kOldBytes);
        ASSERT_EQ(::chown(path.c_str(), 0, kTheGroup), 0);
        ASSERT_EQ(SetAttribute(path, kAccessAcl, kShutOutTheGroup), 0);
        ASSERT_EQ(SetAttribute(path, kNote, kNoteValue), 0);
        ASSERT_EQ(StatOf(path).st_mode & 07777, 0640u);
        acl = Attribute(path, kAccessAcl);
        inode = StatOf(path).st_ino;
    }

    // An in-place save: the old file holds the new text and keeps whom it
    // lets in and its note; no temporary file is left beside it.
    void ExpectTheOldFileTookTheText(const char* otherwise)
    {
        EXPECT_EQ(StatOf(path).st_ino, inode) << otherwise;
        EXPECT_EQ(ReadBytes(path), kNewBytes);
        EXPECT_EQ(Attribute(path, kAccessAcl), acl);
        EXPECT_EQ(Attribute(path, kNote), kNoteValue);
        EXPECT_EQ(ReadAs(path, kMember, kTheGroup), "denied");
        EXPECT_EQ(folder.List(), Names{"list.m3u"});
    }

    TempFolder folder;
    const std::string path = folder / "list.m3u";
    std::string acl;  // as the kernel gives it back
    ino_t inode = 0;
};

// Either kind of temporary file: the replacement lets in and keeps out whom
// the old file did, and keeps its note.
class ReplacedProtected : public Protected, public testing::WithParamInterface<bool> {};

TEST_P(ReplacedProtected, KeepsTheAclAndTheUserAttributes)
{
    const bool unnamed = GetParam();
    if (unnamed && !OffersUnnamedFiles(folder.Path()))
        GTEST_SKIP() << "the file system of TMPDIR makes no unnamed files (O_TMPFILE)";
    ASSERT_EQ(ReadAs(path, kMember, kTheGroup), "denied");
    {
        Hooks hooks;
        if (!unnamed)
            Hooks::state.unnamedOpen = Hooks::Fail(0, EOPNOTSUPP);
        EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
        EXPECT_EQ(Hooks::state.openFds, 0);
    }
    EXPECT_NE(StatOf(path).st_ino, inode) << "written in place, not replaced";
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_EQ(Attribute(path, kAccessAcl), acl);
    EXPECT_EQ(Attribute(path, kNote), kNoteValue);
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0640u);
    EXPECT_EQ(ReadAs(path, kMember, kTheGroup), "denied");
    EXPECT_EQ(ReadAs(path, kReader, kReader), "readable");
    EXPECT_EQ(folder.List(), Names{"list.m3u"});
}

INSTANTIATE_TEST_SUITE_P(Table, ReplacedProtected, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "unnamed" : "named"); });

// Where the new file refuses an attribute, the old one takes the text and
// keeps everything it had.
struct RefusedCase {
    const char* name;
    const char* refused;  // the attribute the new file refuses
    int error;
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

const RefusedCase kRefusedCases[] = {
    {"acl_not_supported", kAccessAcl, EOPNOTSUPP},
    {"acl_not_permitted", kAccessAcl, EPERM},
    {"user_attribute_finds_no_room", kNote, ENOSPC},
};

class RefusedAttribute : public Protected, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedAttribute, SendsTheTextInPlace)
{
    const RefusedCase& c = GetParam();
    {
        Hooks hooks;
        Hooks::state.fsetxattr = [&](int, const char* name) { return std::strcmp(name, c.refused) == 0 ? c.error : 0; };
        EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
        EXPECT_GE(Hooks::state.fsetxattrs, 1);
        EXPECT_EQ(Hooks::state.openFds, 0);
    }
    ExpectTheOldFileTookTheText("replaced by a file without the attribute");
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedAttribute, testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the old file's ACL or user. attributes cannot be read, a new file
// could not be given them: the old one takes the text and keeps them.
struct UnreadableCase {
    const char* name;
    const char* unreadable;  // nullptr: the list of names
};

void PrintTo(const UnreadableCase& c, std::ostream* out)
{
    *out << c.name;
}

const UnreadableCase kUnreadableCases[] = {
    {"acl", kAccessAcl},
    {"user_attribute", kNote},
    {"list_of_attributes", nullptr},
};

class UnreadableAttribute : public Protected, public testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableAttribute, SendsTheTextInPlace)
{
    const UnreadableCase& c = GetParam();
    {
        Hooks hooks;
        Hooks::state.fgetxattr = [&](int, const char* name) {
            const bool hit = c.unreadable == nullptr ? name == nullptr : name != nullptr && std::strcmp(name, c.unreadable) == 0;
            return hit ? EIO : 0;
        };
        EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
        EXPECT_GE(Hooks::state.fgetxattrs, 1);
        EXPECT_EQ(Hooks::state.openFds, 0);
    }
    ExpectTheOldFileTookTheText("replaced by a file without the attributes");
}

INSTANTIATE_TEST_SUITE_P(Table, UnreadableAttribute, testing::ValuesIn(kUnreadableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder's default ACL is for new files; a replaced file that had no ACL
// must not gain one from it. The default here would let the reader in
// through the group bits that the old mode (0640) grants its own group.
TEST(FolderDefaultAcl, DoesNotReachAReplacedFile)
{
    if (Unprivileged())
        GTEST_SKIP() << kNeedsRoot;
    TempFolder folder;
    if (const std::string missing = MissingSupport(folder); !missing.empty())
        GTEST_SKIP() << missing;
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(SetAttribute(folder.Path(), kDefaultAcl,
                           Acl({{kOwner, 6}, {kUser, 6, kReader}, {kOwningGroup, 4}, {kMask, 6}, {kOther, 0}})),
              0);
    ASSERT_EQ(ReadAs(path, kReader, kReader), "denied");
    const ino_t inode = StatOf(path).st_ino;

    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
    EXPECT_NE(StatOf(path).st_ino, inode);
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_EQ(Attribute(path, kAccessAcl), "(none: " + std::string(std::strerror(ENODATA)) + ")");
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0640u);
    EXPECT_EQ(ReadAs(path, kReader, kReader), "denied");
}

// What the new file already has is not asked for again: where the folder's
// default ACL gives it the old file's ACL and its bits are the old ones, a
// file system that refuses every change of mode bits and attributes (as
// some FUSE mounts do) still takes a replacement.
TEST(AttributesAlreadySo, AreNotAskedForAgain)
{
    if (Unprivileged())
        GTEST_SKIP() << kNeedsRoot;
    TempFolder folder;
    if (const std::string missing = MissingSupport(folder); !missing.empty())
        GTEST_SKIP() << missing;
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    const std::string path = folder / "list.m3u";
    ASSERT_EQ(SetAttribute(folder.Path(), kDefaultAcl,
                           Acl({{kOwner, 6}, {kUser, 4, kReader}, {kOwningGroup, 0}, {kMask, 4}, {kOther, 0}})),
              0);
    // Made as a save makes a new file beside it (mode 0600), it inherits
    // the ACL a replacement will inherit too.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, kOldBytes.data(), kOldBytes.size()), static_cast<ssize_t>(kOldBytes.size()));
    ::close(fd);
    const std::string acl = Attribute(path, kAccessAcl);
    ASSERT_EQ(acl.find("(none"), std::string::npos) << acl;
    const ino_t inode = StatOf(path).st_ino;
    {
        Hooks hooks;
        Hooks::state.fchmod = Hooks::Fail(0, EPERM);
        Hooks::state.fchown = Hooks::Fail(0, EPERM);
        Hooks::state.fsetxattr = [](int, const char*) { return EPERM; };
        EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
        EXPECT_EQ(Hooks::state.fchmods + Hooks::state.fchowns + Hooks::state.fsetxattrs, 0);
        EXPECT_EQ(Hooks::state.renames, 1);
        EXPECT_EQ(Hooks::state.openFds, 0);
    }
    EXPECT_NE(StatOf(path).st_ino, inode) << "written in place";
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_EQ(Attribute(path, kAccessAcl), acl);
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u);
    EXPECT_EQ(folder.List(), Names{"list.m3u"});
}

// A user attribute removed between the list of names and the read of its
// value is one the old file no longer has: the replacement goes ahead
// without it, keeping the ACL, rather than taking the file for unreadable.
TEST_F(Protected, AttributeRemovedSinceTheListIsLeftOut)
{
    {
        Hooks hooks;
        Hooks::state.fgetxattr = [](int, const char* name) {
            return name != nullptr && std::strcmp(name, kNote) == 0 ? ENODATA : 0;
        };
        EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
        EXPECT_EQ(Hooks::state.openFds, 0);
    }
    EXPECT_NE(StatOf(path).st_ino, inode) << "written in place, not replaced";
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_EQ(Attribute(path, kAccessAcl), acl);
    EXPECT_EQ(Attribute(path, kNote), "(none: " + std::string(std::strerror(ENODATA)) + ")");
    EXPECT_EQ(ReadAs(path, kMember, kTheGroup), "denied");
    EXPECT_EQ(folder.List(), Names{"list.m3u"});
}

// A folder's default ACL unlike the old file's: it lets in the group and
// another user, and not the reader. (An ACL that says no more than mode
// bits would not be inherited as one.)
const std::string kGroupMayRead = Acl({{kOwner, 6}, {kUser, 4, kMember}, {kOwningGroup, 4}, {kMask, 4}, {kOther, 0}});

// A new file that inherits an ACL from the folder's default gets the old
// file's ACL in its place, not the inherited one with the old bits.
TEST_F(Protected, InheritedAclIsReplacedByTheOldOne)
{
    ASSERT_EQ(SetAttribute(folder.Path(), kDefaultAcl, kGroupMayRead), 0);
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
    EXPECT_NE(StatOf(path).st_ino, inode) << "written in place, not replaced";
    EXPECT_EQ(Attribute(path, kAccessAcl), acl);
    EXPECT_EQ(ReadAs(path, kMember, kTheGroup), "denied");
    EXPECT_EQ(ReadAs(path, kReader, kReader), "readable");
}

// Where what the new file has cannot be read, everything is set: an old
// file without an ACL gets a replacement whose ACL is removed, whether the
// folder's default gave it one or not, and a file system that keeps none
// has none to remove.
struct UnreadableNewCase {
    const char* name;
    bool folderDefault;
    int removal;  // what the removal of the ACL answers; 0: the kernel's answer
};

void PrintTo(const UnreadableNewCase& c, std::ostream* out)
{
    *out << c.name;
}

const UnreadableNewCase kUnreadableNewCases[] = {
    {"folder_default_acl", true, 0},
    {"no_default_acl", false, 0},
    {"acls_not_kept", false, EOPNOTSUPP},
    {"no_acl_to_remove", false, ENODATA},
};

class NewFileUnreadable : public testing::TestWithParam<UnreadableNewCase> {};

TEST_P(NewFileUnreadable, HasItsAclRemoved)
{
    const UnreadableNewCase& c = GetParam();
    const bool folderDefault = c.folderDefault;
    if (Unprivileged())
        GTEST_SKIP() << kNeedsRoot;
    TempFolder folder;
    if (const std::string missing = MissingSupport(folder); !missing.empty())
        GTEST_SKIP() << missing;
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    const std::string path = folder / "list.m3u";
    WriteBytes(path, kOldBytes);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    if (folderDefault) {
        ASSERT_EQ(SetAttribute(folder.Path(), kDefaultAcl,
                               Acl({{kOwner, 6}, {kUser, 6, kReader}, {kOwningGroup, 4}, {kMask, 6}, {kOther, 0}})),
                  0);
    }
    const ino_t inode = StatOf(path).st_ino;
    {
        Hooks hooks;
        int aclReads = 0;  // the first is the old file's
        Hooks::state.fgetxattr = [&](int, const char* name) {
            return name != nullptr && std::strcmp(name, kAccessAcl) == 0 && ++aclReads > 1 ? EIO : 0;
        };
        Hooks::state.fremovexattr = [&](int, const char*) { return c.removal; };
        EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
        EXPECT_EQ(aclReads, 2);
        EXPECT_EQ(Hooks::state.fremovexattrs, 1);
        EXPECT_EQ(Hooks::state.openFds, 0);
    }
    EXPECT_NE(StatOf(path).st_ino, inode) << "written in place, not replaced";
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_EQ(Attribute(path, kAccessAcl), "(none: " + std::string(std::strerror(ENODATA)) + ")");
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0640u);
    EXPECT_EQ(ReadAs(path, kReader, kReader), "denied");
    EXPECT_EQ(folder.List(), Names{"list.m3u"});
}

INSTANTIATE_TEST_SUITE_P(Table, NewFileUnreadable, testing::ValuesIn(kUnreadableNewCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrane
