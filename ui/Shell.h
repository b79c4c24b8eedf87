// The application shell: the program's start-up, event loop and shutdown,
// its failure display, and the guard that every event handler runs inside.
//
// Error contract: no exception may unwind through Qt's frames. Each handler
// body is wrapped in Guard, which hands anything it throws to ReportFailure
// and returns normally. A failure while the windows are created is shown in
// the "Application Error" box instead, and the run ends with exit code 1.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include <QString>

#include "playlist/Failure.h"

class QApplication;
class QWidget;

namespace tovrane {

class TForm1;
class TAboutfrx;

// The application title: the task-bar label and every failure box's caption.
inline constexpr char kTitle[] = "Tovrane";

// The message as the failure box shows it: "." appended when the last byte
// is above "." (0x2E) as an unsigned byte.
std::string WithPeriod(std::string message);

// Shows the failure box (caption Title, error icon, one OK button) modally,
// owned by the application. Once it is dismissed, the window that was
// active before is active again.
void ReportFailure(const std::string& message);

// Makes window, when shown, the active window at once, after a modal window
// over it has closed. The window system hands the activation back on its
// own schedule (some platforms never do); until it does, the window's
// shortcuts, menu keys and access keys would not work.
void Reactivate(QWidget* window);

// Moves window, frame included, to the centre of its screen's available
// area (the primary screen's when it has none yet).
void CentreOnScreen(QWidget* window);

template <class Handler>
void Guard(Handler&& handler) noexcept
{
    try {
        try {
            handler();
        } catch (const Failure& failure) {
            ReportFailure(failure.Message());
        } catch (const std::exception& error) {
            ReportFailure(error.what());
        }
    } catch (...) {
        // Reporting itself failed (no memory for a box): nothing left to
        // tell the user with, and unwinding into Qt is worse.
    }
}

// How the shell makes its two windows; a test may substitute either.
struct WindowMakers {
    std::function<TForm1*()> makeForm;    // default: a new TForm1
    std::function<TAboutfrx*()> makeAbout;  // default: a new hidden TAboutfrx over Form1
};

// Start-up step 1, around the making of the application object: while on,
// a window layer that cannot start (no display to reach) ends the process
// with exit code 1 after its message, where Qt would abort.
void ExitOnFailedStart(bool on);

// Start-up step 1: the application object's icon and desktop identity.
// Deliberately no application display name: Qt would append it to every
// window caption.
void PrepareApplication(QApplication& application);

// The text of the start-up failure box: "Exception KIND in module PROGRAM at
// ADDRESS.\nMESSAGE" with "." added unless the message is empty or ends in
// one.
QString StartUpFailureText(const QString& kind, const QString& module, const void* address, const std::string& message);

// Start-up steps 3 to 7: sets Title, creates Form1 and then Aboutfrx, shows
// the main window centred, runs the event loop until the main window has
// closed, and shuts down (Aboutfrx destroyed before Form1). Returns the exit
// code: 0 after a normal end, 1 when start-up failed (after the failure box).
// Needs the QApplication to exist.
int RunProgram(const WindowMakers& makers = {});

}  // namespace tovrane
