// The whole save of a Playlist to a file, which Playlist::SaveToFile and
// both SavePlaylist run: SaveFile.cpp, from top to bottom.
//
// Error contract: SavePlaylist's (playlist/PlaylistFile.h), and with a
// `progress`, Progress's (playlist/Progress.h).
#pragma once

#include <string>

namespace tovrane {

class Playlist;
class Progress;

namespace detail {

void WritePlaylistFile(const Playlist& playlist, const std::string& fileName, Progress* progress);

}  // namespace detail
}  // namespace tovrane
