/*
 * Presents the playlist to Qt views as a flat, single-column model that reads row count and text
 * from the playlist on demand. Edits arrive as paired observer calls: the Before call opens Qt's
 * row or reset announcement and notes its kind in pending_, and the matching After call closes it.
 * A Before refused for its row leaves pending_ at None, so its After does nothing and Qt's begin
 * and end stay balanced.
 */
#include "ui/PlaylistModel.h"

#include "ui/EntryText.h"

namespace tovrane {

// checkIndex would do, but it logs a warning for every invalid index, and
// views and testers ask with those routinely.
bool PlaylistModel::IsRow(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this && index.column() == 0 && index.row() >= 0 &&
           index.row() < playlist_.Count();
}

PlaylistModel::PlaylistModel(Playlist& playlist, QObject* parent)
    : QAbstractListModel(parent), playlist_(playlist)
{
    playlist_.SetObserver(this);
}

PlaylistModel::~PlaylistModel()
{
    // The playlist must still exist here, so the model has to be destroyed first.
    playlist_.SetObserver(nullptr);
}

QModelIndex PlaylistModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0 || row >= playlist_.Count() || parent.isValid())
        return {};
    return createIndex(row, 0);
}

int PlaylistModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children; returning the count for a valid parent would make the list look like
    // an endless tree.
    return parent.isValid() ? 0 : playlist_.Count();
}

QVariant PlaylistModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    if (!IsRow(index))
        return {};
    return EntryToDisplay(playlist_.View(index.row()));
}

Qt::ItemFlags PlaylistModel::flags(const QModelIndex& index) const
{
    if (!IsRow(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// index may equal the count, which appends: with 3 entries, 0 to 3 pass here, but only 0 to 2 in
// BeforeRemove.
void PlaylistModel::BeforeInsert(int index) noexcept
{
    // Qt trusts begin/end calls blindly; a wrong row would corrupt every
    // attached view, so refuse it here.
    if (pending_ != Pending::None || index < 0 || index > playlist_.Count())
        return;
    pending_ = Pending::Insert;
    beginInsertRows({}, index, index);
}

void PlaylistModel::AfterInsert(int) noexcept
{
    if (pending_ != Pending::Insert)
        return;
    // Cleared first, because views react inside endInsertRows and a notification arriving then
    // would otherwise be dropped.
    pending_ = Pending::None;
    endInsertRows();
}

void PlaylistModel::BeforeRemove(int index) noexcept
{
    if (pending_ != Pending::None || index < 0 || index >= playlist_.Count())
        return;
    pending_ = Pending::Remove;
    beginRemoveRows({}, index, index);
}

void PlaylistModel::AfterRemove(int) noexcept
{
    if (pending_ != Pending::Remove)
        return;
    pending_ = Pending::None;
    endRemoveRows();
}

void PlaylistModel::RowsChanged(int first, int last) noexcept
{
    // last is inclusive, and a bad range is dropped whole, not clipped: with 3 entries, 0 to 2
    // passes and 0 to 3 is ignored.
    if (pending_ != Pending::None || first < 0 || first > last || last >= playlist_.Count())
        return;
    emit dataChanged(index(first), index(last), {Qt::DisplayRole, Qt::AccessibleTextRole});
}

void PlaylistModel::BeforeReset() noexcept
{
    if (pending_ != Pending::None)
        return;
    pending_ = Pending::Reset;
    beginResetModel();
}

void PlaylistModel::AfterReset() noexcept
{
    if (pending_ != Pending::Reset)
        return;
    pending_ = Pending::None;
    endResetModel();
}

void PlaylistModel::SelectionChanged(int, int current) noexcept
{
    // Not gated by pending_, so a selection change is forwarded even between a Before and its
    // After.
    emit ItemIndexChanged(current);
}

}  // namespace tovrane
