// ListBox1's view: a single-selection list over the PlaylistModel whose
// selection is the Playlist's ItemIndex.
//
// Geometry: every row is one fixed height and as wide as the list, so a
// row's place is arithmetic on its number. The view keeps nothing per row
// and never walks the rows: loading, inserting or removing costs the same
// for a million entries as for ten. Long entries are cut at the right edge;
// the list scrolls vertically only, one row at a time.
//
// Selection: the Playlist owns it; the view mirrors it. Every change of
// the view's selection that the program did not make itself is the user's:
// a left click, the arrow keys, Home, End, Page Up, Page Down, a typed
// letter, a screen reader selecting a row, and any other way in. It writes
// ItemIndex and announces Click once, so the view never shows a selection
// that ItemIndex does not hold. The program's own changes are the view
// mirroring ItemIndex and Qt's moves while the model changes (a row removed,
// a reset); they are undone by mirroring ItemIndex again. Input events are
// handled whole: a click or a key announces at most one Click when it is
// done, and a click on the selected entry announces it again.
// The user cannot leave the list without a selection once it has one: a
// selection that goes away without another taking its place (Qt clears
// before it selects) comes back once the event at hand is done.
//
// The context menu opens on the right button's release over the list (its
// scroll bar included), at the pointer, and the right button never changes
// the selection; no key opens it.
//
// Error contract: nothing here throws; the writes of ItemIndex run inside
// Guard (FailureDisplay.h).
#pragma once

#include <QListView>

#include "playlist/Playlist.h"

class QMenu;

namespace tovrane {

class PlaylistModel;

class ListBox : public QListView {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);

    void Bind(Playlist& playlist, PlaylistModel* model);
    void SetRowHeight(int pixels);
    int RowHeight() const { return rowHeight_; }
    void SetPopupMenu(QMenu* menu) { popup_ = menu; }
    QMenu* PopupMenu() const { return popup_; }

    // The first row shown at the top.
    int TopRow() const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;
    void keyboardSearch(const QString& search) override;

signals:
    // The user selected an entry; ItemIndex already holds it.
    void Click();

protected slots:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void updateGeometries() override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    QSize viewportSizeHint() const override;

private:
    template <class Input>
    void UserInput(bool clickEvenIfUnchanged, Input&& input);
    void ReleasedRightButton(const QPoint& global);
    int ViewRow() const;
    void Mirror(bool scroll);
    void SelectedElsewhere(const QItemSelection& selected);
    void MirrorLater();
    int RowCount() const;
    int RowAt(int y) const;    // the row at viewport height y, unclamped
    int FullRows() const;      // rows that fit entirely
    void PaintFrame();

    Playlist* playlist_ = nullptr;
    PlaylistModel* model_ = nullptr;
    QMenu* popup_ = nullptr;
    int rowHeight_ = 13;
    int userDepth_ = 0;
    int mirrorDepth_ = 0;
    bool modelChanging_ = false;
    bool mirrorQueued_ = false;
};

}  // namespace tovrane
