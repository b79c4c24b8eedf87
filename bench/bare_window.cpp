// The yardstick for start-up: the least a Qt Widgets main window program
// does, built with the same compiler, flags and Qt as the editor. Started as
// `bare_window text FAMILY PIXELS` it also shows one line of text in that
// face at that pixel size, which is what makes Qt set up its fonts; the
// editor cannot avoid that cost, the plain bare window never pays it.
// Started as `bare_window menu FAMILY PIXELS` it shows a menu bar with the
// editor's three menus in that face instead: the editor's own top line.
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(447, 448);
    if (argc > 3 && std::strcmp(argv[1], "menu") == 0) {
        QFont font(QString::fromLocal8Bit(argv[2]));
        font.setPixelSize(std::atoi(argv[3]));
        window.setFont(font);
        window.menuBar()->setNativeMenuBar(false);
        for (const char* title : {"&File", "&Edit", "&Help"})
            window.menuBar()->addMenu(QString::fromLatin1(title));
    } else if (argc > 1 && std::strcmp(argv[1], "text") == 0) {
        auto* label = new QLabel(QStringLiteral("T O V R A N E"), &window);
        if (argc > 3) {
            QFont font(QString::fromLocal8Bit(argv[2]));
            font.setPixelSize(std::atoi(argv[3]));
            label->setFont(font);
        }
        window.setCentralWidget(label);
    }
    window.show();
    return app.exec();
}
