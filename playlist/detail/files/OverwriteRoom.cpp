#include "playlist/detail/files/OverwriteRoom.h"

#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <linux/magic.h>
#include <sys/quota.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <string>

#include "playlist/detail/files/File.h"
#include "playlist/detail/files/Os.h"

namespace tovrane::detail {
namespace {

// A reservation covers an overwrite only where old bytes are overwritten
// where they lie: there the reserved blocks are all a write can need. Known
// for the ext family (ext2 and ext3 files refuse the reservation itself) and
// for tmpfs. Everywhere else an overwrite may need fresh blocks that nothing
// reserved: btrfs, ZFS and bcachefs copy every written block, XFS copies the
// blocks a file shares with a copy made by reflink (what cp does by
// default), f2fs and nilfs2 write to a log, and of a network or FUSE file
// system nothing is known. The reservation is charged to the file's quotas
// as any block is, so it covers them too.
bool OverwritesWhereTheBytesLie(const struct statfs& info)
{
    switch (info.f_type) {
    case EXT4_SUPER_MAGIC:  // the same number for ext2 and ext3
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

// ----------------------------------------------------------------- quotas

// How many more bytes the quotas that the file's blocks are charged to let
// it take; no limit until one is known. Like the free space, with no credit
// for the old bytes: a copying file system charges the new blocks before it
// lets the old ones go.
class Headroom {
public:
    void Limit(unsigned long long limit, unsigned long long used)
    {
        bytes_ = std::min(bytes_, limit > used ? limit - used : 0);
    }
    bool Takes(std::size_t size) const { return size <= bytes_; }

private:
    unsigned long long bytes_ = ULLONG_MAX;
};

// Where the kernel is older than quotactl_fd, the device the file system is
// mounted from, as the mount table gives it for the file system's device
// number (the third field, "major:minor"); empty where there is none.
std::string DeviceOf(dev_t device)
{
    File table;
    if (table.Open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC, 0) != 0)
        return {};
    std::string text;
    char block[4096];
    for (std::size_t got = 1; got != 0;) {
        if (ReadSome(table.Descriptor(), block, sizeof block, got) != 0)
            return {};
        text.append(block, got);
    }
    const std::string number = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        const std::size_t rest = line.find(" - ");  // after the optional fields: type, source
        if (numbers != number || rest == std::string::npos)
            continue;
        std::istringstream tail(line.substr(rest + 3));
        std::string type, source;
        tail >> type >> source;
        if (!source.empty() && source.front() == '/')
            return source;
    }
    return {};
}

// The block quota of user or group `id` (`type`: USRQUOTA, GRPQUOTA) on the
// file system of `fd`. Returns 0 or the errno: ESRCH where quotas are off,
// ENOSYS where the file system keeps none, EPERM for another user's.
int QuotaOf(int fd, dev_t device, int type, unsigned id, struct dqblk& quota)
{
    const int command = QCMD(Q_GETQUOTA, type);
    const int error = QuotaControlFd(fd, command, static_cast<int>(id), &quota);
    // ENOSYS from a file system without quotas as from a kernel without the
    // call; only the kernel without it says so for a descriptor that is none.
    if (error != ENOSYS || QuotaControlFd(-1, command, static_cast<int>(id), &quota) != ENOSYS)
        return error;
    const std::string source = DeviceOf(device);
    return source.empty() ? ENOSYS : QuotaControl(command, source.c_str(), static_cast<int>(id), &quota);
}

// A quota's limit, given in blocks of QIF_DQBLKSIZE bytes.
unsigned long long InBytes(unsigned long long blocks)
{
    return blocks > ULLONG_MAX / QIF_DQBLKSIZE ? ULLONG_MAX : blocks * QIF_DQBLKSIZE;
}

// The blocks of a file are charged to its owner's and its group's quotas,
// whoever writes them. The kernel tells a user only their own and their
// groups' (and root everyone's); what it does not tell cannot be checked.
void LimitByUserAndGroupQuotas(int fd, Headroom& room)
{
    struct stat info {};
    if (Stat(fd, info) != 0)
        return;
    const struct {
        int type;
        unsigned id;
    } owners[] = {{USRQUOTA, info.st_uid}, {GRPQUOTA, info.st_gid}};
    for (const auto& owner : owners) {
        struct dqblk quota {};
        if (QuotaOf(fd, info.st_dev, owner.type, owner.id, quota) != 0)
            continue;
        if ((quota.dqb_valid & QIF_BLIMITS) == 0 || (quota.dqb_valid & QIF_SPACE) == 0)
            continue;
        const unsigned long long used = quota.dqb_curspace;
        if (quota.dqb_bhardlimit != 0)
            room.Limit(InBytes(quota.dqb_bhardlimit), used);
        // Past the soft limit, the grace time set in dqb_btime; once it is
        // over, the soft limit binds as the hard one does.
        const auto now = static_cast<unsigned long long>(std::time(nullptr));
        if (quota.dqb_bsoftlimit != 0 && quota.dqb_btime != 0 && quota.dqb_btime <= now)
            room.Limit(InBytes(quota.dqb_bsoftlimit), used);
    }
}

// A number the kernel shows in a file of its own (sysfs).
bool ReadNumber(const std::string& path, unsigned long long& value)
{
    File file;
    if (file.Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0) != 0)
        return false;
    char text[32];
    std::size_t got = 0;
    if (ReadSome(file.Descriptor(), text, sizeof text - 1, got) != 0 || got == 0)
        return false;
    text[got] = '\0';
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && end != text;
}

// On btrfs, the quota group of the file's subvolume (0/ID): its limits on
// the bytes the subvolume refers to and on those only it refers to, as the
// kernel shows them to every user under /sys/fs/btrfs/FSID/qgroups/0_ID/,
// less what writes under way have reserved. Where quotas are off, or the
// kernel shows no such folder (before 5.9), nothing is known; nor is it of
// a group higher up (1/N and above), which only root can find the way to.
void LimitByQuotaGroup(int fd, Headroom& room)
{
    struct btrfs_ioctl_fs_info_args fileSystem {};
    if (Ioctl(fd, BTRFS_IOC_FS_INFO, &fileSystem) != 0)
        return;
    // The subvolume's own root is the one lookup any user may make.
    struct btrfs_ioctl_ino_lookup_args subvolume {};
    subvolume.treeid = 0;  // the tree that holds `fd`
    subvolume.objectid = BTRFS_FIRST_FREE_OBJECTID;
    if (Ioctl(fd, BTRFS_IOC_INO_LOOKUP, &subvolume) != 0)
        return;
    char fsid[37];
    const unsigned char* u = fileSystem.fsid;
    std::snprintf(fsid, sizeof fsid, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1],
                  u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    const std::string group =
        std::string("/sys/fs/btrfs/") + fsid + "/qgroups/0_" + std::to_string(subvolume.treeid) + "/";
    unsigned long long flags = 0;
    if (!ReadNumber(group + "limit_flags", flags))
        return;
    unsigned long long reserved = 0;
    for (const char* kind : {"rsv_data", "rsv_meta_pertrans", "rsv_meta_prealloc"}) {
        unsigned long long bytes = 0;
        if (ReadNumber(group + kind, bytes))
            reserved += bytes;
    }
    const struct {
        unsigned long long flag;
        const char* limit;
        const char* used;
    } limits[] = {{BTRFS_QGROUP_LIMIT_MAX_RFER, "max_referenced", "referenced"},
                  {BTRFS_QGROUP_LIMIT_MAX_EXCL, "max_exclusive", "exclusive"}};
    for (const auto& limit : limits) {
        unsigned long long most = 0, used = 0;
        if ((flags & limit.flag) != 0 && ReadNumber(group + limit.limit, most) && ReadNumber(group + limit.used, used))
            room.Limit(most, used + reserved);
    }
}

}  // namespace

