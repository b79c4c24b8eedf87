#include "playlist/detail/store/SpanIndex.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "playlist/detail/store/HugePages.h"

namespace tovrane::detail {

// Spans move as bytes.
static_assert(std::is_trivially_copyable_v<Span>);

SpanIndex::~SpanIndex()
{
    Clear();
}

namespace {

// The room a mapped block gets in front when it grows with less: whole huge
// pages of whole spans, so that the pages behind it move with mremap as
// before. A block that has more than twice as much, left by erases at the
// top, gives back the rest in these units when it grows.
constexpr std::size_t kFrontRoomBytes = 3 * kHugePage;
constexpr std::size_t kFrontRoom = kFrontRoomBytes / sizeof(Span);
static_assert(kFrontRoomBytes % sizeof(Span) == 0);

// Maps `size` bytes at `at`, inside address space already reserved, for
// reading and writing.
bool MapFresh(void* at, std::size_t size) noexcept
{
    if (::mmap(at, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
        return false;
    ::madvise(at, size, MADV_HUGEPAGE);  // a hint; without it only speed suffers
    return true;
}

// Moves the pages of [from, from + size) to `to`, within address space
// already reserved for `grown` bytes, with their page tables: no byte is
// copied. The range is one mapping or several (room once added in front is
// a mapping of its own, which the kernel does not merge with the pages
// moved behind it), each on huge-page boundaries; mremap moves one mapping
// at a time, so several move a huge page at a time. On failure nothing has
// moved.
bool MovePages(char* from, std::size_t size, char* to, std::size_t grown) noexcept
{
    constexpr int kFlags = MREMAP_MAYMOVE | MREMAP_FIXED;
    if (::mremap(from, size, grown, kFlags, to) != MAP_FAILED)
        return true;
    if (errno != EFAULT)
        return false;
    std::size_t moved = 0;
    while (moved < size && ::mremap(from + moved, kHugePage, kHugePage, kFlags, to + moved) != MAP_FAILED)
        moved += kHugePage;
    if (moved == size && MapFresh(to + size, grown - size))
        return true;
    // Back where they were, so that the block is whole again.
    while (moved > 0) {
        moved -= kHugePage;
        ::mremap(to + moved, kHugePage, kHugePage, kFlags, from + moved);
    }
    return false;
}

}  // namespace

std::size_t SpanIndex::MostSpans() const noexcept
{
    // Room for the front room and the rounding up to a huge page, in bytes,
    // before the bytes are counted in spans.
    return (SIZE_MAX - kFrontRoomBytes - kHugePage) / sizeof(Span) - front_;
}

// A block leaving the heap starts its mapping with its first span on a
// huge page's boundary, so that a load faults in no page for room it does
// not use, and with no room in front: that costs a few MiB, which a list
// this short would pay for all through a small budget, and an insert at
// its top moves a few MiB at most. It leaves the heap block's own room
// behind. A mapping that has used up most of its room gets more, and one
// with much more than it needs gives some back.
SpanIndex::Mapping SpanIndex::MappingFor(std::size_t capacity) const noexcept
{
    if (!Mapped())
        return {0, 0, 0, WholeHugePages(capacity * sizeof(Span))};
    const std::size_t dropped = front_ > 2 * kFrontRoom ? (front_ - kFrontRoom) / kFrontRoom * kFrontRoom : 0;
    const std::size_t kept = front_ - dropped;
    const std::size_t added = kept < kFrontRoom ? kFrontRoomBytes : 0;
    return {added, dropped * sizeof(Span), kept, added + WholeHugePages((kept + capacity) * sizeof(Span))};
}

std::size_t SpanIndex::BytesToHold(std::size_t capacity) const noexcept
{
    if (capacity <= capacity_)
        return HeldBytes();
    if (capacity > MostSpans())
        return SIZE_MAX;
    if (!Mapped() && FitsHeap(capacity))
        return std::max(HeldBytes(), capacity * sizeof(Span));
    return MappingFor(capacity).length;
}

void SpanIndex::Reserve(std::size_t capacity)
{
    if (capacity <= capacity_)
        return;
    if (capacity > MostSpans())
        throw std::bad_alloc();
    if (Mapped())
        GrowMapping(capacity);
    else if (FitsHeap(capacity))
        GrowOnHeap(capacity);
    else
        MoveToMapping(capacity);
}

void SpanIndex::GrowOnHeap(std::size_t capacity)
{
    // Room in front left by erases at the top would grow with the block:
    // it goes behind the spans first, which costs a copy of a small block.
    if (front_ != 0) {
        std::memmove(Block(), data_, size_ * sizeof(Span));
        data_ = Block();
        capacity_ += front_;
        front_ = 0;
        if (capacity <= capacity_)
            return;
    }
    void* grown = std::realloc(Block(), (front_ + capacity) * sizeof(Span));
    if (grown == nullptr)
        throw std::bad_alloc();
    data_ = static_cast<Span*>(grown) + front_;
    capacity_ = capacity;
}

void SpanIndex::MoveToMapping(std::size_t capacity)
{
    const Mapping mapping = MappingFor(capacity);
    // Address space only, until the pages are mapped into it.
    char* const target = static_cast<char*>(MapHugeAligned(mapping.length, PROT_NONE, MAP_NORESERVE));
    if (target == nullptr)
        throw std::bad_alloc();
    if (!MapFresh(target, mapping.length)) {
        ::munmap(target, mapping.length);
        throw std::bad_alloc();
    }
    if (size_ != 0)
        std::memcpy(target + mapping.added, data_, size_ * sizeof(Span));
    std::free(Block());
    front_ = mapping.added / sizeof(Span);
    data_ = reinterpret_cast<Span*>(target) + front_;
    mapped_ = mapping.length;
    capacity_ = mapping.length / sizeof(Span) - front_;
}

void SpanIndex::GrowMapping(std::size_t capacity)
{
    const Mapping mapping = MappingFor(capacity);
    char* const target = static_cast<char*>(MapHugeAligned(mapping.length, PROT_NONE, MAP_NORESERVE));
    if (target == nullptr)
        throw std::bad_alloc();
    // The old block's pages, less the room in front it gives back, move
    // behind the new room in front.
    char* const kept = reinterpret_cast<char*>(Block()) + mapping.dropped;
    if ((mapping.added != 0 && !MapFresh(target, mapping.added)) ||
        !MovePages(kept, mapped_ - mapping.dropped, target + mapping.added, mapping.length - mapping.added)) {
        ::munmap(target, mapping.length);
        throw std::bad_alloc();
    }
    if (mapping.dropped != 0)
        ::munmap(Block(), mapping.dropped);
    front_ = mapping.added / sizeof(Span) + mapping.keptFront;
    data_ = reinterpret_cast<Span*>(target) + front_;
    mapped_ = mapping.length;
    capacity_ = mapping.length / sizeof(Span) - front_;
}

void SpanIndex::MoveToHeap(std::size_t capacity) noexcept
{
    auto* const block = static_cast<Span*>(std::malloc(capacity * sizeof(Span)));
    if (block == nullptr)
        return;  // the mapping serves as well, only larger
    if (size_ != 0)
        std::memcpy(block, data_, size_ * sizeof(Span));
    ::munmap(Block(), mapped_);
    data_ = block;
    capacity_ = capacity;
    front_ = 0;
    mapped_ = 0;
}

void SpanIndex::ShrinkTo(std::size_t capacity) noexcept
{
    if (capacity < size_)
        capacity = size_;
    if (capacity >= capacity_)
        return;
    if (capacity == 0) {
        Clear();
        return;
    }
    if (!Mapped()) {
        if (void* shrunk = std::realloc(Block(), (front_ + capacity) * sizeof(Span))) {
            data_ = static_cast<Span*>(shrunk) + front_;
            capacity_ = capacity;
        }
        return;
    }
    // Without its room in front, a short list fits the heap again.
    if (FitsHeap(capacity)) {
        MoveToHeap(capacity);
        return;
    }
    // Else the block stays mapped, in whole huge pages; what lies beyond
    // them is given back.
    const std::size_t length = WholeHugePages((front_ + capacity) * sizeof(Span));
    if (length >= mapped_)
        return;
    if (::munmap(reinterpret_cast<char*>(Block()) + length, mapped_ - length) == 0) {
        mapped_ = length;
        capacity_ = length / sizeof(Span) - front_;
    }
}

void SpanIndex::MakeRoomAt(std::size_t index) noexcept
{
    if (index < size_ / 2 && front_ == 0) {
        // Half the room behind goes in front, at the cost of one move of
        // every span, which the next inserts at the top are spared.
        if (const std::size_t gap = (capacity_ - size_) / 2; gap != 0) {
            std::memmove(data_ + gap, data_, size_ * sizeof(Span));
            data_ += gap;
            front_ += gap;
            capacity_ -= gap;
        }
    }
    if (front_ != 0 && index < size_ / 2) {
        std::memmove(data_ - 1, data_, index * sizeof(Span));
        --data_;
        --front_;
        ++capacity_;
        return;
    }
    std::memmove(data_ + index + 1, data_ + index, (size_ - index) * sizeof(Span));
}

void SpanIndex::Erase(std::size_t index) noexcept
{
    if (index < size_ / 2) {
        std::memmove(data_ + 1, data_, index * sizeof(Span));
        ++data_;
        ++front_;
        --capacity_;
    } else {
        std::memmove(data_ + index, data_ + index + 1, (size_ - index - 1) * sizeof(Span));
    }
    --size_;
}

void SpanIndex::Clear() noexcept
{
    if (Mapped())
        ::munmap(Block(), mapped_);
    else
        std::free(Block());
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    front_ = 0;
    mapped_ = 0;
}

}  // namespace tovrane::detail
