// Reading and writing playlist files (M3U text, one entry per line).
//
// Error contract: both functions throw tovrane::Failure and stop at the first
// failure.
//   LoadPlaylist empties the Playlist first, then appends entries; on failure
//   it keeps the entries appended so far. Messages: "File not found",
//   "Invalid filename", "Too many open files", "File access denied",
//   "I/O error N" (N the errno), or Playlist's "Unable to insert a line",
//   which a line longer than 1 MiB (detail::kLongestLine) also gives.
//   SavePlaylist never changes the Playlist. Messages: "Cannot create file
//   NAME" (NAME exactly as passed) when the target cannot be written, and
//   "Stream write error" when writing, flushing or closing fails. A failed
//   save leaves the target with its old content.
//
// File names are byte strings handed to the OS unchanged.
#pragma once

#include <string>

#include "playlist/Playlist.h"

namespace tovrane {

void LoadPlaylist(Playlist& playlist, const std::string& fileName);
void SavePlaylist(const Playlist& playlist, const std::string& fileName);

}  // namespace tovrane
