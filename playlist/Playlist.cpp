#include "playlist/Playlist.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

#include "playlist/Failure.h"

namespace tovrane {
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

}  // namespace

int Playlist::Count() const noexcept
{
    return static_cast<int>(spans_.size());
}

std::string_view Playlist::TextAt(int index) const noexcept
{
    const Span span = spans_[static_cast<std::size_t>(index)];
    return {pool_.data() + span.offset, span.length};
}

std::string_view Playlist::View(int index) const
{
    if (index < 0 || index >= Count())
        ThrowOutOfBounds(index);
    return TextAt(index);
}

std::string Playlist::Strings(int index) const
{
    return std::string(View(index));
}

Playlist::Span Playlist::Store(std::string_view text)
{
    text = UpToNul(text);
    if (text.size() > UINT32_MAX)
        ThrowUnableToInsert();
    try {
        const std::uint64_t offset = pool_.size();
        const std::less<const char*> before;
        if (!text.empty() && !before(text.data(), pool_.data()) && before(text.data(), pool_.data() + pool_.size())) {
            // The text is an entry of this Playlist: growing the pool would
            // move it before it is copied.
            const std::size_t from = static_cast<std::size_t>(text.data() - pool_.data());
            pool_.resize(pool_.size() + text.size());
            std::memmove(pool_.data() + offset, pool_.data() + from, text.size());
        } else {
            pool_.insert(pool_.end(), text.begin(), text.end());
        }
        return Span{offset, static_cast<std::uint32_t>(text.size())};
    } catch (const std::bad_alloc&) {
        ThrowUnableToInsert();
    } catch (const std::length_error&) {
        ThrowUnableToInsert();
    }
}

void Playlist::CompactIfWasteful()
{
    // Rewritten and removed entries leave their old bytes behind; reclaim
    // them once they outweigh the live text, so the pool stays within twice
    // the text without paying a copy on every edit.
    constexpr std::size_t kMinGarbage = 1 << 20;
    if (garbage_ < kMinGarbage || garbage_ * 2 < pool_.size())
        return;
    try {
        std::vector<char> compact;
        compact.reserve(pool_.size() - garbage_);
        for (Span& span : spans_) {
            const std::uint64_t offset = compact.size();
            compact.insert(compact.end(), pool_.begin() + static_cast<std::ptrdiff_t>(span.offset),
                           pool_.begin() + static_cast<std::ptrdiff_t>(span.offset + span.length));
            span.offset = offset;
        }
        pool_.swap(compact);
        garbage_ = 0;
    } catch (const std::bad_alloc&) {
        // Compaction is an optimisation; without memory for it we keep the
        // pool as it is, and every span still points at valid bytes.
    }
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
    const Span fresh = Store(text);
    Span& slot = spans_[static_cast<std::size_t>(index)];
    garbage_ += slot.length;
    slot = fresh;
    if (!Quiet())
        observer_->RowsChanged(index, index);
    CompactIfWasteful();
}

int Playlist::Add(std::string_view text)
{
    const int index = Count();
    Insert(index, text);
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
    const std::size_t poolBefore = pool_.size();
    const Span span = Store(text);
    if (spans_.size() == spans_.capacity()) {
        try {
            spans_.reserve(spans_.size() + spans_.size() / 2 + 16);
        } catch (const std::exception&) {
            pool_.resize(poolBefore);
            ThrowUnableToInsert();
        }
    }

    if (!Quiet())
        observer_->BeforeInsert(index);
    spans_.insert(spans_.begin() + index, span);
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
    garbage_ += spans_[static_cast<std::size_t>(index)].length;
    spans_.erase(spans_.begin() + index);
    const int previous = itemIndex_;
    if (itemIndex_ == index)
        itemIndex_ = -1;
    else if (itemIndex_ > index)
        --itemIndex_;
    if (!Quiet())
        observer_->AfterRemove(index);
    NotifySelection(previous);
    CompactIfWasteful();
}

void Playlist::Exchange(int index1, int index2)
{
    const int count = Count();
    if (index1 < 0 || index1 >= count)
        ThrowOutOfBounds(index1);
    if (index2 < 0 || index2 >= count)
        ThrowOutOfBounds(index2);
    std::swap(spans_[static_cast<std::size_t>(index1)], spans_[static_cast<std::size_t>(index2)]);
    if (!Quiet())
        observer_->RowsChanged(std::min(index1, index2), std::max(index1, index2));
}

void Playlist::Clear()
{
    if (!Quiet())
        observer_->BeforeReset();
    std::vector<char>().swap(pool_);
    std::vector<Span>().swap(spans_);
    garbage_ = 0;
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

std::size_t Playlist::OverheadBytes() const noexcept
{
    const std::size_t live = pool_.size() - garbage_;
    return spans_.capacity() * sizeof(Span) + (pool_.capacity() - live);
}

Playlist::BulkChange::BulkChange(Playlist& playlist)
    : playlist_(playlist), previousSelection_(playlist.itemIndex_)
{
    if (playlist_.bulkDepth_++ == 0 && playlist_.observer_ != nullptr)
        playlist_.observer_->BeforeReset();
}

Playlist::BulkChange::~BulkChange()
{
    if (--playlist_.bulkDepth_ == 0 && playlist_.observer_ != nullptr) {
        playlist_.observer_->AfterReset();
        playlist_.NotifySelection(previousSelection_);
    }
}

}  // namespace tovrane
