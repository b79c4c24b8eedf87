// Whether a file system, and the quotas on it, can take a text written over
// a file's old bytes.
//
// Error contract: nothing here throws; the function returns 0 or an errno.
#pragma once

#include <cstddef>

namespace tovrane::detail {

// Returns 0 when writing `size` bytes over the file `fd` from its start is
// sure to find room, as far as the system lets us know: ENOSPC when the
// file system may not have it, EDQUOT when a quota that the file's blocks
// are charged to (its owner's or group's, a btrfs quota group) may not, or
// the errno of asking the file system. `reserved` tells that fallocate(FALLOC_FL_KEEP_SIZE) over those
// bytes succeeded.
int CheckRoomToOverwrite(int fd, std::size_t size, bool reserved) noexcept;

}  // namespace tovrane::detail
