// The main window.
#pragma once

#include <memory>

#include <QMainWindow>

#include "playlist/Playlist.h"

namespace tovrane {

class PlaylistModel;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    Playlist& Document() { return playlist_; }

private:
    Playlist playlist_;
    PlaylistModel* model_ = nullptr;
};

}  // namespace tovrane
