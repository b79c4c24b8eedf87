// The size of the blocks in which LoadPlaylist reads a file. Tests set it
// small so that line ends, CR LF pairs and byte 26 fall on block boundaries.
#pragma once

#include <cstddef>

namespace tovrane::detail {

// The smallest block with which a load runs as fast as with larger ones.
inline constexpr std::size_t kDefaultLoadBlockSize = 64 * 1024;

std::size_t LoadBlockSize() noexcept;
// 0 restores the default.
void SetLoadBlockSize(std::size_t size) noexcept;

}  // namespace tovrane::detail
