#include "ui/widgets/ListBox.h"

#include <algorithm>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "ui/base/FailureDisplay.h"
#include "ui/widgets/PlaylistModel.h"

namespace tovrane {

// QListView's own geometry keeps a position for every row and recomputes
// them all on each insert, removal, text change and load. Every geometry
// function is replaced here by arithmetic on the row number, and QListView's
// layout is never run: the overrides below that call QAbstractItemView
// directly each say which part of QListView they leave out. The base class
// still lends its settings, its accessibility and its name.

ListBox::ListBox(QWidget* parent) : QListView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setTabKeyNavigation(false);
    setDragEnabled(false);
    setAcceptDrops(false);
    // Qt then scrolls to the current row whenever it changes, which brings
    // an entry that a command selects into view.
    setAutoScroll(true);
    // The scroll bar is part of the list: its own menu must not open there.
    verticalScrollBar()->installEventFilter(this);
}

void ListBox::Bind(Playlist& playlist, PlaylistModel* model)
{
    playlist_ = &playlist;
    model_ = model;
    // While the model changes, Qt moves its selection itself (the view and
    // the selection model both react to the announcements). These run before
    // either of them, and the ones below, which end the change, after both.
    auto changing = [this] { modelChanging_ = true; };
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, changing);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, changing);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, changing);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, changing);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, changing);
    setModel(model);
    auto relayout = [this] {
        updateGeometries();
        viewport()->update();
    };
    connect(model, &QAbstractItemModel::rowsRemoved, this, relayout);
    connect(model, &QAbstractItemModel::modelReset, this, relayout);
    connect(model, &PlaylistModel::ItemIndexChanged, this, [this](int) { Mirror(false); });
    // Qt moves its current row on removals and clears it on resets, also
    // where ItemIndex stays as it was (a bulk change that keeps it); the
    // Playlist's rule for the selection is the one that holds.
    auto changed = [this] {
        modelChanging_ = false;
        Mirror(false);
    };
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::rowsMoved, this, changed);
    connect(model, &QAbstractItemModel::layoutChanged, this, changed);
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    Mirror(false);
}

void ListBox::SetRowHeight(int pixels)
{
    rowHeight_ = std::max(1, pixels);
    updateGeometries();
    viewport()->update();
}

int ListBox::RowCount() const
{
    return model() != nullptr ? model()->rowCount(rootIndex()) : 0;
}

int ListBox::TopRow() const
{
    return verticalScrollBar()->value();
}

int ListBox::FullRows() const
{
    return std::max(1, viewport()->height() / rowHeight_);
}

int ListBox::RowAt(int y) const
{
    const int offset = y >= 0 ? y / rowHeight_ : -1 - (-y - 1) / rowHeight_;
    return TopRow() + offset;
}

QRect ListBox::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return {};
    return QRect(0, (index.row() - TopRow()) * rowHeight_, viewport()->width(), rowHeight_);
}

void ListBox::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model())
        return;
    updateGeometries();  // the range may not know of rows added a moment ago
    const int row = index.row();
    const int rows = FullRows();
    int top = TopRow();
    switch (hint) {
    case PositionAtTop:
        top = row;
        break;
    case PositionAtBottom:
        top = row - rows + 1;
        break;
    case PositionAtCenter:
        top = row - rows / 2;
        break;
    case EnsureVisible:
        if (row < top)
            top = row;
        else if (row >= top + rows)
            top = row - rows + 1;
        break;
    }
    verticalScrollBar()->setValue(top);
}

QModelIndex ListBox::indexAt(const QPoint& point) const
{
    const int row = RowAt(point.y());
    if (point.x() < 0 || point.x() >= viewport()->width() || row < 0 || row >= RowCount())
        return {};
    return model()->index(row, modelColumn(), rootIndex());
}

// Skips QListView's layout, which computes and stores a position for every
// row (in batches on a timer); rows here sit at row x height.
void ListBox::doItemsLayout()
{
    QAbstractItemView::doItemsLayout();
}

void ListBox::updateGeometries()
{
    const int rows = FullRows();
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(rows);
    bar->setRange(0, std::max(0, RowCount() - rows));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

// Skips QListView's step that hands the change to its row layout first; a
// changed text moves no row here, so the base class's repaint of the changed
// rows on screen is all there is to do.
void ListBox::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void ListBox::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries();
    viewport()->update();
}

// Skips QListView's walk over its hidden rows and its reset of the layout,
// which schedules a layout of every row for each removal.
void ListBox::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

void ListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
    QAbstractItemView::currentChanged(current, previous);
}

void ListBox::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (QAccessible::isActive() && !selected.indexes().isEmpty()) {
        QAccessibleEvent event(this, QAccessible::SelectionAdd);
        event.setChild(selected.indexes().first().row());
        QAccessible::updateAccessibility(&event);
    }
    QAbstractItemView::selectionChanged(selected, deselected);
    // An input event here is judged whole when it is done (UserInput).
    if (mirrorDepth_ == 0 && !modelChanging_ && userDepth_ == 0)
        SelectedElsewhere(selected);
}

