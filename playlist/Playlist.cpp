#include "playlist/Playlist.h"

#include <algorithm>
#include <climits>
#include <new>

#include "playlist/Failure.h"
#include "playlist/detail/HugePages.h"
#include "playlist/detail/StorageBudget.h"

namespace tovrane {

// Every entry fits one chunk of the pool.
static_assert(kLongestEntry <= detail::TextPool::kLongestText);

namespace {

[[noreturn]] void ThrowOutOfBounds(int index)
{
    throw Failure("List index out of bounds (" + std::to_string(index) + ")");
}

[[noreturn]] void ThrowUnableToInsert()
{
    throw Failure("Unable to insert a line");
}

std::string_view UpToNul(std::string_view text) noexcept
{
    const auto nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// The text an entry keeps of `text`, or "Unable to insert a line".
std::string_view Stored(std::string_view text)
{
    if (text.size() > kLongestEntry)
        ThrowUnableToInsert();
    return UpToNul(text);
}

// The pool's way of running out, in the Playlist's words.
detail::Span Store(detail::TextPool& pool, std::string_view text)
{
    try {
        return pool.Store(text);
    } catch (const std::bad_alloc&) {
        ThrowUnableToInsert();
    }
}

// Room the index keeps for inserts after a bulk change has trimmed it: a
// sixteenth costs under one byte per entry and spares the first edits after
// a load from growing the index.
std::size_t WithHeadroom(std::size_t count) noexcept
{
    return count + count / 16 + 64;
}

}  // namespace

int Playlist::Count() const noexcept
{
    return static_cast<int>(spans_.Size());
}

std::string_view Playlist::View(int index) const
{
    if (index < 0 || index >= Count())
        ThrowOutOfBounds(index);
    return TextAt(index);
}

int Playlist::FindFirstByte(int first, int end, const std::array<bool, 256>& bytes) const
{
    if (first < 0 || first > Count())
        ThrowOutOfBounds(first);
    if (end < first || end > Count())
        ThrowOutOfBounds(end);
    for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(end); ++i) {
        const detail::Span& span = spans_[i];
        if (span.length != 0 && bytes[span.lead])
            return static_cast<int>(i);
    }
    return -1;
}

std::string Playlist::Strings(int index) const
{
    return std::string(View(index));
}

void Playlist::NotifySelection(int previous)
{
    if (!Quiet() && previous != itemIndex_)
        observer_->SelectionChanged(previous, itemIndex_);
}

void Playlist::SetStrings(int index, std::string_view text)
{
    if (index < 0 || index >= Count())
        ThrowOutOfBounds(index);
    // Store before Release: the text may be this very entry.
    const detail::Span fresh = Store(pool_, Stored(text));
    detail::Span& slot = spans_[static_cast<std::size_t>(index)];
    pool_.Release(slot);
    slot = fresh;
    pool_.Reclaim(spans_);
    if (!Quiet())
        observer_->RowsChanged(index, index);
}

int Playlist::Add(std::string_view text)
{
    return Append(Stored(text));
}

// Insert at Count, written out: an append never moves the selection.
int Playlist::AppendSlowly(std::string_view text)
{
    const int index = Count();
    if (index == INT_MAX)
        ThrowUnableToInsert();
    if (spans_.Size() == spans_.Capacity())
        Grow();
    const detail::Span span = Store(pool_, text);
    if (Quiet()) {
        spans_.Insert(static_cast<std::size_t>(index), span);
    } else {
        observer_->BeforeInsert(index);
        spans_.Insert(static_cast<std::size_t>(index), span);
        observer_->AfterInsert(index);
    }
    return index;
}

void Playlist::Grow()
{
    const std::size_t capacity = spans_.Size() + spans_.Size() / 2 + 64;
    // The index and the text share one budget; a large index takes whole
    // huge pages.
    std::size_t bytes = capacity * sizeof(detail::Span);
    if (bytes >= detail::kHugePage)
        bytes = detail::WholeHugePages(bytes);
    const std::size_t held = pool_.HeldBytes();
    const std::size_t budget = detail::StorageBudget();
    if (held > budget || bytes > budget - held)
        ThrowUnableToInsert();
    try {
        spans_.Reserve(capacity);
    } catch (const std::bad_alloc&) {
        ThrowUnableToInsert();
    }
    pool_.SetBytesBeside(IndexBytes());
}

void Playlist::Insert(int index, std::string_view text)
{
    const int count = Count();
    if (index == -1)
        index = count;
    if (index < 0 || index > count || count == INT_MAX)
        ThrowUnableToInsert();

    // Everything that can fail happens before the view hears of the insert:
    // room in the index first, so that a failure there leaves no text behind.
    text = Stored(text);
    if (spans_.Size() == spans_.Capacity())
        Grow();
    const detail::Span span = Store(pool_, text);

    if (!Quiet())
        observer_->BeforeInsert(index);
    spans_.Insert(static_cast<std::size_t>(index), span);
    const int previous = itemIndex_;
    if (itemIndex_ >= index)
        ++itemIndex_;
    if (!Quiet())
        observer_->AfterInsert(index);
    NotifySelection(previous);
}

void Playlist::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    if (!Quiet())
        observer_->BeforeRemove(index);
    pool_.Release(spans_[static_cast<std::size_t>(index)]);
    spans_.Erase(static_cast<std::size_t>(index));
    pool_.Reclaim(spans_);
    const int previous = itemIndex_;
    if (itemIndex_ == index)
        itemIndex_ = -1;
    else if (itemIndex_ > index)
        --itemIndex_;
    if (!Quiet())
        observer_->AfterRemove(index);
    NotifySelection(previous);
}

