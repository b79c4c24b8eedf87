/*
 * Manages the memory behind an array of Spans. Blocks under 2 MiB come from realloc, larger ones
 * are anonymous mappings of whole huge pages that grow by moving their pages. Reserve takes a
 * block from the heap to a mapping, and ShrinkTo does not take it back: a mapping stays one until
 * Clear. `mapped_` holds the mapping's length in bytes, while `size_` and `capacity_` count Spans.
 */
#include "playlist/detail/SpanIndex.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace tovrane::detail {

// Spans move as bytes.
static_assert(std::is_trivially_copyable_v<Span>);

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t WholeHugePages(std::size_t bytes) noexcept
{
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

// `length` bytes of address space on a huge-page boundary, reserved with no
// access, or nullptr. The mapping is made one huge page longer, and what
// lies off the boundary is cut away.
void* ReserveAligned(std::size_t length) noexcept
{
    const std::size_t padded = length + kHugePage;
    void* mapped = ::mmap(nullptr, padded, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    char* const start = static_cast<char*>(mapped);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(start);
    // If the mapping starts 1 MiB past a boundary, this skips 1 MiB, and the 1 MiB left over at
    // the end is unmapped below. The outer modulo turns a full 2 MiB step into 0 when the start is
    // already aligned.
    char* const aligned = start + (kHugePage - address % kHugePage) % kHugePage;
    if (aligned != start)
        ::munmap(start, static_cast<std::size_t>(aligned - start));
    if (const std::size_t after = static_cast<std::size_t>(start + padded - (aligned + length)); after != 0)
        ::munmap(aligned + length, after);
    return aligned;
}

}  // namespace

SpanIndex::~SpanIndex()
{
    Clear();
}

void SpanIndex::Reserve(std::size_t capacity)
{
    if (capacity <= capacity_)
        return;
    // The margin keeps both the multiplication below and the rounding in WholeHugePages from
    // wrapping around.
    if (capacity > SIZE_MAX / sizeof(Span) - kHugePage)
        throw std::bad_alloc();
    const std::size_t bytes = capacity * sizeof(Span);
    // A mapped block does not get here: its capacity already fills at least one huge page, so a
    // larger one needs more than 2 MiB. That matters because realloc must not be given mapped
    // memory.
    if (bytes < kHugePage) {
        void* grown = std::realloc(data_, bytes);
        // A failed realloc leaves the old block valid, and no field has changed yet, so the
        // contents survive the throw.
        if (grown == nullptr)
            throw std::bad_alloc();
        data_ = static_cast<Span*>(grown);
        capacity_ = capacity;
        return;
    }
    const std::size_t length = WholeHugePages(bytes);
    void* target = ReserveAligned(length);
    if (target == nullptr)
        throw std::bad_alloc();
    void* placed;
    if (Mapped()) {
        // The pages move, with their page tables; no byte is copied.
        placed = ::mremap(data_, mapped_, length, MREMAP_MAYMOVE | MREMAP_FIXED, target);
        if (placed == MAP_FAILED) {
            ::munmap(target, length);
            throw std::bad_alloc();
        }
    } else {
        // MAP_FIXED replaces the reservation in place, so the aligned address cannot be taken by
        // another mapping in between.
        placed = ::mmap(target, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (placed == MAP_FAILED) {
            ::munmap(target, length);
            throw std::bad_alloc();
        }
        ::madvise(placed, length, MADV_HUGEPAGE);  // a hint; without it only speed suffers
        if (size_ != 0)
            std::memcpy(placed, data_, size_ * sizeof(Span));
        std::free(data_);
    }
    data_ = static_cast<Span*>(placed);
    mapped_ = length;
    // The rounding becomes usable room: were a Span 16 bytes, a request for 200000 would map 4 MiB
    // and give a capacity of 262144.
    capacity_ = length / sizeof(Span);
}

void SpanIndex::ShrinkTo(std::size_t capacity) noexcept
{
    // Spans in use are never cut off, however small the request.
    if (capacity < size_)
        capacity = size_;
    if (capacity >= capacity_)
        return;
    if (capacity == 0) {
        Clear();
        return;
    }
    if (!Mapped()) {
        // If realloc fails, the larger block simply stays in use.
        if (void* shrunk = std::realloc(data_, capacity * sizeof(Span))) {
            data_ = static_cast<Span*>(shrunk);
            capacity_ = capacity;
        }
        return;
    }
    // A mapped block stays mapped, in whole huge pages; what lies beyond
    // them is given back.
    const std::size_t length = WholeHugePages(capacity * sizeof(Span));
    // With 6 MiB mapped, a need of 3 MiB rounds to 4 MiB and frees the last 2 MiB; a need of 5 MiB
    // rounds to 6 and changes nothing.
    if (length >= mapped_)
        return;
    if (::munmap(reinterpret_cast<char*>(data_) + length, mapped_ - length) == 0) {
        mapped_ = length;
        capacity_ = length / sizeof(Span);
    }
}

// Needs index <= size_ and room for one more Span, neither of which is checked. size_ is left as
// it was.
void SpanIndex::MakeRoomAt(std::size_t index) noexcept
{
    std::memmove(data_ + index + 1, data_ + index, (size_ - index) * sizeof(Span));
}

void SpanIndex::Erase(std::size_t index) noexcept
{
    // index must be below size_, or the count would wrap around. Erasing the last Span moves
    // nothing.
    std::memmove(data_ + index, data_ + index + 1, (size_ - index - 1) * sizeof(Span));
    --size_;
}

void SpanIndex::Clear() noexcept
{
    if (Mapped())
        ::munmap(data_, mapped_);
    else
        std::free(data_);
    // Resetting all four fields lets the block be filled again and makes a second Clear, such as
    // the destructor's, harmless.
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    mapped_ = 0;
}

}  // namespace tovrane::detail