int ListBox::horizontalOffset() const
{
    return 0;
}

int ListBox::verticalOffset() const
{
    return TopRow() * rowHeight_;
}

// As the classic list box moves: Left and Right act as Up and Down, Page
// Down goes to the last row on screen and then a screen further. With no
// entry selected the first key selects: End the last entry, Page Down the
// entry a page below the first, every other key the first.
QModelIndex ListBox::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = RowCount();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    const int page = FullRows();
    const int top = TopRow();
    int target = row;
    if (row < 0) {
        target = cursorAction == MoveEnd ? count - 1 : cursorAction == MovePageDown ? page - 1 : 0;
        return model()->index(std::clamp(target, 0, count - 1), modelColumn(), rootIndex());
    }
    switch (cursorAction) {
    case MoveUp:
    case MoveLeft:
    case MovePrevious:
        target = row - 1;
        break;
    case MoveDown:
    case MoveRight:
    case MoveNext:
        target = row + 1;
        break;
    case MoveHome:
        target = 0;
        break;
    case MoveEnd:
        target = count - 1;
        break;
    case MovePageUp:
        target = row > top ? top : row - (page - 1);
        break;
    case MovePageDown:
        target = row < top + page - 1 ? top + page - 1 : row + (page - 1);
        break;
    }
    target = std::clamp(target, 0, count - 1);
    return model()->index(target, modelColumn(), rootIndex());
}

void ListBox::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    if (selectionModel() == nullptr)
        return;
    const QRect area = rect.normalized();
    const int count = RowCount();
    const int first = RowAt(area.top());
    const int last = RowAt(area.bottom());
    if (count == 0 || last < 0 || first >= count) {
        selectionModel()->select(QItemSelection(), command);
        return;
    }
    const QModelIndex from = model()->index(std::max(first, 0), modelColumn(), rootIndex());
    const QModelIndex to = model()->index(std::min(last, count - 1), modelColumn(), rootIndex());
    selectionModel()->select(QItemSelection(from, to), command);
}

QRegion ListBox::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const int top = TopRow();
    const int bottom = top + FullRows();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        const int first = std::max(range.top(), top);
        const int last = std::min(range.bottom(), bottom);
        if (first <= last)
            region += QRect(0, (first - top) * rowHeight_, viewport()->width(), (last - first + 1) * rowHeight_);
    }
    return region;
}

bool ListBox::isIndexHidden(const QModelIndex&) const
{
    return false;
}

// Skips QListView's contents size, which comes from the item size its layout
// caches (never filled here) or, for rows of differing sizes, from asking
// every row for its size hint.
QSize ListBox::viewportSizeHint() const
{
    return QAbstractItemView::viewportSizeHint();
}

void ListBox::paintEvent(QPaintEvent* event)
{
    if (model() == nullptr)
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const int first = std::max(RowAt(event->rect().top()), 0);
    const int last = std::min(RowAt(event->rect().bottom()), RowCount() - 1);
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        option.rect = visualRect(index);
        option.state = state;
        if (selectionModel() != nullptr && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        option.palette.setCurrentColorGroup((state & QStyle::State_Enabled) ? (state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive)
                                                                              : QPalette::Disabled);
        if (focus && index == current)
            option.state |= QStyle::State_HasFocus;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

// The list's own paint is its frame (the viewport paints the rows). The
// style strokes the frame in the list's pixels, and at a scale that puts the
// list's edge between two device pixels (1.25: a list at y 18 starts at
// 22.5) the stroke lands on the device row that is the list's clip, or the
// viewport's, and is lost. So the style draws it at one device pixel per
// pixel, and the picture is laid over the list scaled to the nearest device
// pixel: a line a pixel wide covers a device pixel's width at least, and
// its device pixels are those that neither the list's clip nor the
// viewport, rounded alike, take from it. At 1 and 2 the frame is the
// style's, pixel for pixel. There is no corner to paint: no horizontal
// scroll bar.
void ListBox::PaintFrame()
{
    QImage frame(size(), QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    {
        QPainter painter(&frame);
        drawFrame(&painter);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), frame);
}

bool ListBox::event(QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        PaintFrame();
        return true;
    }
    return QListView::event(event);
}

void ListBox::scrollContentsBy(int, int dy)
{
    viewport()->scroll(0, dy * rowHeight_);
}

// Skips QListView's choice of scroll bar by flow and wrapping, which can turn
// a vertical wheel into a horizontal scroll; this list scrolls vertically
// only, as the scroll area's own wheel handling does.
void ListBox::wheelEvent(QWheelEvent* event)
{
    QAbstractItemView::wheelEvent(event);
}

// Skips QListView's batch timer, which runs the next part of its row layout;
// there is no such layout here.
void ListBox::timerEvent(QTimerEvent* event)
{
    QAbstractItemView::timerEvent(event);
}

// Skips QListView's resize handling, which returns without updating the
// scroll bars while its layout is pending and otherwise may schedule a
// layout of every row; here the scroll range follows the new height at once.
void ListBox::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
}

