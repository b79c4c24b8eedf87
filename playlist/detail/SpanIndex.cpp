#include "playlist/detail/SpanIndex.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace tovrane::detail {

// realloc moves spans as bytes.
static_assert(std::is_trivially_copyable_v<Span>);

SpanIndex::~SpanIndex()
{
    std::free(data_);
}

void SpanIndex::Reserve(std::size_t capacity)
{
    if (capacity <= capacity_)
        return;
    if (capacity > SIZE_MAX / sizeof(Span))
        throw std::bad_alloc();
    void* grown = std::realloc(data_, capacity * sizeof(Span));
    if (grown == nullptr)
        throw std::bad_alloc();
    data_ = static_cast<Span*>(grown);
    capacity_ = capacity;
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
    if (void* shrunk = std::realloc(data_, capacity * sizeof(Span))) {
        data_ = static_cast<Span*>(shrunk);
        capacity_ = capacity;
    }
}

void SpanIndex::MakeRoomAt(std::size_t index) noexcept
{
    std::memmove(data_ + index + 1, data_ + index, (size_ - index) * sizeof(Span));
}

void SpanIndex::Erase(std::size_t index) noexcept
{
    std::memmove(data_ + index, data_ + index + 1, (size_ - index - 1) * sizeof(Span));
    --size_;
}

void SpanIndex::Clear() noexcept
{
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

}  // namespace tovrane::detail
