// The size of the blocks in which LoadPlaylist reads a file. Tests set it
// small so that line ends, CR LF pairs and byte 26 fall on block boundaries.
#pragma once

#include <cstddef>

namespace tovrane::detail {

// Measured with the one-pass loader on 1M-entry playlists (CR LF and LF):
// 64 KiB, 256 KiB and 1 MiB reload within a few percent of each other,
// 16 KiB 5-10 % slower, 4 KiB 25 % or more. 64 KiB is the smallest of the
// fast sizes.
inline constexpr std::size_t kDefaultLoadBlockSize = 64 * 1024;

std::size_t LoadBlockSize() noexcept;
// 0 restores the default.
void SetLoadBlockSize(std::size_t size) noexcept;

}  // namespace tovrane::detail
