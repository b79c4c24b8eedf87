#include "ui/ListBox.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include "ui/PlaylistModel.h"
#include "ui/Shell.h"

namespace tovrane {

// Every row is the same fixed height and asks for no width: the view then
// makes each row as wide as the viewport, so long entries are cut at the
// right edge and there is nothing to scroll sideways.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int height = 13;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(1, height); }
};

ListBox::ListBox(QWidget* parent) : QListView(parent)
{
    delegate_ = new RowDelegate(this);
    setItemDelegate(delegate_);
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
    setAutoScroll(true);
}

void ListBox::Bind(Playlist& playlist, PlaylistModel* model)
{
    playlist_ = &playlist;
    model_ = model;
    setModel(model);
    connect(model, &PlaylistModel::ItemIndexChanged, this, [this](int) { Mirror(true); });
    // Qt moves its current row on removals and clears it on resets; the
    // Playlist's rule for the selection is the one that holds.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { Mirror(false); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { Mirror(false); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { Mirror(false); });
    Mirror(false);
}

void ListBox::SetRowHeight(int pixels)
{
    delegate_->height = pixels;
    scheduleDelayedItemsLayout();
}

int ListBox::RowHeight() const
{
    return delegate_->height;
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
        if (selectionModel()->hasSelection() || currentIndex().isValid())
            selectionModel()->clear();
        return;
    }
    const QModelIndex index = model_->index(row);
    if (ViewRow() != row || currentIndex() != index)
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    if (scroll)
        scrollTo(index);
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
    UserInput(onEntry, [&] { QListView::mousePressEvent(event); });
}

void ListBox::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        event->accept();
        return;
    }
    UserInput(false, [&] { QListView::mouseMoveEvent(event); });
}

void ListBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        const QPoint inView = mapFromGlobal(event->globalPosition().toPoint());
        if (popup_ != nullptr && rect().contains(inView))
            popup_->popup(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    UserInput(false, [&] { QListView::mouseReleaseEvent(event); });
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    UserInput(false, [&] { QListView::mouseDoubleClickEvent(event); });
}

void ListBox::keyPressEvent(QKeyEvent* event)
{
    UserInput(false, [&] { QListView::keyPressEvent(event); });
}

void ListBox::keyboardSearch(const QString& search)
{
    UserInput(false, [&] { QListView::keyboardSearch(search); });
}

void ListBox::contextMenuEvent(QContextMenuEvent* event)
{
    // Neither the context-menu key nor the platform's press-time request
    // opens the menu; the release handler above does.
    event->accept();
}

}  // namespace tovrane
