// How a view learns of changes to a Playlist.
//
// Every change that alters what a view shows is announced twice: once before
// the Playlist changes (so a Qt model can call begin*Rows while the old state
// is still readable) and once after. Row-text changes and selection changes
// are announced after the fact only. Announcements never throw: an observer
// must not let an exception escape, because the Playlist is mid-change.
//
// Bulk changes (loading a file) are announced as one reset, never a
// notification per entry; see Playlist::BulkChange.
#pragma once

namespace tovrane {

class PlaylistObserver {
public:
    virtual ~PlaylistObserver() = default;

    // One entry is about to appear at / has appeared at `index`.
    virtual void BeforeInsert(int index) = 0;
    virtual void AfterInsert(int index) = 0;

    // The entry at `index` is about to be / has been removed.
    virtual void BeforeRemove(int index) = 0;
    virtual void AfterRemove(int index) = 0;

    // The texts of entries first..last (inclusive) have changed; their
    // positions have not. Exchange announces both rows in one call.
    virtual void RowsChanged(int first, int last) = 0;

    // Everything may change (Clear, or a bulk change such as a load).
    virtual void BeforeReset() = 0;
    virtual void AfterReset() = 0;

    // ItemIndex went from `previous` to `current` (each -1 for none). Sent
    // only when the value really changes, and also when it changes as a
    // side effect of an insert or removal.
    virtual void SelectionChanged(int previous, int current) = 0;
};

}  // namespace tovrane
