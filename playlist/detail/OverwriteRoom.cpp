#include "playlist/detail/OverwriteRoom.h"

#include <linux/magic.h>
#include <sys/statfs.h>

#include <cerrno>

#include "playlist/detail/Os.h"

namespace tovrane::detail {
namespace {

// A reservation covers an overwrite only where old bytes are overwritten
// where they lie: there the reserved blocks are all a write can need. Known
// for the ext family (ext2 and ext3 files refuse the reservation itself) and
// for tmpfs. Everywhere else an overwrite may need fresh blocks that nothing
// reserved: btrfs, ZFS and bcachefs copy every written block, XFS copies the
// blocks a file shares with a copy made by reflink (what cp does by
// default), f2fs and nilfs2 write to a log, and of a network or FUSE file
// system nothing is known.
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
