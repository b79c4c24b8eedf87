// The list view's model over the one Playlist. It holds no copy of the
// entries: every row is read from the Playlist when the view asks, and the
// Playlist's change notifications become Qt's begin/end announcements.
#pragma once

#include <QAbstractListModel>

#include "playlist/Playlist.h"
#include "playlist/PlaylistObserver.h"

namespace tovrane {

class PlaylistModel : public QAbstractListModel, private PlaylistObserver {
    Q_OBJECT
public:
    explicit PlaylistModel(Playlist& playlist, QObject* parent = nullptr);
    ~PlaylistModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    // The Playlist's ItemIndex changed (current is -1 for none), by a
    // command or by the user; the window mirrors it in the view.
    void ItemIndexChanged(int current);

private:
    void BeforeInsert(int index) override;
    void AfterInsert(int index) override;
    void BeforeRemove(int index) override;
    void AfterRemove(int index) override;
    void RowsChanged(int first, int last) override;
    void BeforeReset() override;
    void AfterReset() override;
    void SelectionChanged(int previous, int current) override;

    Playlist& playlist_;
};

}  // namespace tovrane
