// Loads and saves that run on a thread of their own, so that the window
// stays alive while they take time: how far they have got, and a way to stop
// them that leaves everything as it was.
//
// The work and the window that waits for it share one Progress (hold it in a
// std::shared_ptr: a window that gives up on work blocked in a read or write
// leaves it behind, and the work may end long after the window has gone on).
//
// Error contract: the Progress itself never throws. The work throws
// tovrane::Failure exactly as LoadPlaylist and SavePlaylist do, and
// tovrane::Cancelled, which is not a Failure, where it stopped on a Cancel.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

#include "playlist/Playlist.h"

namespace tovrane {

// Thrown by work that stopped because the window cancelled it. The files are
// as they were before the work began, and nothing is to be shown.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

class Progress {
public:
    // ------------------------------------------------ the work's side

    // How much there is to do (bytes of a file to load, entries of a
    // playlist to save); 0 when it cannot be known (a pipe).
    void Start(std::uint64_t total) noexcept;
    // How much is done so far.
    void Advance(std::uint64_t done) noexcept;
    // From here on a Cancel comes too late: the work runs to its end.
    // Throws Cancelled where a Cancel came first.
    void Commit();
    // Throws Cancelled where the window has cancelled.
    void ThrowIfCancelled() const;

    // ------------------------------------------------ the window's side

    std::uint64_t Total() const noexcept;
    std::uint64_t Done() const noexcept;
    // False from the Commit on.
    bool Cancellable() const noexcept;
    // Asks the work to stop; false where it has committed and will not.
    // Where it returns true, the work touches nothing of the window's again
    // (no entry of the Playlist being saved) once this returns, however long
    // a read or write it is blocked in may still take. A load never commits.
    // Work cancelled after its last look may still return as if finished
    // (its last read or write done): once Cancel has returned true, its
    // outcome, whatever it is, is to be discarded.
    bool Cancel() noexcept;

    // ------------------------------------------------ both

    // Held by a save while it reads entries of the Playlist, and by Cancel,
    // so that a cancelled save never reads an entry the window has changed
    // since.
    std::mutex& EntriesLock() noexcept { return entries_; }

private:
    std::atomic<std::uint64_t> total_{0};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<int> state_{0};  // running, committed, cancelled
    std::mutex entries_;
};

// LoadPlaylist, reading into `fresh` (an empty Playlist that no view
// watches), reporting the bytes read of the file's size. The storage budget
// counts `alsoHeld` bytes beside `fresh`'s own: those of the Playlist it is
// to replace, which lives on until then. Reading rules, order of steps and
// failures are LoadPlaylist's; on a Failure `fresh` holds what was read up
// to it, as LoadPlaylist would leave it.
void LoadPlaylist(Playlist& fresh, const std::string& fileName, Progress& progress, std::size_t alsoHeld);

// SavePlaylist, reporting the entries written of Count(). Commits before the
// rename, or on the in-place way before the first old byte changes; until
// then a Cancel leaves the old file byte for byte as it was and no temporary
// file behind.
void SavePlaylist(const Playlist& playlist, const std::string& fileName, Progress& progress);

}  // namespace tovrane
