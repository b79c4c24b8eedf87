#include "ui/PlaylistModel.h"

#include "ui/EntryText.h"

namespace tovrane {

PlaylistModel::PlaylistModel(Playlist& playlist, QObject* parent)
    : QAbstractListModel(parent), playlist_(playlist)
{
    playlist_.SetObserver(this);
}

PlaylistModel::~PlaylistModel()
{
    playlist_.SetObserver(nullptr);
}

int PlaylistModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : playlist_.Count();
}

QVariant PlaylistModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return EntryToDisplay(playlist_.View(index.row()));
}

void PlaylistModel::BeforeInsert(int index) { beginInsertRows({}, index, index); }
void PlaylistModel::AfterInsert(int) { endInsertRows(); }
void PlaylistModel::BeforeRemove(int index) { beginRemoveRows({}, index, index); }
void PlaylistModel::AfterRemove(int) { endRemoveRows(); }
void PlaylistModel::RowsChanged(int first, int last) { emit dataChanged(this->index(first), this->index(last), {Qt::DisplayRole}); }
void PlaylistModel::BeforeReset() { beginResetModel(); }
void PlaylistModel::AfterReset() { endResetModel(); }
void PlaylistModel::SelectionChanged(int, int current) { emit ItemIndexChanged(current); }

}  // namespace tovrane
