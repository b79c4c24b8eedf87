// Playlist: the ordered entries of the document and the selection ItemIndex.
//
// Error contract: an operation that cannot do its work throws tovrane::Failure
// with the message the user sees, and changes nothing:
//   - "List index out of bounds (N)" for reading or writing Strings, or
//     Exchange, at an index outside 0 .. Count()-1 (N is the index);
//   - "Unable to insert a line" when Add, Insert or writing Strings cannot
//     store the text (longer than kLongestEntry, storage exhausted or its
//     budget spent: detail/store/StorageBudget.h), or for an Insert position
//     other than -1 and 0..Count().
// Delete, Clear and SetItemIndex never fail. SaveToFile's failures are those
// of playlist/PlaylistFile.h.
//
// Texts are byte strings, stored exactly as given up to their first NUL byte.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "playlist/PlaylistObserver.h"
#include "playlist/detail/store/Storage.h"

namespace tovrane {

namespace detail {
class LoadAccess;
}

// The longest text an entry may have, in bytes (those after a NUL count
// too): Add, Insert and writing Strings refuse a longer one, and a load
// fails at a longer line. Every entry the Playlist holds can thus be saved
// and loaded back. No path comes near it, and the edit field stays quick
// with a text this long.
inline constexpr std::size_t kLongestEntry = 64 * 1024;

class Playlist {
public:
    Playlist() = default;
    Playlist(const Playlist&) = delete;
    Playlist& operator=(const Playlist&) = delete;

    int Count() const noexcept;
    std::string Strings(int index) const;
    void SetStrings(int index, std::string_view text);
    int Add(std::string_view text);
    void Insert(int index, std::string_view text);
    void Delete(int index);
    void Exchange(int index1, int index2);
    void Clear();
    int ItemIndex() const noexcept { return itemIndex_; }
    void SetItemIndex(int value);
    // The save's steps are in SaveFile.cpp (detail/files/WritePlaylistFile.h).
    void SaveToFile(const std::string& fileName) const;

    // Read an entry without copying it. The view stays valid until the next
    // change to the Playlist. Throws like Strings.
    std::string_view View(int index) const;

    // The first entry from `first` up to `end` whose first byte is flagged in
    // `bytes` (an empty entry has none), or -1. Reads no entry's text, so a
    // search over the starts of a long list stays quick. Throws like Strings
    // unless 0 <= first <= end <= Count().
    int FindFirstByte(int first, int end, const std::array<bool, 256>& bytes) const;

    // At most one observer; nullptr detaches. The observer must outlive its
    // attachment.
    void SetObserver(PlaylistObserver* observer) noexcept { observer_ = observer; }

    // While a BulkChange is alive, individual notifications are held back and
    // the whole change is announced as a single reset (BeforeReset when the
    // scope opens, AfterReset when it closes, also on unwinding). A Clear
    // within it keeps the storage for the entries that follow; when the
    // outermost scope closes, what they left unused is given back.
    class BulkChange {
    public:
        explicit BulkChange(Playlist& playlist);
        ~BulkChange();
        BulkChange(const BulkChange&) = delete;
        BulkChange& operator=(const BulkChange&) = delete;

    private:
        Playlist& playlist_;
        int previousSelection_;
        detail::Storage::Refill refill_;  // gives back, when it goes, what the new entries did not take
    };

    // Bytes held beyond the entries' own text (index, pool slack, garbage);
    // for the benchmarks.
    std::size_t OverheadBytes() const noexcept;

    // Every byte the storage holds, the entries' text and its books alike:
    // what counts against the storage budget.
    std::size_t HeldBytes() const noexcept;

    // Takes every entry of `loaded` in place of its own, as Clear and then an
    // Add of each would, with none selected, but announced as one reset and
    // without copying a byte; `loaded` is left empty. For a load that read
    // into a Playlist of its own, on another thread.
    void TakeEntries(Playlist& loaded) noexcept;

private:
    friend class detail::LoadAccess;  // appends lines the loader has already measured and cut

    // Add for a text that holds no NUL and is at most kLongestEntry long.
    // A load runs it for every entry; the common case (room in the index
    // and in the pool's chunk being filled, nobody to tell) is kept here,
    // where the loader's loop can take it in.
    int Append(std::string_view text)
    {
        const std::size_t index = storage_.Size();
        if (Quiet() && index < INT_MAX && storage_.AppendInPlace(text))
            return static_cast<int>(index);
        return AppendSlowly(text);
    }
    int AppendSlowly(std::string_view text);
    std::string_view TextAt(int index) const noexcept { return storage_.Text(static_cast<std::size_t>(index)); }
    void NotifySelection(int previous);
    bool Quiet() const noexcept { return observer_ == nullptr || bulkDepth_ > 0; }

    detail::Storage storage_;  // the entries, in playlist order
    int itemIndex_ = -1;
    PlaylistObserver* observer_ = nullptr;
    int bulkDepth_ = 0;
};

}  // namespace tovrane
