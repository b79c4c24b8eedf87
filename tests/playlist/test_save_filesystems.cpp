// Saves on real file systems, each in a small loop-mounted image: a copying
// one (btrfs), one without space reservation (ext3), and ones without
// unnamed files (vfat; exFAT, through FUSE where the kernel has no driver);
// and on each kernel file system that keeps mode bits and folder flags
// (ext4, XFS, btrfs, tmpfs). Each needs root, its mkfs tool and a way to
// mount it; a machine without them skips the case and says why.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>

#include "playlist/Failure.h"
#include "playlist/PlaylistFile.h"
#include "tests/playlist/FileTestSupport.h"
#include "tests/playlist/SystemCallHooks.h"

namespace tovrane {
namespace {

using namespace test;

constexpr long long kMiB = 1 << 20;

// Runs a shell command; returns "" or why it failed, with its output.
std::string Run(const std::string& command, const std::string& log)
{
    const int status = std::system((command + " >'" + log + "' 2>&1").c_str());
    if (status == 0)
        return "";
    std::ifstream in(log);
    std::stringstream output;
    output << in.rdbuf();
    std::string text = output.str();
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return "`" + command + "` failed: " + text;
}

// A file system of `megabytes` in an image file, mounted at Path() while
// this lives. Why() says why it could not be, or is empty.
class LoopMount {
public:
    LoopMount(const TempFolder& folder, const std::string& type, long long megabytes)
        : image_(folder / (type + ".img")), mountPoint_(folder / type), log_(folder / "log")
    {
        if (Unprivileged()) {
            why_ = kNeedsRootToLoopMount;
            return;
        }
        const std::string mkfs = "mkfs." + type;
        if (!Run("command -v " + mkfs, log_).empty()) {
            why_ = mkfs + " is not installed";
            return;
        }
        const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, megabytes * kMiB) != 0)
            why_ = "cannot make the image";
        if (fd >= 0)
            ::close(fd);
        const std::string quiet = type == "btrfs" || type == "xfs" ? " -q -f"
                                  : type == "ext3" || type == "ext4" ? " -q -F"
                                                                     : "";
        if (why_.empty())
            why_ = Run(mkfs + quiet + " '" + image_ + "'", log_);
        if (why_.empty() && ::mkdir(mountPoint_.c_str(), 0755) != 0)
            why_ = "cannot make the mount point";
        if (why_.empty())
            why_ = Run("mount -o loop -t " + type + " '" + image_ + "' '" + mountPoint_ + "'", log_);
        if (!why_.empty() && type == "exfat" && Run("command -v mount.exfat-fuse", log_).empty())
            MountThroughFuse();
        mounted_ = why_.empty();
    }
    ~LoopMount()
    {
        if (mounted_ && !Run("umount '" + mountPoint_ + "'", log_).empty())
            Run("umount -l '" + mountPoint_ + "'", log_);
        if (!device_.empty())
            Run("losetup -d '" + device_ + "'", log_);
    }
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    const std::string& Why() const { return why_; }
    std::string operator/(const std::string& name) const { return mountPoint_ + "/" + name; }
    const std::string& Path() const { return mountPoint_; }

    // Free bytes an unprivileged user may take, once what was written is
    // counted.
    long long Free() const
    {
        const int fd = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::syncfs(fd);
        struct statvfs info {};
        ::fstatvfs(fd, &info);
        ::close(fd);
        return static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
    }

