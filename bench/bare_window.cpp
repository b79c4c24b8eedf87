// The yardstick for start-up: the least a Qt Widgets main window program
// does, built with the same compiler, flags and Qt as the editor.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(447, 448);
    window.show();
    return app.exec();
}
