/*
 * Keeps one process-wide block size that is never 0, since the setter turns 0 into the default.
 */
#include "playlist/detail/files/LoadBlockSize.h"

namespace tovrane::detail {
namespace {
std::size_t loadBlockSize = kDefaultLoadBlockSize;
}

std::size_t LoadBlockSize() noexcept
{
    return loadBlockSize;
}

void SetLoadBlockSize(std::size_t size) noexcept
{
    loadBlockSize = size == 0 ? kDefaultLoadBlockSize : size;
}

}  // namespace tovrane::detail
