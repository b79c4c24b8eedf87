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
//   save leaves the target with its old content, with one exception: where
//   the target must be written in place (several hard links, a folder the
//   user cannot write, an owner that a new file could not keep), a full
//   disk fails before any old byte changes, but a write that fails later
//   (an I/O error, the process killed) can leave old and new bytes mixed.
//
// File names are byte strings handed to the OS unchanged.
#pragma once

#include <string>

#include "playlist/Playlist.h"

namespace tovrane {

void LoadPlaylist(Playlist& playlist, const std::string& fileName);
void SavePlaylist(const Playlist& playlist, const std::string& fileName);

}  // namespace tovrane
