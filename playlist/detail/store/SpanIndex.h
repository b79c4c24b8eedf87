// The Playlist's index: one Span per entry, in playlist order, in one block.
//
// Error contract: Reserve throws std::bad_alloc when the block cannot grow,
// leaving the index as it was; nothing else throws. Insert needs room made
// by Reserve first.
//
// A small block comes from the heap. A large one is mapped on huge-page
// boundaries, in whole huge pages marked for the system's transparent huge
// pages, and grows by moving its pages with mremap: no edit of a long list
// pays for copying the whole index, and a first load faults the index in
// 2 MiB at a time instead of 4 KiB.
//
// An insert or an erase moves the spans on its shorter side: those before
// it into room kept in front of the first span, or those after it. So an
// edit at either end of a long list moves next to nothing, where moving
// the rest of a 10M-entry index takes longer than a user waits for a key.
// A mapped block keeps that room as address space, which costs memory only
// once an edit at the top reaches into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "playlist/detail/store/HugePages.h"

namespace tovrane::detail {

// Where an entry's bytes lie in the TextPool, and its first byte (0 for an
// empty entry; no entry holds a NUL), so that a search over the starts of a
// long list reads the index and no text. Twelve bytes, no padding.
struct Span {
    std::uint32_t chunk = 0;
    std::uint32_t offset = 0;
    std::uint32_t length : 24 = 0;  // a text is at most one chunk, 2 MiB
    std::uint32_t lead : 8 = 0;
};
static_assert(sizeof(Span) == 12);

class SpanIndex {
public:
    SpanIndex() = default;
    ~SpanIndex();
    SpanIndex(const SpanIndex&) = delete;
    SpanIndex& operator=(const SpanIndex&) = delete;

    std::size_t Size() const noexcept { return size_; }
    // How many spans fit from the first on, so appending needs no Reserve
    // while Size() is below it; the room in front is not counted.
    std::size_t Capacity() const noexcept { return capacity_; }
    // Every byte the block holds, the room in front included.
    std::size_t HeldBytes() const noexcept { return Mapped() ? mapped_ : (front_ + capacity_) * sizeof(Span); }
    // What HeldBytes() would be after Reserve(capacity); SIZE_MAX for more
    // than any block can hold.
    std::size_t BytesToHold(std::size_t capacity) const noexcept;
    Span& operator[](std::size_t index) noexcept { return data_[index]; }
    const Span& operator[](std::size_t index) const noexcept { return data_[index]; }
    Span* begin() noexcept { return data_; }
    Span* end() noexcept { return data_ + size_; }

    // Makes room for at least `capacity` spans.
    void Reserve(std::size_t capacity);
    // Gives back room beyond `capacity` (never below Size()); a mapped block
    // that then fits below a huge page goes back to the heap. Keeps the
    // block as it is when the system will not shrink it.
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
    // Trades blocks with `other`; no span moves.
    void SwapWith(SpanIndex& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(front_, other.front_);
        std::swap(mapped_, other.mapped_);
    }

private:
    // A mapping for a block that grows: the bytes of room it adds in front,
    // the bytes at the old block's start it gives back, the spans of room in
    // front it keeps of the old block, and its length.
    struct Mapping {
        std::size_t added;
        std::size_t dropped;
        std::size_t keptFront;
        std::size_t length;
    };

    // The most spans Reserve may be asked for with the room in front as it
    // is, so that no byte count below overflows.
    std::size_t MostSpans() const noexcept;
    // Whether `capacity` spans fit below a huge page, and so a heap block
    // (which, growing, gives up its room in front).
    static bool FitsHeap(std::size_t capacity) noexcept { return capacity * sizeof(Span) < kHugePage; }
    Mapping MappingFor(std::size_t capacity) const noexcept;
    // The three ways to grow: a heap block on the heap, a heap block into a
    // mapping, a mapping into a longer one.
    void GrowOnHeap(std::size_t capacity);
    void MoveToMapping(std::size_t capacity);
    void GrowMapping(std::size_t capacity);
    // A mapped block that fits the heap again goes back to it.
    void MoveToHeap(std::size_t capacity) noexcept;
    void MakeRoomAt(std::size_t index) noexcept;
    bool Mapped() const noexcept { return mapped_ != 0; }
    Span* Block() const noexcept { return data_ - front_; }

    Span* data_ = nullptr;    // the first span
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t front_ = 0;   // unused spans before data_, where the block begins
    std::size_t mapped_ = 0;  // the mapping's length in bytes; 0 for a heap block
};
// A member added to SpanIndex must be traded by SwapWith too.
static_assert(sizeof(SpanIndex) == sizeof(Span*) + 4 * sizeof(std::size_t));

}  // namespace tovrane::detail
