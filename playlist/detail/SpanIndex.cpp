#include "playlist/detail/SpanIndex.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "playlist/detail/HugePages.h"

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
// before.
constexpr std::size_t kFrontRoomBytes = 3 * kHugePage;
constexpr std::size_t kFrontRoom = kFrontRoomBytes / sizeof(Span);
static_assert(kFrontRoomBytes % sizeof(Span) == 0);

}  // namespace

void SpanIndex::Reserve(std::size_t capacity)
{
    if (capacity <= capacity_)
        return;
    if (capacity > SIZE_MAX / sizeof(Span) - kHugePage - kFrontRoomBytes / sizeof(Span) - front_)
        throw std::bad_alloc();
    const std::size_t bytes = (front_ + capacity) * sizeof(Span);
    if (bytes < kHugePage) {
        void* grown = std::realloc(Block(), bytes);
        if (grown == nullptr)
            throw std::bad_alloc();
        data_ = static_cast<Span*>(grown) + front_;
        capacity_ = capacity;
        return;
    }
    // A block leaving the heap starts its mapping with room in front; one
    // that has used up most of its room gets more.
    const std::size_t dropped = Mapped() ? 0 : front_;
    const std::size_t added = !Mapped() || front_ < kFrontRoom ? kFrontRoomBytes : 0;
    const std::size_t length = added + WholeHugePages((front_ - dropped + capacity) * sizeof(Span));
    // Address space only, until the pages are mapped or moved into it.
    char* const target = static_cast<char*>(MapHugeAligned(length, PROT_NONE, MAP_NORESERVE));
    if (target == nullptr)
        throw std::bad_alloc();
    auto fresh = [](void* at, std::size_t size) {
        if (::mmap(at, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
            return false;
        ::madvise(at, size, MADV_HUGEPAGE);  // a hint; without it only speed suffers
        return true;
    };
    if (Mapped()) {
        // The pages move, with their page tables; no byte is copied.
        if ((added != 0 && !fresh(target, added)) ||
            ::mremap(Block(), mapped_, length - added, MREMAP_MAYMOVE | MREMAP_FIXED, target + added) == MAP_FAILED) {
            ::munmap(target, length);
            throw std::bad_alloc();
        }
    } else {
        if (!fresh(target, length)) {
            ::munmap(target, length);
            throw std::bad_alloc();
        }
        if (size_ != 0)
            std::memcpy(target + added, data_, size_ * sizeof(Span));
        std::free(Block());
    }
    front_ += added / sizeof(Span) - dropped;
    data_ = reinterpret_cast<Span*>(target) + front_;
    mapped_ = length;
    capacity_ = length / sizeof(Span) - front_;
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
    // A mapped block stays mapped, in whole huge pages; what lies beyond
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
