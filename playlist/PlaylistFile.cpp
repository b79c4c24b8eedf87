#include "playlist/PlaylistFile.h"

#include "playlist/Failure.h"

namespace tovrane {

// Placeholder until playlist files land: every call reports a failure.
void LoadPlaylist(Playlist& playlist, const std::string&)
{
    playlist.Clear();
    throw Failure("I/O error 38");
}

void SavePlaylist(const Playlist& playlist, const std::string& fileName)
{
    playlist.SaveToFile(fileName);
}

void Playlist::SaveToFile(const std::string& fileName) const
{
    throw Failure("Cannot create file " + fileName);
}

}  // namespace tovrane
