// The program's life as the shell runs it: identity, start-up with the
// main window centred, the three ways to end (exit code 0, no question),
// the shutdown order, and the start-up failure box (exit code 1).
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QScreen>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "playlist/Commands.h"
#include "playlist/Failure.h"
#include "playlist/PlaylistFile.h"
#include "tests/ui/ModalWatcher.h"
#include "ui/Shell.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/widgets/AppIcon.h"

using tovrane::Aboutfrx;
using tovrane::Form1;

class TestStartUp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void identity();
    void icon();
    void saveIntoClosedPipeFails();
    void saveOverFileSizeLimitFails();
    void normalEnd_data();
    void normalEnd();
    void startUpFailure_data();
    void startUpFailure();
    void windowLayerFails();
    void startUpFailureText_data();
    void startUpFailureText();
};

void TestStartUp::initTestCase()
{
    tovrane::PrepareApplication(*qApp);
}

void TestStartUp::identity()
{
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Tovrane"));
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.example.Tovrane"));
    QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
    // No display name is set (Qt would append it to every caption): the
    // display name still follows the application name.
    QCoreApplication::setApplicationName(QStringLiteral("Probe"));
    const QString displayName = QGuiApplication::applicationDisplayName();
    QCoreApplication::setApplicationName(QStringLiteral("Tovrane"));
    QCOMPARE(displayName, QStringLiteral("Probe"));
    QVERIFY(!QApplication::windowIcon().isNull());
}

// A reader that leaves the pipe before the save is done: the save must
// come back as a failure, and this process must still be alive to see it.
void TestStartUp::saveIntoClosedPipeFails()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string fifo = QFile::encodeName(folder.filePath(QStringLiteral("pipe.m3u"))).toStdString();
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);

    tovrane::Playlist playlist;
    // More than a pipe holds, so the write outlasts the reader.
    for (int i = 0; i < 20000; ++i)
        playlist.Add("/home/user/Music/Artist/Album/Track.mp3");
    // Opened before the save so the save finds a reader; it takes the first
    // bytes that arrive and leaves while the writer still has more.
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    QVERIFY(readEnd >= 0);
    std::thread reader([readEnd] {
        char byte = 0;
        for (int tries = 0; tries < 10000 && ::read(readEnd, &byte, 1) <= 0; ++tries)
            ::usleep(1000);
        ::close(readEnd);
    });
    QString message;
    try {
        tovrane::SavePlaylist(playlist, fifo);
    } catch (const tovrane::Failure& failure) {
        message = QString::fromStdString(failure.Message());
    }
    reader.join();
    QCOMPARE(message, QStringLiteral("Stream write error"));
}

// Over the file-size limit the save must come back as a failure, with this
// process alive to see it and the old file whole.
void TestStartUp::saveOverFileSizeLimitFails()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string path = QFile::encodeName(folder.filePath(QStringLiteral("list.m3u"))).toStdString();
    const QByteArray old = "old entry\r\n";
    {
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
    }
    tovrane::Playlist playlist;
    for (int i = 0; i < 1000; ++i)
        playlist.Add("/home/user/Music/Artist/Album/Track.mp3");

    // Only the soft limit is lowered, so it can be raised back; nothing is
    // written to a file in between but the save.
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = 4096;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    QString message;
    try {
        tovrane::SavePlaylist(playlist, path);
    } catch (const tovrane::Failure& failure) {
        message = QString::fromStdString(failure.Message());
    }
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &saved), 0);

    QCOMPARE(message, QStringLiteral("Stream write error"));
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("list.m3u")});
}

// 32 x 32 for the About window, drawn and not blank, and the application
// hands windows several sizes of it.
void TestStartUp::icon()
{
    const QImage image = tovrane::MainIconImage();
    QCOMPARE(image.size(), QSize(32, 32));
    int opaque = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                ++opaque;
    QVERIFY(opaque > 32 * 32 / 2);
    QVERIFY(opaque < 32 * 32);
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    QVERIFY(sizes.contains(QSize(32, 32)));
    QVERIFY(sizes.size() >= 3);
}

// Every way out ends the loop at once with exit code 0, asks nothing, though
// the list was never saved, and destroys Aboutfrx before Form1.
void TestStartUp::normalEnd_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("file_exit") << "Exit1";
    QTest::newRow("context_menu_exit") << "Exit2";
    QTest::newRow("close_box") << "close";
    // Logging off or shutting the system down ends the session's programs
    // with these signals; the program agrees and ends as for a close.
    QTest::newRow("system_shutdown_sigterm") << "SIGTERM";
    QTest::newRow("session_hang_up_sighup") << "SIGHUP";
}

