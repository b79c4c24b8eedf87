// The ten editing commands on a Playlist, each a short fixed sequence of the
// Playlist's own operations. They throw tovrane::Failure exactly where those
// operations do and stop there (no rollback); see playlist/Playlist.h.
#pragma once

#include <string>
#include <string_view>

#include "playlist/Playlist.h"

namespace tovrane {

void AddFile(Playlist& playlist, std::string_view name);
void InsertFile(Playlist& playlist, std::string_view name);
void RemoveFile(Playlist& playlist);
void ChangeItem(Playlist& playlist, std::string_view text);
void AddText(Playlist& playlist, std::string_view text);
void InsertText(Playlist& playlist, std::string_view text);
void MoveUp(Playlist& playlist);
void MoveDown(Playlist& playlist);
void ClearAll(Playlist& playlist);
std::string SelectItem(const Playlist& playlist);

}  // namespace tovrane
