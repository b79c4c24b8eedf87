// The program's command line: tovrane [OPTION]... [FILE].
//
// It is read before the window layer starts, so that --help, --version and
// a wrong command line are answered with no display at all. Qt's own
// options (-platform NAME, -style NAME, -display NAME, -reverse, ...) are
// set aside first, wherever they stand, exactly as QApplication will take
// them; they stay in argv for it.
//
// FILE is kept as the bytes argv holds: a file name is a byte string, and
// one that is not valid UTF-8 must still name its file.
//
// Error contract: nothing here throws but std::bad_alloc; a wrong command
// line is a result (UsageError with its message), answered by Answer.
#pragma once

#include <optional>
#include <string>

namespace tovrane {

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::optional<std::string> file;  // Run: FILE's bytes, when one was given
    bool displayNamed = false;        // Run: -platform NAME or -display NAME among Qt's options
    std::string error;                // UsageError: what is wrong, one line
};

CommandLine ReadCommandLine(int argc, const char* const* argv);

// What --help prints, ending in a newline.
std::string UsageText();

// What --version prints: "tovrane 1.0\n".
std::string VersionText();

// Run: whether the window layer has a display to try. A platform named on
// the command line or in QT_QPA_PLATFORM counts, whatever it is: it is Qt's
// own choice of platform, and some need no display (offscreen, vnc); an X
// display named by -display counts too. Otherwise DISPLAY, WAYLAND_DISPLAY
// or WAYLAND_SOCKET must be set and not empty. Reads the environment.
bool DisplayToTry(const CommandLine& commandLine);

// Prints that there is no display to open, on standard error, and returns 1:
// what the entry answers, before the window layer starts, when
// DisplayToTry is false. (Qt would say that no platform plugin could be
// started and that reinstalling might help, which it cannot.)
int AnswerNoDisplay();

// Prints what the command line asks for and returns the exit code: the
// usage text or the version on standard output and 0, or the error and a
// pointer to --help on standard error and 2. Standard output that cannot be
// written gives 1. Not for Run.
int Answer(const CommandLine& commandLine);

}  // namespace tovrane
