// Tovrane's entry: the command line, the application object, then the
// shell's run.
#include <QApplication>

#include "ui/CommandLine.h"
#include "ui/Shell.h"

int main(int argc, char** argv)
{
    // Before the window layer: --help, --version and a wrong command line
    // need no display.
    const tovrane::CommandLine commandLine = tovrane::ReadCommandLine(argc, argv);
    if (commandLine.action != tovrane::CommandLine::Action::Run)
        return tovrane::Answer(commandLine);
    if (!tovrane::DisplayToTry(commandLine))
        return tovrane::AnswerNoDisplay();

    tovrane::ExitOnFailedStart(true);
    QApplication application(argc, argv);
    tovrane::ExitOnFailedStart(false);
    tovrane::PrepareApplication(application);
    return tovrane::RunProgram({}, commandLine.file);
}
