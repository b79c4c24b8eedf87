#include "playlist/detail/store/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tovrane::detail {

void* MapHugeAligned(std::size_t length, int protection, int flags) noexcept
{
    // mmap promises only a small page's alignment: map a huge page more than
    // needed, then give back what lies off the boundary on either side.
    const std::size_t padded = length + kHugePage;
    void* mapped = ::mmap(nullptr, padded, protection, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    char* const start = static_cast<char*>(mapped);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(start);
    char* const aligned = start + (kHugePage - address % kHugePage) % kHugePage;
    if (aligned != start)
        ::munmap(start, static_cast<std::size_t>(aligned - start));
    if (const std::size_t after = static_cast<std::size_t>(start + padded - (aligned + length)); after != 0)
        ::munmap(aligned + length, after);
    return aligned;
}

}  // namespace tovrane::detail
