#include "ui/ListBox.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QScrollBar>

#include "ui/PlaylistModel.h"
#include "ui/Shell.h"

namespace tovrane {

// Every row is the same height; FixedRowListView measures it from here.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int height = 13;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(1, height); }
};

ListBox::ListBox(QWidget* parent) : FixedRowListView(parent)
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
    delegate_->height = std::max(1, pixels);
    scheduleDelayedItemsLayout();
}

int ListBox::RowHeight() const
{
    return delegate_->height;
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
    return std::max(1, viewport()->height() / RowPixels());
}

// As the classic list box moves: Left and Right act as Up and Down, Page
// Down goes to the last row on screen and then a screen further.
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
        const QPoint inView = mapFromGlobal(event->globalPosition().toPoint());
        if (popup_ != nullptr && rect().contains(inView))
            popup_->popup(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    UserInput(false, [&] { QAbstractItemView::mouseReleaseEvent(event); });
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    UserInput(false, [&] { QAbstractItemView::mouseDoubleClickEvent(event); });
}

void ListBox::keyPressEvent(QKeyEvent* event)
{
    UserInput(false, [&] { QAbstractItemView::keyPressEvent(event); });
}

namespace {

char16_t AsciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

// A typed letter selects the next entry that begins with it, wrapping
// round, as the classic list box does: each key is a search of its own,
// not a prefix built up from the keys before it.
void ListBox::keyboardSearch(const QString& search)
{
    UserInput(false, [&] {
        const int count = RowCount();
        if (search.isEmpty() || count == 0 || playlist_ == nullptr)
            return;
        const QString letter = search.right(1);
        const char16_t key = AsciiLower(letter.at(0).unicode());
        // An ASCII letter is compared with the entry's first byte, which
        // needs no decoding; any other letter with the text as shown.
        auto begins = [&](int row) {
            if (key < 0x80) {
                const std::string_view entry = playlist_->View(row);
                return !entry.empty() && AsciiLower(static_cast<unsigned char>(entry.front())) == key;
            }
            return model()->index(row, modelColumn(), rootIndex()).data().toString().startsWith(letter, Qt::CaseInsensitive);
        };
        const QModelIndex current = currentIndex();
        const int start = current.isValid() ? current.row() : -1;
        for (int step = 1; step <= count; ++step) {
            const int row = (start + step) % count;
            if (begins(row)) {
                const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
                selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
                scrollTo(index);
                return;
            }
        }
    });
}

void ListBox::contextMenuEvent(QContextMenuEvent* event)
{
    // Neither the context-menu key nor the platform's press-time request
    // opens the menu; the release handler above does.
    event->accept();
}

}  // namespace tovrane
