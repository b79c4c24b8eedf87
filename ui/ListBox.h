// ListBox1's view: a single-selection list over the PlaylistModel whose
// selection is the Playlist's ItemIndex.
//
// Geometry is FixedRowListView's: every row 13 pixels (scaled with the
// window), as wide as the list, nothing kept per row. Keys move as in the
// classic list box.
//
// Selection: the Playlist owns it; the view mirrors it. Only a selection
// the user makes here (a left click, the arrow keys, Home, End, Page Up,
// Page Down, a typed letter) writes ItemIndex and announces Click. Qt's own
// selection moves on row removals and resets are not user input, so they
// are detected from the input events, never from selection signals, and are
// undone by mirroring ItemIndex again.
//
// The context menu opens on the right button's release over the list, at
// the pointer, and the right button never changes the selection; no key
// opens it.
//
// Error contract: nothing here throws; the one write to the Playlist runs
// inside the shell's Guard.
#pragma once

#include "ui/FixedRowListView.h"

#include "playlist/Playlist.h"

class QMenu;

namespace tovrane {

class PlaylistModel;

class ListBox : public FixedRowListView {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);

    void Bind(Playlist& playlist, PlaylistModel* model);
    void SetRowHeight(int pixels);
    int RowHeight() const;
    void SetPopupMenu(QMenu* menu) { popup_ = menu; }
    QMenu* PopupMenu() const { return popup_; }

    // The first row shown at the top.
    int TopRow() const;

    void keyboardSearch(const QString& search) override;

signals:
    // The user selected an entry; ItemIndex already holds it.
    void Click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    template <class Input>
    void UserInput(bool clickEvenIfUnchanged, Input&& input);
    int ViewRow() const;
    void Mirror(bool scroll);
    int RowCount() const;
    int FullRows() const;  // rows that fit entirely

    Playlist* playlist_ = nullptr;
    PlaylistModel* model_ = nullptr;
    QMenu* popup_ = nullptr;
    class RowDelegate* delegate_ = nullptr;
    int userDepth_ = 0;
};

}  // namespace tovrane