    // Fills the file system with a file until between `low` and `high` free
    // bytes remain; false if it does not settle there.
    bool FillUntilFree(long long low, long long high) const
    {
        const std::string filler = mountPoint_ + "/filler";
        const std::string block(kMiB / 4, 'f');
        for (int round = 0; round < 200; ++round) {
            const long long free = Free();
            if (free >= low && free <= high)
                return true;
            if (free < low) {
                ::unlink(filler.c_str());  // over the goal: start again in smaller steps
                continue;
            }
            const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            long long left = std::max<long long>((free - (low + high) / 2) / 2, 4096);
            while (left > 0) {
                const std::size_t n = static_cast<std::size_t>(std::min<long long>(left, block.size()));
                if (::write(fd, block.data(), n) != static_cast<ssize_t>(n))
                    break;
                left -= static_cast<long long>(n);
            }
            ::fsync(fd);
            ::close(fd);
        }
        return false;
    }

private:
    // A FUSE driver takes a block device, not an image file.
    void MountThroughFuse()
    {
        const std::string kernelWhy = why_;
        if (!Run("losetup -f --show '" + image_ + "'", log_).empty()) {
            why_ = kernelWhy + "; and no loop device for FUSE";
            return;
        }
        std::ifstream in(log_);
        std::getline(in, device_);
        why_ = Run("mount.exfat-fuse '" + device_ + "' '" + mountPoint_ + "'", log_);
        if (!why_.empty())
            why_ = kernelWhy + "; and through FUSE: " + why_;
    }

    std::string image_, mountPoint_, log_, device_;
    std::string why_;
    bool mounted_ = false;
};

// A playlist whose text is about `bytes` long, and that text.
std::string FillPlaylist(Playlist& playlist, long long bytes, char letter)
{
    std::string text;
    for (int i = 0; static_cast<long long>(text.size()) < bytes; ++i) {
        const std::string entry = "/music/" + std::string(40, letter) + "/track " + std::to_string(i) + ".flac";
        playlist.Add(entry);
        text += entry + "\r\n";
    }
    return text;
}

struct FullDiskCase {
    const char* type;
    long long imageMiB;
    // Free space left before the save, in MiB: below the new text's size,
    // yet enough for whatever a reservation asks (btrfs reserves only what
    // goes past the old length, ext3 cannot reserve at all).
    double freeMiB;
};

void PrintTo(const FullDiskCase& c, std::ostream* out)
{
    *out << c.type;
}

constexpr long long kOldSize = 2 * kMiB, kNewSize = 4 * kMiB;

// vfat and exFAT keep no hard links, so nothing is written in place there.
const FullDiskCase kFullDiskCases[] = {
    {"btrfs", 128, 3},
    {"ext3", 16, 1},
};

// How `bytes` compares with `before` and `after`, for a failure message.
std::string Describe(const std::string& bytes, const std::string& before, const std::string& after)
{
    std::size_t fromAfter = 0;
    while (fromAfter < bytes.size() && fromAfter < after.size() && bytes[fromAfter] == after[fromAfter])
        ++fromAfter;
    return std::to_string(bytes.size()) + " bytes (old " + std::to_string(before.size()) + "), the first " +
           std::to_string(fromAfter) + " of them the new text's";
}

class FullRealFileSystem : public testing::TestWithParam<FullDiskCase> {};

// A hard-linked file is written in place. With less room than the new text
// takes, the save fails before the first old byte changes; with room, it
// goes through.
TEST_P(FullRealFileSystem, InPlaceSaveLeavesTheFileWholeOrWritesItAll)
{
    const FullDiskCase& c = GetParam();
    TempFolder folder;
    const LoopMount fs(folder, c.type, c.imageMiB);
    if (!fs.Why().empty())
        GTEST_SKIP() << c.type << ": " << fs.Why();
    Playlist old, fresh;
    const std::string oldBytes = FillPlaylist(old, kOldSize, 'o');
    const std::string newBytes = FillPlaylist(fresh, kNewSize, 'n');
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "too little room" : "room enough");
        const std::string path = fs / "list.m3u", other = fs / "other.m3u";
        ::unlink(path.c_str());
        ::unlink(other.c_str());
        SavePlaylist(old, path);
        ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
        const long long goal = static_cast<long long>(c.freeMiB * kMiB);
        if (full) {
            ASSERT_TRUE(fs.FillUntilFree(goal - kMiB / 4, goal + kMiB / 4)) << "free space stays at " << fs.Free();
        }
        const long long free = fs.Free();

        const auto start = std::chrono::steady_clock::now();
        const std::string message = MessageOf([&] { SavePlaylist(fresh, path); });
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string bytes = ReadBytes(other);
        EXPECT_EQ(message, full ? "Stream write error" : "(no failure)");
        EXPECT_TRUE(bytes == (full ? oldBytes : newBytes)) << Describe(bytes, oldBytes, newBytes);
        EXPECT_EQ(StatOf(path).st_nlink, 2u);
        std::printf("%s, %lld bytes free: in-place save of %zu bytes over %zu: %s in %.2f ms\n", c.type, free,
                    newBytes.size(), oldBytes.size(), message.c_str(),
                    std::chrono::duration<double, std::milli>(took).count());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FullRealFileSystem, testing::ValuesIn(kFullDiskCases),
                         [](const auto& info) { return std::string(info.param.type); });

