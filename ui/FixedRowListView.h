// A QListView for one column of rows that all have the same height, whose
// work on every change is bounded by the rows on screen, never by the rows
// in the model.
//
// QListView lays out every row again after each insert, removal or data
// change, even with uniform item sizes (tens of milliseconds for a million
// rows). Here a row's place is simply row × height, so nothing is laid out:
// the scroll bar counts rows (one step per row), painting asks the delegate
// for the rows in the exposed area only, and a change updates the scroll
// range and repaints. The row height is the delegate's size hint for the
// first row, measured again on every items layout (scheduleDelayedItemsLayout).
//
// Kept from QListView: single column, ListMode, top-to-bottom flow, no
// wrapping; rows are as wide as the viewport, so long texts are cut at the
// right edge. Not supported: IconMode, hidden rows, pixel scrolling, grid and
// spacing, drag and drop.
//
// Error contract: nothing here throws.
#pragma once

#include <QListView>

namespace tovrane {

class FixedRowListView : public QListView {
    Q_OBJECT
public:
    explicit FixedRowListView(QWidget* parent = nullptr);

    // The height every row has, in pixels.
    int RowPixels() const { return rowPixels_; }

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;
    void reset() override;
    void setModel(QAbstractItemModel* model) override;

protected:
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    bool isIndexHidden(const QModelIndex& index) const override;
    QSize viewportSizeHint() const override;
    // Screen readers hear the row as the child; QListView would look it up
    // in the layout this view does not keep.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    int Rows() const;
    int TopRow() const;
    // Rows that fit the viewport whole (at least one).
    int WholeRows() const;
    // The row under viewport y, which may lie outside the model.
    int RowAtY(int y) const;
    QModelIndex Row(int row) const;
    bool IsRow(const QModelIndex& index) const;
    void MeasureRow();
    void AfterRowCountChange();

    int rowPixels_;
    QMetaObject::Connection rowsRemoved_;
};

}  // namespace tovrane
