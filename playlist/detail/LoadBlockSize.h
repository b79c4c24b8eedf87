// The size of the blocks in which LoadPlaylist reads a file. Tests set it
// small so that line ends, CR LF pairs and byte 26 fall on block boundaries.
#pragma once

#include <cstddef>

namespace tovrane::detail {

// Measured on a 1M-entry playlist: 16 KiB to 256 KiB load equally fast,
// 4 KiB and 1 MiB a few percent slower. 64 KiB sits in the middle.
inline constexpr std::size_t kDefaultLoadBlockSize = 64 * 1024;

std::size_t LoadBlockSize() noexcept;
// 0 restores the default.
void SetLoadBlockSize(std::size_t size) noexcept;

}  // namespace tovrane::detail
