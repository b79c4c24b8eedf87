// The program's one failure display, the guard that every event handler
// runs inside, and the reactivation of a window after a modal one over it.
// The lowest module of the window layer: widgets and windows use it, and it
// knows none of them.
//
// Error contract: no exception may unwind through Qt's frames. Each handler
// body is wrapped in Guard, which hands anything it throws to ReportFailure
// (a Failure's or std::exception's message, kUnknownFailure for any other
// object) and returns normally.
#pragma once

#include <exception>
#include <string>

#include "playlist/Failure.h"

class QWidget;

namespace tovrane {

// The application title: the task-bar label and every failure box's caption.
inline constexpr char kTitle[] = "Tovrane";

// The message as the failure box shows it: "." appended when the last byte
// is above "." (0x2E) as an unsigned byte.
std::string WithPeriod(std::string message);

// Shows the failure box (caption Title, error icon, one OK button) modally
// for the whole application, over the active window (its parent), wide
// enough for its caption to show whole. Once it is dismissed, the window
// that was active before is active again.
void ReportFailure(const std::string& message);

// Makes window, when shown, the active window at once, after a modal window
// over it has closed. The window system hands the activation back on its
// own schedule (some platforms never do); until it does, the window's
// shortcuts, menu keys and access keys would not work.
void Reactivate(QWidget* window);

// What the failure box says for a thrown object that carries no message
// (not a std::exception).
inline constexpr char kUnknownFailure[] = "Unknown failure";

// How many commands wait for their work in a nested event loop
// (widgets/LongWork.h). A handler reached meanwhile by a way that the
// progress window's modality does not stop (an assistive tool's press)
// does nothing: one command at a time, and none changes the Playlist that a
// save is reading.
inline int commandsWaiting = 0;

template <class Handler>
void Guard(Handler&& handler) noexcept
{
    if (commandsWaiting > 0)
        return;
    try {
        try {
            handler();
        } catch (const Failure& failure) {
            ReportFailure(failure.Message());
        } catch (const std::exception& error) {
            ReportFailure(error.what());
        } catch (...) {
            ReportFailure(kUnknownFailure);
        }
    } catch (...) {
        // Reporting itself failed (no memory for a box): nothing left to
        // tell the user with, and unwinding into Qt is worse.
    }
}

}  // namespace tovrane
