// Tovrane's entry: the application object, then the shell's run.
#include <QApplication>

#include "ui/Shell.h"

int main(int argc, char** argv)
{
    tovrane::ExitOnFailedStart(true);
    QApplication application(argc, argv);
    tovrane::ExitOnFailedStart(false);
    tovrane::PrepareApplication(application);
    return tovrane::RunProgram();
}