int CheckRoomToOverwrite(int fd, std::size_t size, bool reserved) noexcept
{
    if (size == 0)
        return 0;
    struct statfs info {};
    if (const int error = StatFileSystem(fd, info); error != 0)
        return error;
    if (reserved && OverwritesWhereTheBytesLie(info))
        return 0;
    // A quota ends a write long before the disk is full.
    try {
        Headroom room;
        LimitByUserAndGroupQuotas(fd, room);
        if (info.f_type == BTRFS_SUPER_MAGIC)
            LimitByQuotaGroup(fd, room);
        if (!room.Takes(size))
            return EDQUOT;
    } catch (const std::exception&) {
        return ENOMEM;  // only memory can run out in reading the figures
    }
    // A file system that keeps no count of its blocks (ramfs, some FUSE
    // ones) gives nothing to check against.
    if (info.f_blocks == 0)
        return 0;
    // Free space as an unprivileged user may use it, with no credit for the
    // old bytes: a copying file system frees them only once the new ones
    // are in, and elsewhere this errs on the safe side. What other writers
    // take meanwhile can still fill the disk: the write then fails as well.
    const unsigned long long frame = info.f_frsize != 0 ? static_cast<unsigned long long>(info.f_frsize)
                                                        : static_cast<unsigned long long>(info.f_bsize);
    const unsigned long long available = static_cast<unsigned long long>(info.f_bavail);
    if (frame != 0 && available < (size + frame - 1) / frame)
        return ENOSPC;
    return 0;
}

}  // namespace tovrane::detail
