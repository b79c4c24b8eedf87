// Loads and saves that take time: the work runs on a thread of its own
// while the window goes on painting and answering the window manager, and
// the command that started it waits in a nested event loop, so the handler
// stays one guard around one command. Work still running after
// kProgressDelay shows a small modal window over the main window with how
// far it has got and a Cancel button; work that ends sooner shows nothing.
//
// While the work runs no other input reaches the program's windows: before
// the progress window shows, the user's input waits in the window system's
// queue and arrives after the work, as it would after a load that held the
// event loop; once it shows, it is modal for the whole application. A
// handler reached some other way meanwhile (an assistive tool's press) does
// nothing (Guard, FailureDisplay.h).
//
// Error contract: a Failure thrown by the work is carried back and thrown
// again here, on the GUI thread, so it reaches only the handler's guard. A
// Cancel is no failure: nothing is thrown, nothing shown.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <string>

#include <QString>

class QWidget;

namespace tovrane {

class Playlist;
class Progress;

inline constexpr std::chrono::milliseconds kProgressDelay{400};

struct WorkOutcome {
    // False where the work was given up on: a Cancel, or the program ending
    // meanwhile. Its result is then discarded when it ends.
    bool ended = false;
    // What the work threw, where it ended.
    std::exception_ptr failure;
};

// Runs work on a thread of its own and waits for it; after showAfter the
// progress window, saying text, is shown over `over`. A work given up on is
// left running, with everything it holds, until it ends by itself; work must
// therefore hold what it needs itself, except for what Progress::Cancel
// promises it no longer touches.
WorkOutcome RunLongWork(QWidget* over, const QString& text, std::function<void(Progress&)> work,
                        std::chrono::milliseconds showAfter = kProgressDelay);

// LoadPlaylist into a Playlist of the work's own, handed to playlist when
// the load ends, also when it failed (what was read up to the failure, or
// nothing), never on a Cancel: the entries and the selection stay as they
// were.
void LoadShowingProgress(QWidget* over, Playlist& playlist, const std::string& fileName,
                         std::chrono::milliseconds showAfter = kProgressDelay);

// SavePlaylist of the window's own Playlist; a Cancel before the save has
// committed leaves the old file as it was.
void SaveShowingProgress(QWidget* over, const Playlist& playlist, const std::string& fileName,
                         std::chrono::milliseconds showAfter = kProgressDelay);

// What the progress window says: "Loading NAME", "Saving NAME", with the
// name's bytes shown as the list shows an entry.
QString LoadingText(const std::string& fileName);
QString SavingText(const std::string& fileName);

}  // namespace tovrane