// A quota on a btrfs subvolume (a quota group with a limit on the bytes it
// refers to, or on those only it refers to) ends a write with EDQUOT long
// before the disk is full. An in-place save that would go past the limit
// must fail before its first old byte changes; one that fits must go
// through. The quota group's figures are open to every user, so the file's
// owner gets the same answers as root.
class QuotaGroupLimit : public testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(QuotaGroupLimit, InPlaceSaveFailsBeforeTheFirstByteOrWritesItAll)
{
    const auto [asOwner, exclusive] = GetParam();
    TempFolder folder;
    const LoopMount fs(folder, "btrfs", 256);
    if (!fs.Why().empty())
        GTEST_SKIP() << "btrfs: " << fs.Why();
    const std::string sub = fs / "sub";
    if (const std::string why =
            ::tovrane::Run("btrfs quota enable '" + fs.Path() + "' && btrfs subvolume create '" + sub +
                               "' && btrfs qgroup limit " + (exclusive ? "-e " : "") + "6M '" + sub + "'",
                           folder / "log");
        !why.empty())
        GTEST_SKIP() << "needs btrfs quota groups: " << why;
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);  // for the owner's way in
    Playlist old, fits, tooBig;
    const std::string oldBytes = FillPlaylist(old, 2 * kMiB, 'o');
    const std::string fitBytes = FillPlaylist(fits, kMiB, 'f');
    const std::string bigBytes = FillPlaylist(tooBig, 5 * kMiB, 'n');
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over ? "past the limit" : "within the limit");
        const std::string path = sub + "/list.m3u", other = sub + "/other.m3u";
        ::unlink(path.c_str());
        ::unlink(other.c_str());
        SavePlaylist(old, path);
        ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
        if (asOwner) {
            ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        }
        ::sync();  // the quota group counts what a transaction has written
        const std::string message = InChild(
            [&] { return MessageOf([&] { SavePlaylist(over ? tooBig : fits, path); }); }, asOwner);
        const std::string& expected = over ? oldBytes : fitBytes;
        const std::string bytes = ReadBytes(other);
        EXPECT_EQ(message, over ? "Stream write error" : "(no failure)");
        EXPECT_TRUE(bytes == expected) << Describe(bytes, oldBytes, over ? bigBytes : fitBytes);
        EXPECT_EQ(StatOf(path).st_nlink, 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, QuotaGroupLimit, testing::Combine(testing::Bool(), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "AsTheOwner" : "AsRoot") +
                                    (std::get<1>(info.param) ? "Exclusive" : "Referenced");
                         });