int ListBox::ViewRow() const
{
    if (selectionModel() == nullptr)
        return -1;
    const QModelIndex current = currentIndex();
    if (current.isValid() && selectionModel()->isSelected(current))
        return current.row();
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void ListBox::Mirror(bool scroll)
{
    if (playlist_ == nullptr || model_ == nullptr || selectionModel() == nullptr)
        return;
    const int row = playlist_->ItemIndex();
    if (row < 0 || row >= model_->rowCount()) {
        if (selectionModel()->hasSelection() || currentIndex().isValid()) {
            ++mirrorDepth_;
            selectionModel()->clear();
            --mirrorDepth_;
        }
        return;
    }
    const QModelIndex index = model_->index(row);
    const QItemSelection shown = selectionModel()->selection();
    const bool onlyRow = shown.size() == 1 && shown.first().top() == row && shown.first().bottom() == row;
    if (!onlyRow || currentIndex() != index) {
        ++mirrorDepth_;
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        --mirrorDepth_;
    }
    if (scroll)
        scrollTo(index);
}

// A selection that came by no input event of the list's own (a screen
// reader's, for one). The row just selected is the user's choice; a
// selection merely taken away is put back, unless one follows at once.
void ListBox::SelectedElsewhere(const QItemSelection& selected)
{
    if (playlist_ == nullptr)
        return;
    int row = -1;
    for (const QItemSelectionRange& range : selected) {
        if (range.isValid() && range.parent() == rootIndex()) {
            row = range.top();
            break;
        }
    }
    if (row < 0) {
        MirrorLater();
        return;
    }
    if (row == playlist_->ItemIndex()) {
        Mirror(false);
        return;
    }
    Guard([&] { playlist_->SetItemIndex(row); });
    Mirror(true);
    emit Click();
}

void ListBox::MirrorLater()
{
    if (mirrorQueued_)
        return;
    mirrorQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            mirrorQueued_ = false;
            Mirror(false);
        },
        Qt::QueuedConnection);
}

template <class Input>
void ListBox::UserInput(bool clickEvenIfUnchanged, Input&& input)
{
    ++userDepth_;
    input();
    --userDepth_;
    if (userDepth_ > 0 || playlist_ == nullptr)
        return;
    const int row = ViewRow();
    if (row >= 0 && (row != playlist_->ItemIndex() || clickEvenIfUnchanged)) {
        Guard([&] { playlist_->SetItemIndex(row); });
        emit Click();
    } else {
        Mirror(false);
    }
}

void ListBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();  // the right button selects nothing; the menu waits for its release
        return;
    }
    const bool onEntry = indexAt(event->position().toPoint()).isValid();
    UserInput(onEntry, [&] { QAbstractItemView::mousePressEvent(event); });
}

void ListBox::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        event->accept();
        return;
    }
    UserInput(false, [&] { QAbstractItemView::mouseMoveEvent(event); });
}

void ListBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        ReleasedRightButton(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    UserInput(false, [&] { QAbstractItemView::mouseReleaseEvent(event); });
}

void ListBox::ReleasedRightButton(const QPoint& global)
{
    if (popup_ != nullptr && rect().contains(mapFromGlobal(global)))
        popup_->popup(global);
}

bool ListBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == verticalScrollBar()) {
        if (event->type() == QEvent::ContextMenu) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton) {
                ReleasedRightButton(mouse->globalPosition().toPoint());
                return true;
            }
        }
    }
    return QListView::eventFilter(watched, event);
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    UserInput(false, [&] { QAbstractItemView::mouseDoubleClickEvent(event); });
}

// Qt makes the first row current (unselected) when the focus arrives with
// none, so the first Home or Page Up would find itself there already and
// select nothing. The view goes back to mirroring ItemIndex: with no entry
// selected there is no current row, and the first key selects.
void ListBox::focusInEvent(QFocusEvent* event)
{
    QAbstractItemView::focusInEvent(event);
    Mirror(false);
}

void ListBox::keyPressEvent(QKeyEvent* event)
{
    UserInput(false, [&] { QAbstractItemView::keyPressEvent(event); });
}

// A typed letter selects the next entry that begins with it, wrapping
// round, as the classic list box does: each key is a search of its own,
// not a prefix built up from the keys before it. The model compares the
// key with the entries' first bytes, for any key, without decoding a row.
void ListBox::keyboardSearch(const QString& search)
{
    UserInput(false, [&] {
        const int count = RowCount();
        if (search.isEmpty() || count == 0 || model_ == nullptr)
            return;
        const QModelIndex current = currentIndex();
        const int from = current.isValid() ? (current.row() + 1) % count : 0;
        const int row = model_->FindStartingWith(from, search);
        if (row < 0)
            return;
        const QModelIndex found = model()->index(row, modelColumn(), rootIndex());
        selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect);
        scrollTo(found);
    });
}

void ListBox::contextMenuEvent(QContextMenuEvent* event)
{
    // Neither the context-menu key nor the platform's press-time request
    // opens the menu; the release handler above does.
    event->accept();
}

}  // namespace tovrane
