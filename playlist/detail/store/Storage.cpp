#include "playlist/detail/store/Storage.h"

#include <new>
#include <utility>

#include "playlist/detail/store/StorageBudget.h"

namespace tovrane::detail {
namespace {

// Room the index keeps for inserts after Trim: a sixteenth costs under one
// byte per entry and spares the first edits after a load from growing the
// index.
std::size_t WithHeadroom(std::size_t count) noexcept
{
    return count + count / 16 + 64;
}

}  // namespace

// Room for one more span; the index and the text share one budget.
void Storage::Grow()
{
    const std::size_t capacity = spans_.Size() + spans_.Size() / 2 + 64;
    if (!WithinBudget(pool_.HeldBytes() + beside_, spans_.BytesToHold(capacity)))
        throw std::bad_alloc();
    spans_.Reserve(capacity);
    BookIndex();
}

Storage::Staged Storage::Stage(std::string_view text)
{
    // Room in the index first, so that a failure there leaves no text behind.
    if (spans_.Size() == spans_.Capacity())
        Grow();
    return Staged(*this, pool_.Store(text));
}

void Storage::Replace(std::size_t index, std::string_view text)
{
    // Store before Release: the text may be this very entry.
    const Span fresh = pool_.Store(text);
    Span& slot = spans_[index];
    pool_.Release(slot);
    slot = fresh;
    pool_.Reclaim(spans_);
}

void Storage::Erase(std::size_t index) noexcept
{
    pool_.Release(spans_[index]);
    spans_.Erase(index);
    pool_.Reclaim(spans_);
}

void Storage::Swap(std::size_t index1, std::size_t index2) noexcept
{
    std::swap(spans_[index1], spans_[index2]);
}

void Storage::Clear() noexcept
{
    if (refills_ > 0) {
        Recycle();
        return;
    }
    spans_.Clear();
    pool_.Clear();
    BookIndex();
}

void Storage::Recycle() noexcept
{
    spans_.Truncate();
    pool_.Recycle();
}

void Storage::Trim() noexcept
{
    // Growing by half leaves up to a third of the index unused after a long
    // run of appends, and Recycle keeps the old list's room; a refill is
    // both, and rarely followed by as many inserts.
    pool_.DropSpares();
    const std::size_t count = spans_.Size();
    if (spans_.Capacity() > count + count / 8 + 64)
        spans_.ShrinkTo(WithHeadroom(count));
    BookIndex();
}

void Storage::TakeFrom(Storage& other) noexcept
{
    std::swap(pool_, other.pool_);
    spans_.SwapWith(other.spans_);
    other.Clear();
    BookIndex();
}

std::size_t Storage::OverheadBytes() const noexcept
{
    return IndexBytes() + pool_.HeldBytes() - pool_.LiveBytes();
}

}  // namespace tovrane::detail