void Playlist::Exchange(int index1, int index2)
{
    const int count = Count();
    if (index1 < 0 || index1 >= count)
        ThrowOutOfBounds(index1);
    if (index2 < 0 || index2 >= count)
        ThrowOutOfBounds(index2);
    // Trading the spans trades the texts; no byte moves and nothing can fail.
    std::swap(spans_[static_cast<std::size_t>(index1)], spans_[static_cast<std::size_t>(index2)]);
    if (!Quiet())
        observer_->RowsChanged(std::min(index1, index2), std::max(index1, index2));
}

void Playlist::Clear()
{
    if (!Quiet())
        observer_->BeforeReset();
    if (bulkDepth_ > 0) {
        // Within a bulk change (a load) the storage is refilled at once;
        // its close gives back what the new entries did not take.
        spans_.Truncate();
        pool_.Recycle();
    } else {
        spans_.Clear();
        pool_.Clear();
        pool_.SetBytesBeside(IndexBytes());
    }
    const int previous = itemIndex_;
    itemIndex_ = -1;
    if (!Quiet())
        observer_->AfterReset();
    NotifySelection(previous);
}

void Playlist::SetItemIndex(int value)
{
    if (value == itemIndex_)
        return;
    const int previous = itemIndex_;
    itemIndex_ = (value < -1 || value >= Count()) ? -1 : value;
    NotifySelection(previous);
}

void Playlist::Trim() noexcept
{
    // Growing by half leaves up to a third of the index unused after a long
    // run of Adds, and a Clear within the change keeps the old list's room;
    // a load is both, and rarely followed by as many inserts.
    pool_.DropSpares();
    const std::size_t count = spans_.Size();
    if (spans_.Capacity() > count + count / 8 + 64)
        spans_.ShrinkTo(WithHeadroom(count));
    pool_.SetBytesBeside(IndexBytes());
}

std::size_t Playlist::OverheadBytes() const noexcept
{
    return IndexBytes() + pool_.HeldBytes() - pool_.LiveBytes();
}

Playlist::BulkChange::BulkChange(Playlist& playlist)
    : playlist_(playlist), previousSelection_(playlist.itemIndex_)
{
    if (playlist_.bulkDepth_++ == 0 && playlist_.observer_ != nullptr)
        playlist_.observer_->BeforeReset();
}

Playlist::BulkChange::~BulkChange()
{
    if (--playlist_.bulkDepth_ != 0)
        return;
    playlist_.Trim();
    if (playlist_.observer_ != nullptr) {
        playlist_.observer_->AfterReset();
        playlist_.NotifySelection(previousSelection_);
    }
}

}  // namespace tovrane