// What writes under way have reserved in the quota group is room taken
// too: a save that would fit the limit alone, but not beside a reservation
// of 5 MiB that the kernel reports, fails before its first byte.
TEST(QuotaGroupReservation, CountsAsUsed)
{
    TempFolder folder;
    const LoopMount fs(folder, "btrfs", 256);
    if (!fs.Why().empty())
        GTEST_SKIP() << "btrfs: " << fs.Why();
    const std::string sub = fs / "sub";
    if (const std::string why = ::tovrane::Run("btrfs quota enable '" + fs.Path() + "' && btrfs subvolume create '" +
                                                   sub + "' && btrfs qgroup limit 6M '" + sub + "'",
                                               folder / "log");
        !why.empty())
        GTEST_SKIP() << "needs btrfs quota groups: " << why;
    Playlist old, fits;
    const std::string oldBytes = FillPlaylist(old, 2 * kMiB, 'o');
    const std::string fitBytes = FillPlaylist(fits, kMiB, 'f');
    for (const bool reserved : {false, true}) {
        SCOPED_TRACE(reserved ? "5 MiB reserved" : "nothing reserved");
        const std::string path = sub + "/list.m3u", other = sub + "/other.m3u";
        ::unlink(path.c_str());
        ::unlink(other.c_str());
        SavePlaylist(old, path);
        ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
        ::sync();
        Hooks hooks;
        int reservationReads = 0;
        Hooks::state.read = [&](int, int fd, void* buffer, std::size_t size) -> ssize_t {
            char name[4096];
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t length = ::readlink(self.c_str(), name, sizeof name - 1);
            const std::string file(name, length > 0 ? static_cast<std::size_t>(length) : 0);
            if (!reserved || !file.ends_with("/rsv_data"))
                return ::read(fd, buffer, size);
            ++reservationReads;
            const std::string figure = std::to_string(5 * kMiB) + "\n";
            std::memcpy(buffer, figure.data(), std::min(size, figure.size()));
            return static_cast<ssize_t>(std::min(size, figure.size()));
        };
        const std::string message = MessageOf([&] { SavePlaylist(fits, path); });
        const std::string bytes = ReadBytes(other);
        EXPECT_EQ(message, reserved ? "Stream write error" : "(no failure)");
        EXPECT_TRUE(bytes == (reserved ? oldBytes : fitBytes)) << Describe(bytes, oldBytes, fitBytes);
        EXPECT_EQ(reservationReads, reserved ? 1 : 0);
    }
}

class UnnamedFilesMissing : public testing::TestWithParam<const char*> {};

// Where unnamed files are missing, a save killed in its write leaves its
// named temporary file; the next save into the folder removes it.
TEST_P(UnnamedFilesMissing, NextSaveRemovesWhatAKilledSaveLeft)
{
    const std::string type = GetParam();
    TempFolder folder;
    const LoopMount fs(folder, type, 16);
    if (!fs.Why().empty())
        GTEST_SKIP() << type << ": " << fs.Why();
    const int probe = ::open(fs.Path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0) {
        ::close(probe);
        GTEST_SKIP() << type << " makes unnamed files here: a killed save leaves nothing to remove";
    }
    Playlist old, fresh;
    FillPlaylist(old, kOldSize, 'o');
    const std::string newBytes = FillPlaylist(fresh, kNewSize, 'n');
    const std::string path = fs / "list.m3u";
    SavePlaylist(old, path);

    const pid_t pid = ::fork();
    if (pid == 0) {
        Hooks hooks;
        Hooks::state.write = [](int call, int fd, const void* data, std::size_t size) -> ssize_t {
            if (call == 2)
                ::kill(::getpid(), SIGKILL);
            return RealWrite(fd, data, std::min<std::size_t>(size, kMiB));
        };
        MessageOf([&] { SavePlaylist(fresh, path); });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child was not killed in the save";
    const Names afterKill = Listing(fs.Path());
    ASSERT_EQ(afterKill.size(), 2u) << "no temporary file was left";
    const std::string stale = afterKill[0];
    const long long staleSize = StatOf(fs / stale).st_size;

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MessageOf([&] { SavePlaylist(fresh, path); }), "(no failure)");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Listing(fs.Path()), Names{"list.m3u"});
    EXPECT_TRUE(ReadBytes(path) == newBytes);
    std::printf("%s: a killed save left %s (%lld bytes); the next save of %zu bytes took %.2f ms\n",
                type.c_str(), stale.c_str(), staleSize, newBytes.size(),
                std::chrono::duration<double, std::milli>(took).count());
}

INSTANTIATE_TEST_SUITE_P(Table, UnnamedFilesMissing, testing::Values("vfat", "exfat"),
                         [](const auto& info) { return std::string(info.param); });

