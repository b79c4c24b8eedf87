// The list view's model over the one Playlist. It holds no copy of the
// entries and nothing per row: every row is read from the Playlist, and
// the start of it decoded for display, only when the view asks for it (the
// rows on screen).
// The Playlist's change notifications become Qt's begin/end announcements;
// a bulk change (loading) becomes one model reset.
//
// Error contract: nothing here throws. A notification that does not fit
// the list as the model knows it (rows that do not exist, an end without
// its begin, a begin inside another) stops a debug build, and a build for
// the tests, with a message; a user's build drops it before anything is
// announced, so a view never hears of rows that do not exist.
#pragma once

#include <cstddef>

#include <QAbstractListModel>

#include "playlist/Playlist.h"
#include "playlist/PlaylistObserver.h"

namespace tovrane {

class PlaylistModel : public QAbstractListModel, private PlaylistObserver {
    Q_OBJECT
public:
    // A row is built from at most this many bytes of its entry, however
    // long the entry. The row and its font grow together with the window's
    // scale, so a row holds about the same number of characters at every
    // scale: some 220 of the narrowest glyphs across 433 pixels, at most
    // four bytes each, under 900 bytes. Four times that leaves room for a
    // narrower fallback face and still lays out in about a millisecond,
    // where a whole entry of a megabyte takes seconds and its memory.
    static constexpr std::size_t kRowBytes = 4096;

    // Attaches itself as the Playlist's observer until destroyed; the
    // Playlist must outlive the model.
    explicit PlaylistModel(Playlist& playlist, QObject* parent = nullptr);
    ~PlaylistModel() override;

    // Views ask for an index of every row when they lay out; this one
    // answers without the base class's round of virtual checks.
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the start of the entry (kRowBytes at most) as
    // EntryToDisplay shows it; AccessibleTextRole: the same start as
    // EntryToAccessibleText gives it to a screen reader.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Rows can be selected, never edited, dragged or dropped on.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Finds the same rows as QAbstractItemModel::match. A typed letter in the
    // list searches every row when nothing matches; for a printable ASCII
    // prefix the rows are compared as bytes, without decoding each one.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;

    // Type-ahead: the first row from `from` on, wrapping round, whose shown
    // text starts with the last character of `key`, compared without case
    // as QString::startsWith(key, Qt::CaseInsensitive) compares (Unicode's
    // simple case folding: a typed k finds the Kelvin sign, an E acute finds
    // an e acute, a sharp s never finds "ss"); -1 when no row does. A row
    // that begins with a byte below 0x80 is judged from the Playlist's index
    // alone, any other by its first character: no row's text is built.
    int FindStartingWith(int from, const QString& key) const;

signals:
    // The Playlist's ItemIndex changed (current is -1 for none), by a
    // command or by the user; the window mirrors it in the view.
    void ItemIndexChanged(int current);

private:
    void BeforeInsert(int index) noexcept override;
    void AfterInsert(int index) noexcept override;
    void BeforeRemove(int index) noexcept override;
    void AfterRemove(int index) noexcept override;
    void RowsChanged(int first, int last) noexcept override;
    void BeforeReset() noexcept override;
    void AfterReset() noexcept override;
    void SelectionChanged(int previous, int current) noexcept override;

    // `fits`, after stopping the program at a call that does not fit where
    // this build checks calls.
    bool Fits(bool fits, const char* call, int first, int last) const noexcept;
    bool IsRow(const QModelIndex& index) const;
    bool StartsWith(int row, const QByteArray& prefix, const QString& text, Qt::CaseSensitivity cs) const;

    enum class Pending { None, Insert, Remove, Reset };

    Playlist& playlist_;
    // Which begin* call is waiting for its end*, so that an After* whose
    // Before* was dropped (or never came) announces nothing.
    Pending pending_ = Pending::None;
};

}  // namespace tovrane
