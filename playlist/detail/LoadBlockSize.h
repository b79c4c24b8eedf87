// The size of the blocks in which LoadPlaylist reads a file, and the longest
// line it collects. Tests set the block size small so that line ends, CR LF
// pairs and byte 26 fall on block boundaries.
#pragma once

#include <cstddef>

namespace tovrane::detail {

// Measured on a 1M-entry playlist: 16 KiB to 256 KiB load equally fast,
// 4 KiB and 1 MiB a few percent slower. 64 KiB sits in the middle.
inline constexpr std::size_t kDefaultLoadBlockSize = 64 * 1024;

// A line longer than this, counted in raw bytes (those after a NUL too),
// ends the load with "Unable to insert a line". No path is this long, and
// the bound keeps a file without line ends from taking all memory. Comment
// lines are skipped, never collected, and may be of any length.
inline constexpr std::size_t kLongestLine = 1024 * 1024;

std::size_t LoadBlockSize() noexcept;
// 0 restores the default.
void SetLoadBlockSize(std::size_t size) noexcept;

}  // namespace tovrane::detail