// Runs `mount` with `arguments` for the life of this object. Why() says
// why it could not, or is empty.
class Mount {
public:
    // needsRoot: the skip's reason where the test is not root.
    Mount(const TempFolder& folder, const std::string& arguments, const std::string& at, const char* needsRoot)
        : at_(at), log_(folder / "mount.log")
    {
        why_ = Unprivileged() ? needsRoot : Run("mount " + arguments + " '" + at + "'", log_);
    }
    ~Mount()
    {
        if (why_.empty() && !Run("umount '" + at_ + "'", log_).empty())
            Run("umount -l '" + at_ + "'", log_);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    const std::string& Why() const { return why_; }

private:
    std::string at_, log_, why_;
};

const std::string kOldText = "old one\r\n";


// A file mounted over another name (a bind mount) cannot be renamed over;
// the save writes it in place, and the file behind both names has the text.
TEST(BindMountedFile, IsWrittenInPlace)
{
    TempFolder folder;
    const std::string source = folder / "source.m3u", path = folder / "list.m3u";
    WriteBytes(source, kOldText);
    WriteBytes(path, "");
    const Mount bind(folder, "--bind '" + source + "'", path, kNeedsRootToBindMount);
    if (!bind.Why().empty())
        GTEST_SKIP() << bind.Why();
    const ino_t inode = StatOf(source).st_ino;
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
    EXPECT_EQ(ReadBytes(source), kNewBytes);
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(folder.List(), (Names{"list.m3u", "mount.log", "source.m3u"}));
}

// A file system with no inode left takes no temporary file: the save
// writes the old file in place.
TEST(NoInodeLeft, FileIsWrittenInPlace)
{
    TempFolder folder;
    const std::string at = folder / "fs";
    ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
    const Mount tmpfs(folder, "-t tmpfs -o size=1m,nr_inodes=16 tmpfs", at, kNeedsRootToMountTmpfs);
    if (!tmpfs.Why().empty())
        GTEST_SKIP() << tmpfs.Why();
    const std::string path = at + "/list.m3u";
    WriteBytes(path, kOldText);
    for (int i = 0; i < 64; ++i) {
        const int fd = ::open((at + "/filler" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            break;
        ::close(fd);
    }
    const int probe = ::open(at.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0)
        ::close(probe);
    ASSERT_LT(probe, 0) << "inodes left after filling";
    const ino_t inode = StatOf(path).st_ino;
    const std::size_t names = Listing(at).size();
    EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(Listing(at).size(), names);
}

// A folder on a file system of `type` for one test: a loop-mounted image
// of it, or, for tmpfs, a mount of its own. Why() says why it could not be.
class ScratchFileSystem {
public:
    ScratchFileSystem(const TempFolder& folder, const std::string& type)
    {
        if (type == "tmpfs") {
            path_ = folder / "tmpfs";
            if (::mkdir(path_.c_str(), 0755) != 0)
                why_ = "cannot make the mount point";
            else
                why_ = mount_.emplace(folder, "-t tmpfs -o size=16m tmpfs", path_, kNeedsRootToMountTmpfs).Why();
        } else {
            // As small as each mkfs allows.
            const long long megabytes = type == "xfs" ? 300 : type == "btrfs" ? 128 : 16;
            why_ = loop_.emplace(folder, type, megabytes).Why();
            path_ = loop_->Path();
        }
        if (!why_.empty())
            why_ = type + ": " + why_;
    }

    const std::string& Why() const { return why_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::optional<LoopMount> loop_;
    std::optional<Mount> mount_;
    std::string path_, why_;
};

// The kernel file systems that keep mode bits.
const char* const kKernelFileSystems[] = {"ext4", "xfs", "btrfs", "tmpfs"};

// A replacement keeps the old file's set-user-ID, set-group-ID and sticky
// bits, saved by root and by the file's own owner. The kernel clears the
// first two on a write by a process without CAP_FSETID, as the owner is:
// they must be given after the last byte.
class ModeBits : public testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(ModeBits, AreKeptByASaveOfRootAndOfTheOwner)
{
    const auto& [type, asOwner] = GetParam();
    TempFolder folder;
    Own(folder.Path(), 0755, false);
    const ScratchFileSystem fs(folder, type);
    if (!fs.Why().empty())
        GTEST_SKIP() << fs.Why();
    // The owner's own folder, where its save takes the rename way.
    const std::string home = fs / "home", path = home + "/list.m3u";
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    Own(home, 0755, true);
    for (const mode_t mode : {mode_t{0640}, mode_t{04755}, mode_t{02750}, mode_t{06755}, mode_t{01644},
                              mode_t{07777}}) {
        SCOPED_TRACE(mode);
        WriteBytes(path, kOldText);
        Own(path, mode, true);
        const ino_t inode = StatOf(path).st_ino;
        const std::string message =
            InChild([&] { return MessageOf([&] { SavePlaylist(NewPlaylist(), path); }); }, asOwner);
        EXPECT_EQ(message, "(no failure)");
        const struct stat info = StatOf(path);
        EXPECT_NE(info.st_ino, inode) << "written in place, not replaced";
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(info.st_uid, kNobody);
        EXPECT_EQ(info.st_gid, kNobody);
        EXPECT_EQ(ReadBytes(path), kNewBytes);
    }
    EXPECT_EQ(Listing(home), Names{"list.m3u"});
}

INSTANTIATE_TEST_SUITE_P(Table, ModeBits,
                         testing::Combine(testing::ValuesIn(kKernelFileSystems), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_by_the_owner" : "_by_root");
                         });

// Sets the append-only flag of a folder for the life of this object, so
// that the folder can be removed afterwards. Why() says why it could not.
class AppendOnlyFlag {
public:
    AppendOnlyFlag(const TempFolder& log, const std::string& folder) : folder_(folder), log_(log / "chattr.log")
    {
        why_ = Run("chattr +a '" + folder_ + "'", log_);
    }
    ~AppendOnlyFlag()
    {
        if (why_.empty())
            Run("chattr -a '" + folder_ + "'", log_);
    }
    AppendOnlyFlag(const AppendOnlyFlag&) = delete;
    AppendOnlyFlag& operator=(const AppendOnlyFlag&) = delete;

    const std::string& Why() const { return why_; }

private:
    std::string folder_, log_, why_;
};

// A folder that takes new names but lets none be renamed or removed
// (chattr +a) takes the text in place, as `echo x > NAME` does, for an
// old name and a new one, and no temporary name is made in it that no one
// could remove again.
class AppendOnlyFolder : public testing::TestWithParam<const char*> {};

TEST_P(AppendOnlyFolder, TakesAnOldNameAndANewOneInPlace)
{
    const std::string type = GetParam();
    TempFolder folder;
    const ScratchFileSystem fs(folder, type);
    if (!fs.Why().empty())
        GTEST_SKIP() << fs.Why();
    const std::string shared = fs / "shared", path = shared + "/list.m3u", fresh = shared + "/new.m3u";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    WriteBytes(path, kOldText);
    const AppendOnlyFlag flag(folder, shared);
    if (!flag.Why().empty())
        GTEST_SKIP() << type << " keeps no append-only flag for folders: " << flag.Why();
    // As the kernel keeps it: a rename or a removal there is refused.
    ASSERT_EQ(::rename(path.c_str(), (shared + "/moved.m3u").c_str()), -1);
    ASSERT_EQ(errno, EPERM);
    const ino_t inode = StatOf(path).st_ino;
    {
        Hooks hooks;
        EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), path); }), "(no failure)");
        EXPECT_EQ(MessageOf([&] { SavePlaylist(NewPlaylist(), fresh); }), "(no failure)");
        EXPECT_EQ(Hooks::state.unnamedOpens + Hooks::state.namedCreates, 0) << "a temporary file was made";
        EXPECT_EQ(Hooks::state.openFds, 0);
    }
    EXPECT_EQ(ReadBytes(path), kNewBytes);
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(ReadBytes(fresh), kNewBytes);
    EXPECT_EQ(Listing(shared), (Names{"list.m3u", "new.m3u"}));
}

INSTANTIATE_TEST_SUITE_P(Table, AppendOnlyFolder, testing::ValuesIn(kKernelFileSystems),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tovrane