void TestStartUp::normalEnd()
{
    QFETCH(QString, way);
    QStringList destroyed;
    bool shownCentred = false;
    bool aboutHidden = false;
    bool labelled = false;
    ModalWatcher watcher;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    QTimer::singleShot(0, this, [&] {
        QVERIFY(Form1 != nullptr && Aboutfrx != nullptr);
        // The frame's centre on the area's, to the pixel (compared doubled,
        // so that odd sizes need no rounding).
        const QRect area = Form1->screen()->availableGeometry();
        const QRect frame = Form1->frameGeometry();
        shownCentred = Form1->isVisible() && qAbs(2 * frame.x() + frame.width() - 2 * area.x() - area.width()) <= 1
                       && qAbs(2 * frame.y() + frame.height() - 2 * area.y() - area.height()) <= 1;
        aboutHidden = !Aboutfrx->isVisible();
        labelled = Form1->windowIconText() == QStringLiteral("Tovrane") && Form1->windowTitle() == QStringLiteral("T O V R A N E");
        connect(Aboutfrx, &QObject::destroyed, [&] { destroyed << "Aboutfrx"; });
        connect(Form1, &QObject::destroyed, [&] { destroyed << "Form1"; });
        tovrane::AddText(Form1->Document(), "never saved");
        if (way == QStringLiteral("close"))
            Form1->windowHandle()->close();
        else if (way == QStringLiteral("SIGTERM"))
            ::raise(SIGTERM);
        else if (way == QStringLiteral("SIGHUP"))
            ::raise(SIGHUP);
        else
            Form1->findChild<QAction*>(way)->trigger();
        watchdog.start(5000);
    });
    QCOMPARE(tovrane::RunProgram(), 0);
    QVERIFY(shownCentred);
    QVERIFY(aboutHidden);
    QVERIFY(labelled);
    QCOMPARE(destroyed, (QStringList{"Aboutfrx", "Form1"}));
    QVERIFY(Form1 == nullptr);
    QVERIFY(Aboutfrx == nullptr);
    QVERIFY(watcher.Seen().isEmpty());
}

// A window that cannot be made: the "Application Error" box, no window
// left, exit code 1.
void TestStartUp::startUpFailure_data()
{
    QTest::addColumn<bool>("formFails");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("main_window_fails") << true << "Failure" << "Out of system resources" << "Out of system resources.";
    QTest::newRow("about_window_fails") << false << "runtime_error" << "No window." << "No window.";
    QTest::newRow("empty_message") << true << "Failure" << "" << "";
}

void TestStartUp::startUpFailure()
{
    QFETCH(bool, formFails);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    bool formDestroyed = false;
    tovrane::WindowMakers makers;
    makers.makeForm = [&]() -> tovrane::TForm1* {
        if (formFails)
            throw tovrane::Failure(message.toStdString());
        auto* form = new tovrane::TForm1();
        connect(form, &QObject::destroyed, [&] { formDestroyed = true; });
        return form;
    };
    makers.makeAbout = [&]() -> tovrane::TAboutfrx* { throw std::runtime_error(message.toStdString()); };
    ModalWatcher watcher;
    QCOMPARE(tovrane::RunProgram(makers), 1);
    QCOMPARE(watcher.Seen().size(), 1);
    const SeenModal& box = watcher.Seen().first();
    QCOMPARE(box.title, QStringLiteral("Application Error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.buttonCount, 1);
    QVERIFY(!box.hasParent);
    const QRegularExpression format(QStringLiteral("^Exception %1 in module test_startup at \\S+\\.\n%2$")
                                        .arg(kind, QRegularExpression::escape(shown)));
    QVERIFY2(format.match(box.text).hasMatch(), qPrintable(box.text));
    QCOMPARE(formDestroyed, !formFails);
    QVERIFY(Form1 == nullptr);
    QVERIFY(Aboutfrx == nullptr);
}

// The program itself, with no display to reach: the window layer cannot
// start, and the process ends with exit code 1, not by a crash.
void TestStartUp::windowLayerFails()
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TOVRANE_PROGRAM), QStringList());
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QVERIFY(!program.readAllStandardError().isEmpty());
}

void TestStartUp::startUpFailureText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::newRow("letter_gets_period") << "Out of memory" << "Exception EOutOfResources in module tovrane at (nil).\nOut of memory.";
    QTest::newRow("period_kept_single") << "Done." << "Exception EOutOfResources in module tovrane at (nil).\nDone.";
    QTest::newRow("parenthesis_gets_period") << "Index (3)" << "Exception EOutOfResources in module tovrane at (nil).\nIndex (3).";
    QTest::newRow("empty_stays_empty") << "" << "Exception EOutOfResources in module tovrane at (nil).\n";
}

void TestStartUp::startUpFailureText()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(tovrane::StartUpFailureText(QStringLiteral("EOutOfResources"), QStringLiteral("tovrane"), nullptr,
                                         message.toStdString()),
             text);
}

QTEST_MAIN(TestStartUp)
#include "test_startup.moc"
