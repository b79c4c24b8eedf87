// The application shell: the program's start-up, event loop and shutdown.
// Only the program's entry uses it; the windows below know nothing of it.
//
// Error contract: a failure while the windows are created is shown in the
// "Application Error" box, and the run ends with exit code 1. Failures of
// the running program go through the guard of each handler
// (FailureDisplay.h), never through here.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QString>

class QApplication;

namespace tovrane {

class TForm1;
class TAboutfrx;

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
// closed, and shuts down (Aboutfrx destroyed before Form1). With a file (the
// command line's FILE, its bytes), the loop's first work once the window is
// shown is to load it as Form1's Load button loads a confirmed file. Returns
// the exit code: 0 after a normal end, 1 when start-up failed (after the
// failure box). Needs the QApplication to exist.
int RunProgram(const WindowMakers& makers = {}, const std::optional<std::string>& file = std::nullopt);

}  // namespace tovrane
