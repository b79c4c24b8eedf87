#include <QApplication>

#include "ui/Shell.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovrane::TForm1 form;
    tovrane::TAboutfrx about(&form);
    form.show();
    return app.exec();
}
