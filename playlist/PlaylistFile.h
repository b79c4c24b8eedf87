// Reading and writing playlist files (M3U text, one entry per line).
//
// Error contract: both functions throw tovrane::Failure and stop at the first
// failure.
//   LoadPlaylist empties the Playlist first, then appends entries; on failure
//   it keeps the entries appended so far. Messages: "File not found",
//   "Invalid filename", "Too many open files", "File access denied",
//   "I/O error N" (N the errno), or Playlist's "Unable to insert a line",
//   which a line longer than kLongestEntry also gives, as soon as it is
//   known to be longer: a file without line ends (/dev/zero) ends the load
//   instead of filling memory. Comment lines are skipped uncollected and
//   may be of any length. A plain file is read under a shared lock; one
//   that an in-place save still holds after 2 s fails the load as a read
//   would ("I/O error 11").
//   SavePlaylist never changes the Playlist. Messages: "Cannot create file
//   NAME" (NAME exactly as passed) when the target cannot be written (also
//   when it must be written in place and another save or load of ours
//   still holds its lock after 2 s: the file is then untouched), and
//   "Stream write error" when writing, flushing, closing or renaming fails
//   (a full disk, the file-size limit). Symbolic links are followed as the
//   kernel follows them for any open (fs.protected_symlinks included). A
//   failed save leaves the target with its old content, with two
//   exceptions. Where the target must be written in place (several hard
//   links, not a plain file, a folder the user cannot write or that has no
//   inode left, an owner, mode, ACL or user. attribute that a new file could
//   not be given or that could not be read, a name that is a mount point of
//   its own), the file-size limit, a full disk on a file system that can
//   reserve space, and a quota we can see (the file owner's or group's, a
//   btrfs quota group of its subvolume), fail before any old byte changes,
//   but a write that fails later (a full disk that could not be reserved, a
//   quota we cannot see, an I/O error, the process killed) can leave old and
//   new bytes mixed. Two in-place saves of ours never write one file at once. And when only the
//   flush of the folder fails after the rename, the target already holds
//   the new content.
//
// File names are byte strings handed to the OS unchanged.
#pragma once

#include <string>
#include <string_view>

#include "playlist/Playlist.h"

namespace tovrane {

void LoadPlaylist(Playlist& playlist, const std::string& fileName);
void SavePlaylist(const Playlist& playlist, const std::string& fileName);

// Whether a saved file reads `byte`, inside an entry, back as it was: false
// for CR, byte 26 and NUL. Any entry can be stored and saved, but one that
// holds such a byte loads back split, cut short, or with the entries after
// it lost.
bool FileCanHold(char byte) noexcept;
// Whether every byte of `entry` is one a saved file reads back.
bool FileCanHold(std::string_view entry) noexcept;

}  // namespace tovrane
