// Where a Playlist keeps its entries: their bytes in a TextPool, and where
// each entry's bytes lie in a SpanIndex, in playlist order. Every change of
// the entries goes through here, and here the books that tie the two are
// kept: the index's bytes count against the pool's budget, and the garbage a
// removed or replaced text leaves is reclaimed. An editing command of the
// Playlist needs to know neither.
//
// Error contract: Stage and Replace throw std::bad_alloc when storage runs
// out or its budget (StorageBudget.h) is spent, and then have changed
// nothing; nothing else throws.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "playlist/detail/SpanIndex.h"
#include "playlist/detail/TextPool.h"

namespace tovrane::detail {

class Storage {
public:
    std::size_t Size() const noexcept { return spans_.Size(); }
    std::string_view Text(std::size_t index) const noexcept { return pool_.Text(spans_[index]); }
    // The first entry from `first` up to `end` whose first byte is flagged
    // in `bytes` (an empty entry has none), or `end`. Reads the index only,
    // never a text.
    std::size_t FindLead(std::size_t first, std::size_t end, const std::array<bool, 256>& bytes) const noexcept
    {
        for (std::size_t i = first; i < end; ++i)
            if (spans_[i].length != 0 && bytes[spans_[i].lead])
                return i;
        return end;
    }

    // Appends `text` (at most TextPool::kLongestText bytes) when that takes
    // no memory: room in the index and in the pool's chunk being filled.
    // False, and nothing changed, otherwise. A load appends nearly every
    // entry this way, so it is kept here, where the loader's loop can take
    // it in.
    bool AppendInPlace(std::string_view text) noexcept
    {
        const std::size_t index = spans_.Size();
        if (index == spans_.Capacity() || !pool_.Fits(text))
            return false;
        spans_.Insert(index, pool_.StoreFitting(text));
        return true;
    }

    // An insert in two steps, so that the step that can fail comes before
    // anyone hears of the insert: Stage stores `text` and makes room in the
    // index for it; Insert, which must follow before any other change, puts
    // the staged text in at `index` (0 .. Size()).
    Span Stage(std::string_view text);
    void Insert(std::size_t index, Span staged) noexcept { spans_.Insert(index, staged); }

    // The entry at `index` takes `text`, which may be this very entry's.
    void Replace(std::size_t index, std::string_view text);
    void Erase(std::size_t index) noexcept;
    // Trading the spans trades the texts; no byte moves.
    void Swap(std::size_t index1, std::size_t index2) noexcept;

    // Empties the storage and gives its memory back.
    void Clear() noexcept;
    // Empties the storage but keeps its memory for the entries that follow
    // at once (a load); Trim then gives back what they did not take.
    void Recycle() noexcept;
    void Trim() noexcept;

    // Bytes held beyond the entries' own text (index, pool slack, garbage).
    std::size_t OverheadBytes() const noexcept;
    // Everything held: what counts against the budget.
    std::size_t HeldBytes() const noexcept { return IndexBytes() + pool_.HeldBytes(); }

    // Bytes held elsewhere that count against the same budget: those of the
    // list that a load into a storage of its own is to replace.
    void SetBytesBeside(std::size_t bytes) noexcept
    {
        beside_ = bytes;
        BookIndex();
    }

    // Takes the entries of `other`, which is left empty; no byte moves.
    // What is held beside stays each storage's own.
    void TakeFrom(Storage& other) noexcept;

private:
    std::size_t IndexBytes() const noexcept { return spans_.Capacity() * sizeof(Span); }
    void Grow();
    // Tells the pool what the index holds, after any change of its room.
    void BookIndex() noexcept { pool_.SetBytesBeside(IndexBytes() + beside_); }

    TextPool pool_;
    SpanIndex spans_;
    std::size_t beside_ = 0;
};

}  // namespace tovrane::detail
