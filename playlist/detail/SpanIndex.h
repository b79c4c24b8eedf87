// The Playlist's index: one Span per entry, in playlist order, in one block.
//
// Error contract: Reserve throws std::bad_alloc when the block cannot grow,
// leaving the index as it was; nothing else throws. Insert needs room made
// by Reserve first.
//
// The block is managed with realloc rather than std::vector: a large block
// then grows by remapping its pages instead of copying them, so no edit of a
// long list pays for copying the whole index.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovrane::detail {

// Where an entry's bytes lie in the TextPool. Twelve bytes, no padding.
struct Span {
    std::uint32_t chunk = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};
static_assert(sizeof(Span) == 12);

class SpanIndex {
public:
    SpanIndex() = default;
    ~SpanIndex();
    SpanIndex(const SpanIndex&) = delete;
    SpanIndex& operator=(const SpanIndex&) = delete;

    std::size_t Size() const noexcept { return size_; }
    std::size_t Capacity() const noexcept { return capacity_; }
    Span& operator[](std::size_t index) noexcept { return data_[index]; }
    const Span& operator[](std::size_t index) const noexcept { return data_[index]; }
    Span* begin() noexcept { return data_; }
    Span* end() noexcept { return data_ + size_; }

    // Makes room for at least `capacity` spans.
    void Reserve(std::size_t capacity);
    // Gives back room beyond `capacity` (never below Size()); keeps the block
    // as it is when the system will not shrink it.
    void ShrinkTo(std::size_t capacity) noexcept;
    void Insert(std::size_t index, Span span) noexcept
    {
        if (index != size_)  // appending, as a load does a million times, moves nothing
            MakeRoomAt(index);
        data_[index] = span;
        ++size_;
    }
    void Erase(std::size_t index) noexcept;
    void Clear() noexcept;
    // Empties the index but keeps its block.
    void Truncate() noexcept { size_ = 0; }

private:
    void MakeRoomAt(std::size_t index) noexcept;

    Span* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace tovrane::detail
