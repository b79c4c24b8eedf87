// Large blocks of memory on the boundaries of the system's transparent huge
// pages, for the storage a long list fills: a first load then faults it in
// 2 MiB at a time instead of 4 KiB.
//
// Error contract: nothing here throws; MapHugeAligned returns nullptr when
// the system has no address space to give.
#pragma once

#include <cstddef>

namespace tovrane::detail {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// `bytes` rounded up to whole huge pages.
inline constexpr std::size_t WholeHugePages(std::size_t bytes) noexcept
{
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

// `length` bytes of private anonymous memory starting on a huge-page
// boundary, mapped with `protection` and the extra mmap `flags`, or nullptr.
// Marking it for huge pages is the caller's: a block reserved without
// access gets its pages later.
void* MapHugeAligned(std::size_t length, int protection, int flags) noexcept;

}  // namespace tovrane::detail
