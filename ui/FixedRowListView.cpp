/*
 * Converts between rows and viewport pixels by arithmetic on the scroll bar's value, which is the
 * top row, and rowPixels_. MeasureRow sets the height, updateGeometries derives the scroll range
 * from it, and painting, hit testing, scrolling and selection use both. The height must therefore
 * be measured before the range is set, and the range must be right before a caller scrolls.
 */
#include "ui/FixedRowListView.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

namespace tovrane {

// QListView's own layout is never run: every override below that would reach
// it calls QAbstractItemView directly instead.

FixedRowListView::FixedRowListView(QWidget* parent) : QListView(parent), rowPixels_(fontMetrics().height())
{
    // Until MeasureRow has a row to ask, rowPixels_ holds the font's height, since WholeRows and
    // RowAtY divide by it.
    setViewMode(ListMode);
    setFlow(TopToBottom);
    setWrapping(false);
    setUniformItemSizes(true);
    setVerticalScrollMode(ScrollPerItem);
}

int FixedRowListView::Rows() const
{
    return model() == nullptr ? 0 : model()->rowCount(rootIndex());
}

int FixedRowListView::TopRow() const
{
    return verticalScrollBar()->value();
}

int FixedRowListView::WholeRows() const
{
    // With 13-pixel rows a 100-pixel viewport holds 7 whole rows; the 9 pixels left show part of
    // an eighth, which is not counted.
    return qMax(1, viewport()->height() / rowPixels_);
}

int FixedRowListView::RowAtY(int y) const
{
    // Rounds down for negative y as well, where C++ division rounds towards zero: with 13-pixel
    // rows, y = -1 gives (-1 - 12) / 13 = -1, the row above the top one, not 0.
    const int rowsDown = y >= 0 ? y / rowPixels_ : (y - rowPixels_ + 1) / rowPixels_;
    return TopRow() + rowsDown;
}

QModelIndex FixedRowListView::Row(int row) const
{
    // Needs a model. Callers test for one directly, or through Rows, which is 0 without one.
    return model()->index(row, modelColumn(), rootIndex());
}

bool FixedRowListView::IsRow(const QModelIndex& index) const
{
    // Callers use index.row() in pixel arithmetic, which means nothing for an index of another
    // model, column or parent.
    return index.isValid() && index.model() == model() && index.column() == modelColumn() &&
           index.parent() == rootIndex();
}

void FixedRowListView::MeasureRow()
{
    if (Rows() == 0)
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex first = Row(0);
    // A hint of zero or less is dropped, because the height is a divisor; the previous height then
    // stays.
    const int height = itemDelegateForIndex(first)->sizeHint(option, first).height();
    if (height > 0)
        rowPixels_ = height;
}

void FixedRowListView::AfterRowCountChange()
{
    // The range comes first: a smaller maximum can pull the scroll bar's value down, and with it
    // the top row that the repaint uses.
    updateGeometries();
    viewport()->update();
}

QRect FixedRowListView::visualRect(const QModelIndex& index) const
{
    if (!IsRow(index))
        return {};
    // The rectangle may lie outside the viewport: with top row 5 and 13-pixel rows, row 3 starts
    // at y = -26.
    return QRect(0, (index.row() - TopRow()) * rowPixels_, viewport()->width(), rowPixels_);
}

QModelIndex FixedRowListView::indexAt(const QPoint& point) const
{
    if (model() == nullptr || point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    const int row = RowAtY(point.y());
    return row < Rows() ? Row(row) : QModelIndex();
}

void FixedRowListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!IsRow(index))
        return;
    const int row = index.row();
    const int whole = WholeRows();
    int top = TopRow();
    // With top 10 and 7 whole rows, rows 10 to 16 count as visible. EnsureVisible for row 20 gives
    // top 20 - 7 + 1 = 14, and PositionAtCenter gives 20 - 3 = 17. A row only partly visible at
    // the bottom is scrolled fully into view.
    switch (hint) {
    case EnsureVisible:
        if (row < top)
            top = row;
        else if (row >= top + whole)
            top = row - whole + 1;
        break;
    case PositionAtTop:
        top = row;
        break;
    case PositionAtBottom:
        top = row - whole + 1;
        break;
    case PositionAtCenter:
        top = row - whole / 2;
        break;
    }
    verticalScrollBar()->setValue(top);  // the scroll bar keeps it in range
}

void FixedRowListView::doItemsLayout()
{
    // Measured first, because the base call runs updateGeometries, which needs the new height.
    MeasureRow();
    QAbstractItemView::doItemsLayout();
    viewport()->update();
}

void FixedRowListView::reset()
{
    QListView::reset();
    // Whoever hears of the reset next may scroll; the range must be right.
    MeasureRow();
    updateGeometries();
}

void FixedRowListView::setModel(QAbstractItemModel* model)
{
    // Without this, a replaced model could still trigger updates, and setting the same model twice
    // would double them.
    disconnect(rowsRemoved_);
    QListView::setModel(model);
    // Connected here, ahead of the handler ListBox::Bind adds after setModel. Qt calls slots in
    // the order of connection, so the range is right before that handler runs.
    if (model != nullptr)
        rowsRemoved_ = connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent) {
            if (parent == rootIndex())
                AfterRowCountChange();
        });
}

void FixedRowListView::scrollContentsBy(int dx, int dy)
{
    // The scroll bar counts rows.
    QAbstractItemView::scrollContentsBy(dx, dy * rowPixels_);
}

void FixedRowListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void FixedRowListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent == rootIndex())
        AfterRowCountChange();
}

void FixedRowListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    // The model still counts the rows at this point, so the range is left to the rowsRemoved
    // connection made in setModel.
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

void FixedRowListView::resizeEvent(QResizeEvent* event)
{
    // The base handler calls updateGeometries, so the page step and range follow the new height.
    QAbstractItemView::resizeEvent(event);
}

void FixedRowListView::paintEvent(QPaintEvent* event)
{
    if (model() == nullptr)
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const bool enabled = state & QStyle::State_Enabled;
    const bool active = isActiveWindow();
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QItemSelectionModel* selection = selectionModel();

    const QRect area = event->rect();
    // Only rows touching the exposed area are painted: with top 10 and 13-pixel rows, y from 20 to
    // 45 gives rows 11 to 13. An empty model makes last -1 and the loop does not run.
    const int first = qMax(0, RowAtY(area.top()));
    const int last = qMin(Rows() - 1, RowAtY(area.bottom()));
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = Row(row);
        option.rect = visualRect(index);
        // One option serves all rows, so each row starts from the saved state; otherwise a
        // selected row would pass its flags on to the next.
        option.state = state;
        if (selection != nullptr && selection->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (focus && index == current)
            option.state |= QStyle::State_HasFocus;
        QPalette::ColorGroup group = active ? QPalette::Normal : QPalette::Inactive;
        if (!enabled || !(model()->flags(index) & Qt::ItemIsEnabled)) {
            option.state &= ~QStyle::State_Enabled;
            group = QPalette::Disabled;
        }
        option.palette.setCurrentColorGroup(group);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

int FixedRowListView::horizontalOffset() const
{
    return 0;
}

int FixedRowListView::verticalOffset() const
{
    return TopRow() * rowPixels_;
}

QModelIndex FixedRowListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = Rows();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!IsRow(current))
        return Row(0);  // as QListView: any move starts at the first row
    // A page keeps one row of overlap, 6 of 7 whole rows, but moves at least one row when only one
    // fits.
    const int page = qMax(1, WholeRows() - 1);
    int row = current.row();
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= page;
        break;
    case MovePageDown:
        row += page;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    // Moves past either end stop at the first or last row.
    return Row(qBound(0, row, rows - 1));
}

void FixedRowListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    if (selectionModel() == nullptr)
        return;
    // A rectangle dragged upwards or to the left can have negative size; normalizing puts its top
    // above its bottom.
    const QRect area = rect.normalized();
    const int first = qMax(0, RowAtY(area.top()));
    const int last = qMin(Rows() - 1, RowAtY(area.bottom()));
    if (first > last || area.right() < 0 || area.left() >= viewport()->width()) {
        // The command still runs with nothing to select, so that ClearAndSelect over empty space
        // clears the selection.
        selectionModel()->select(QItemSelection(), command);
        return;
    }
    selectionModel()->select(QItemSelection(Row(first), Row(last)), command);
}

QRegion FixedRowListView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const int top = TopRow();
    const int bottom = top + WholeRows();  // the partly visible row below too
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex() || range.left() > modelColumn() || range.right() < modelColumn())
            continue;
        // Clipping keeps the region to the screen: rows 0 to 999 selected, with top 10 and 7 whole
        // rows, become rows 10 to 17, a single rectangle 8 rows high.
        const int first = qMax(range.top(), top);
        const int last = qMin(range.bottom(), bottom);
        if (first <= last)
            region += QRect(0, (first - top) * rowPixels_, viewport()->width(), (last - first + 1) * rowPixels_);
    }
    return region;
}

void FixedRowListView::updateGeometries()
{
    const int whole = WholeRows();
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(whole);
    // The largest value is the top row that puts the last row at the bottom: 100 rows with 7 whole
    // ones give 93. When all rows fit, the range is 0 to 0.
    bar->setRange(0, qMax(0, Rows() - whole));
    horizontalScrollBar()->setRange(0, 0);
    // Last, because the base call places open editors by visualRect, which depends on the scroll
    // bar's value.
    QAbstractItemView::updateGeometries();
}

bool FixedRowListView::isIndexHidden(const QModelIndex&) const
{
    return false;
}

QSize FixedRowListView::viewportSizeHint() const
{
    return QAbstractItemView::viewportSizeHint();
}

void FixedRowListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
#if QT_CONFIG(accessibility)
    // The current index may be invalid, as after a clear; there is no row to announce then.
    if (QAccessible::isActive() && IsRow(current) && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
#endif
    QAbstractItemView::currentChanged(current, previous);
}

void FixedRowListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive()) {
        // Only the top row of the first range is announced. Moving a single selection from row 4
        // to row 9 sends SelectionAdd for 9, then SelectionRemove for 4.
        if (!selected.isEmpty() && IsRow(selected.first().topLeft())) {
            QAccessibleEvent event(this, QAccessible::SelectionAdd);
            event.setChild(selected.first().top());
            QAccessible::updateAccessibility(&event);
        }
        if (!deselected.isEmpty() && IsRow(deselected.first().topLeft())) {
            QAccessibleEvent event(this, QAccessible::SelectionRemove);
            event.setChild(deselected.first().top());
            QAccessible::updateAccessibility(&event);
        }
    }
#endif
    // The base call repaints what visualRegionForSelection returns for both selections.
    QAbstractItemView::selectionChanged(selected, deselected);
}

}  // namespace tovrane
