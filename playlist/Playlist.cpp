/*
 * Changes the entries and keeps the selection in step with them. A structural change runs in one
 * order: check the arguments, prepare what may fail, announce it to the observer, alter storage_,
 * correct itemIndex_, announce completion, and report a moved selection last. Quiet() silences the
 * single announcements while no observer is attached or a BulkChange is open; the outermost
 * BulkChange then sends one reset and one selection report. Refusals leave as Failure, thrown
 * before the entries or the observer are touched.
 */
#include "playlist/Playlist.h"

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

#include "playlist/Failure.h"
#include "playlist/detail/files/WritePlaylistFile.h"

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
    // Measured before the cut, so 70000 bytes with a NUL at offset 3 are refused although only 3
    // would be kept.
    if (text.size() > kLongestEntry)
        ThrowUnableToInsert();
    return UpToNul(text);
}

// The storage's way of running out, in the Playlist's words.
template <class Change>
auto Storing(Change&& change)
{
    try {
        // Serves changes that return a value and those that return nothing; exceptions other than
        // bad_alloc pass through unchanged.
        return change();
    } catch (const std::bad_alloc&) {
        ThrowUnableToInsert();
    }
}

}  // namespace

int Playlist::Count() const noexcept
{
    return static_cast<int>(storage_.Size());
}

std::string_view Playlist::View(int index) const
{
    if (index < 0 || index >= Count())
        ThrowOutOfBounds(index);
    return TextAt(index);
}

int Playlist::FindFirstByte(int first, int end, const std::array<bool, 256>& bytes) const
{
    // Count() itself is allowed, as the start of an empty range.
    if (first < 0 || first > Count())
        ThrowOutOfBounds(first);
    if (end < first || end > Count())
        ThrowOutOfBounds(end);
    const auto stop = static_cast<std::size_t>(end);
    const std::size_t found = storage_.FindLead(static_cast<std::size_t>(first), stop, bytes);
    // `stop` lies outside the range searched, so it can't be mistaken for a hit.
    return found == stop ? -1 : static_cast<int>(found);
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
    text = Stored(text);
    Storing([&] { storage_.Replace(static_cast<std::size_t>(index), text); });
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
    // One more entry would take the count beyond what an int can hold.
    if (index == INT_MAX)
        ThrowUnableToInsert();
    detail::Storage::Staged staged = Storing([&] { return storage_.Stage(text); });
    if (Quiet()) {
        storage_.Insert(static_cast<std::size_t>(index), std::move(staged));
    } else {
        observer_->BeforeInsert(index);
        storage_.Insert(static_cast<std::size_t>(index), std::move(staged));
        observer_->AfterInsert(index);
    }
    return index;
}

void Playlist::Insert(int index, std::string_view text)
{
    const int count = Count();
    if (index == -1)
        index = count;
    if (index < 0 || index > count || count == INT_MAX)
        ThrowUnableToInsert();

    // Everything that can fail happens before the view hears of the insert.
    text = Stored(text);
    detail::Storage::Staged staged = Storing([&] { return storage_.Stage(text); });

    if (!Quiet())
        observer_->BeforeInsert(index);
    storage_.Insert(static_cast<std::size_t>(index), std::move(staged));
    const int previous = itemIndex_;
    // The selection follows its entry: with 2 selected, an insert at 2 makes it 3, an insert at 3
    // leaves it. An empty selection stays at -1, since index is at least 0 here.
    if (itemIndex_ >= index)
        ++itemIndex_;
    if (!Quiet())
        observer_->AfterInsert(index);
    NotifySelection(previous);
}

void Playlist::Delete(int index)
{
    // RemoveFile relies on this when nothing is selected and it passes -1.
    if (index < 0 || index >= Count())
        return;
    if (!Quiet())
        observer_->BeforeRemove(index);
    storage_.Erase(static_cast<std::size_t>(index));
    const int previous = itemIndex_;
    // With 4 selected, deleting 4 selects nothing, deleting 2 gives 3, and deleting 6 leaves 4.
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
    // The selection keeps its position, not its entry; MoveUp and MoveDown shift it themselves.
    storage_.Swap(static_cast<std::size_t>(index1), static_cast<std::size_t>(index2));
    if (!Quiet())
        observer_->RowsChanged(std::min(index1, index2), std::max(index1, index2));
}

void Playlist::Clear()
{
    if (!Quiet())
        observer_->BeforeReset();
    // Within a bulk change (a load) the storage keeps its memory for the
    // entries that follow: the change holds a Refill.
    storage_.Clear();
    const int previous = itemIndex_;
    // Reset before AfterReset, so an observer that asks then finds no index into entries that are
    // gone.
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
    // Out-of-range values deselect instead of throwing: with 3 entries, 2 is kept while 3 and -2
    // become -1.
    itemIndex_ = (value < -1 || value >= Count()) ? -1 : value;
    NotifySelection(previous);
}

std::size_t Playlist::OverheadBytes() const noexcept
{
    return storage_.OverheadBytes();
}

std::size_t Playlist::HeldBytes() const noexcept
{
    return storage_.HeldBytes();
}

void Playlist::TakeEntries(Playlist& loaded) noexcept
{
    if (!Quiet())
        observer_->BeforeReset();
    storage_.TakeFrom(loaded.storage_);
    loaded.itemIndex_ = -1;
    const int previous = itemIndex_;
    itemIndex_ = -1;
    if (!Quiet())
        observer_->AfterReset();
    NotifySelection(previous);
}

Playlist::BulkChange::BulkChange(Playlist& playlist)
    : playlist_(playlist), previousSelection_(playlist.itemIndex_), refill_(playlist.storage_)
{
    // Only the outermost scope announces; nested ones just raise the depth.
    if (playlist_.bulkDepth_++ == 0 && playlist_.observer_ != nullptr)
        playlist_.observer_->BeforeReset();
}

Playlist::BulkChange::~BulkChange()
{
    // The depth must reach 0 before the reports below, or NotifySelection would still find the
    // playlist quiet.
    if (--playlist_.bulkDepth_ != 0)
        return;
    if (playlist_.observer_ != nullptr) {
        playlist_.observer_->AfterReset();
        // Compares with the selection from when the scope opened, so changes in between that
        // cancel out go unreported.
        playlist_.NotifySelection(previousSelection_);
    }
}

void Playlist::SaveToFile(const std::string& fileName) const
{
    detail::WritePlaylistFile(*this, fileName, nullptr);
}

}  // namespace tovrane
