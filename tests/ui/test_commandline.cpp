// tovrane [OPTION]... [FILE]: how the command line is read, what the
// program answers with no display at all, and FILE loaded into the shown
// window as the Load button loads it.
#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "tests/ui/ModalScript.h"
#include "ui/CommandLine.h"
#include "ui/Shell.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/base/EntryText.h"

using tovrane::CommandLine;
using tovrane::Form1;
using Action = tovrane::CommandLine::Action;

// Registers the enum with Qt's meta-type system, so that read_data can have a column of it and
// QFETCH can take it out again. The macro has to stand at global scope, which is why it comes
// before the unnamed namespace.
Q_DECLARE_METATYPE(Action)

namespace {

// Builds the argument vector as main receives it, with the program name first and a null pointer
// last. The vector borrows its pointers from the byte arrays, so those must outlive the call. An
// argument reaches the parser only up to its first zero byte.
CommandLine Read(const QList<QByteArray>& arguments)
{
    std::vector<const char*> argv{"tovrane"};
    for (const QByteArray& argument : arguments)
        argv.push_back(argument.constData());
    argv.push_back(nullptr);
    // The closing null is in the vector but is not an argument, so it is left out of the count:
    // for one FILE the vector holds three pointers and the count passed is 2.
    return tovrane::ReadCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
}

// This process's environment without anything that names a display, for
// the program run as a child.
QProcessEnvironment WithoutDisplay()
{
    // Starts from the full environment, so the child keeps the paths and locale it may need.
    // QT_QPA_PLATFORM goes too: if it is set for this test process, the child would inherit it and
    // count as having a platform named.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// Writes a file whose name is the exact bytes given.
bool WriteFile(const std::string& path, const QByteArray& content)
{
    // The path goes to the system as bytes and never through QString, which cannot carry a name
    // such as caf\xe9.m3u unchanged. O_TRUNC lets a second call replace the content of a file
    // written before.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), static_cast<size_t>(content.size())) == content.size();
    // The close stands first in the condition, so the descriptor is released even after a failed
    // or short write. A short write is not continued; it counts as failure.
    return ::close(fd) == 0 && written;
}

// Reads the entries of the main window's document as raw bytes. Form1 is dereferenced unchecked,
// so a caller must know that the window exists; the poll in fileGivenAtStart tests that first.
QList<QByteArray> Entries()
{
    QList<QByteArray> entries;
    for (int i = 0; i < Form1->Document().Count(); ++i)
        entries << QByteArray::fromStdString(Form1->Document().Strings(i));
    return entries;
}

}  // namespace

// Tests the command line at three depths. read and usageText call the functions in this process;
// program and display start the built program as a child and judge its exit code and output;
// fileGivenAtStart runs the whole program here, on the test's own application object, and drives
// its dialogs from timers. Each slot ending in _data supplies the rows for the slot of the same
// name without that ending, which runs once for each row.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other slots, so the application is prepared by the time
    // fileGivenAtStart calls RunProgram in this process.
    void initTestCase() { tovrane::PrepareApplication(*qApp); }

    void read_data()
    {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QByteArray>("file");  // "<none>": no FILE
        QTest::addColumn<QString>("error");

        // A marker is needed because an empty FILE is a valid case of its own: the row
        // empty_file_name expects a file that is present and empty, while "nothing" expects no
        // file at all.
        const QByteArray none = "<none>";
        QTest::newRow("nothing") << QList<QByteArray>{} << Action::Run << none << "";
        QTest::newRow("one_file") << QList<QByteArray>{"list.m3u"} << Action::Run << QByteArray("list.m3u") << "";
        QTest::newRow("file_with_latin1_byte")
            << QList<QByteArray>{"/music/caf\xe9.m3u"} << Action::Run << QByteArray("/music/caf\xe9.m3u") << "";
        // The literal is split after \x9c because b and e are hexadecimal digits: written in one
        // piece, the escape would run on and swallow them.
        QTest::newRow("file_with_space_and_utf8")
            << QList<QByteArray>{"My \xc3\x9c" "ber list.m3u"} << Action::Run << QByteArray("My \xc3\x9c" "ber list.m3u") << "";
        QTest::newRow("empty_file_name") << QList<QByteArray>{""} << Action::Run << QByteArray("") << "";
        QTest::newRow("lone_dash_is_a_file") << QList<QByteArray>{"-"} << Action::Run << QByteArray("-") << "";
        QTest::newRow("option_like_file_after_double_dash")
            << QList<QByteArray>{"--", "--help"} << Action::Run << QByteArray("--help") << "";
        // Only the first double dash ends the options; what follows is FILE, even another double
        // dash.
        QTest::newRow("second_double_dash_is_the_file")
            << QList<QByteArray>{"--", "--"} << Action::Run << QByteArray("--") << "";

        QTest::newRow("help_long") << QList<QByteArray>{"--help"} << Action::Help << none << "";
        QTest::newRow("help_short") << QList<QByteArray>{"-h"} << Action::Help << none << "";
        QTest::newRow("help_one_dash_word") << QList<QByteArray>{"-help"} << Action::Help << none << "";
        QTest::newRow("help_after_file") << QList<QByteArray>{"list.m3u", "--help"} << Action::Help << none << "";
        // Help wins over version whichever comes first.
        QTest::newRow("help_before_version") << QList<QByteArray>{"--version", "--help"} << Action::Help << none << "";
        QTest::newRow("version_long") << QList<QByteArray>{"--version"} << Action::Version << none << "";
        QTest::newRow("version_short") << QList<QByteArray>{"-v"} << Action::Version << none << "";

        QTest::newRow("unknown_long") << QList<QByteArray>{"--bogus"} << Action::UsageError << none
                                      << "unknown option '--bogus'";
        QTest::newRow("unknown_named_without_its_value")
            << QList<QByteArray>{"list.m3u", "--bogus=1"} << Action::UsageError << none << "unknown option '--bogus'";
        QTest::newRow("unknown_short") << QList<QByteArray>{"-x"} << Action::UsageError << none << "unknown option '-x'";
        // Short options are not taken apart: -hv is looked up as one name and refused, not read as
        // -h and -v.
        QTest::newRow("short_options_not_compacted")
            << QList<QByteArray>{"-hv"} << Action::UsageError << none << "unknown option '-hv'";
        // The whole line is checked before help is answered, so a mistake after --help is still
        // reported.
        QTest::newRow("unknown_beats_help")
            << QList<QByteArray>{"--help", "--bogus"} << Action::UsageError << none << "unknown option '--bogus'";
        // Named as typed, in the style of the other messages.
        QTest::newRow("help_takes_no_value")
            << QList<QByteArray>{"--help=yes"} << Action::UsageError << none << "option '--help' takes no value";
        QTest::newRow("short_help_takes_no_value")
            << QList<QByteArray>{"list.m3u", "-h=3"} << Action::UsageError << none << "option '-h' takes no value";
        // An equals sign with nothing after it still counts as giving a value.
        QTest::newRow("version_takes_no_value")
            << QList<QByteArray>{"--version="} << Action::UsageError << none << "option '--version' takes no value";
        QTest::newRow("value_after_double_dash_is_a_file")
            << QList<QByteArray>{"--", "--help=3"} << Action::Run << QByteArray("--help=3") << "";
        QTest::newRow("two_files") << QList<QByteArray>{"a.m3u", "b.m3u"} << Action::UsageError << none
                                   << "more than one FILE given";
        // After the double dash -b is a second FILE, so the complaint is about the number of files
        // and not about an unknown option.
        QTest::newRow("two_files_after_double_dash")
            << QList<QByteArray>{"--", "a.m3u", "-b"} << Action::UsageError << none << "more than one FILE given";

        // Qt's own options are Qt's, wherever they stand; their values too.
        QTest::newRow("qt_options_around_file")
            << QList<QByteArray>{"-platform", "offscreen", "list.m3u", "-style", "fusion", "-reverse"}
            << Action::Run << QByteArray("list.m3u") << "";
        // --widgetcount takes no value, so list.m3u after it stays FILE. If it were treated like
        // --platform, the name would be swallowed and no file would be left.
        QTest::newRow("qt_options_with_two_dashes")
            << QList<QByteArray>{"--platform", "offscreen", "--style=fusion", "--widgetcount", "list.m3u"}
            << Action::Run << QByteArray("list.m3u") << "";
        QTest::newRow("qt_x11_options")
            << QList<QByteArray>{"-display", ":7", "-geometry", "300x200", "-name", "n", "-title", "t", "-nograb", "a.m3u"}
            << Action::Run << QByteArray("a.m3u") << "";
        QTest::newRow("qt_window_options")
            << QList<QByteArray>{"-qwindowgeometry", "300x200", "-qwindowtitle", "t", "-qwindowicon", "i", "-platformtheme",
                                 "x", "-stylesheet=a.qss", "-session", "s_1", "a.m3u"}
            << Action::Run << QByteArray("a.m3u") << "";
        // -style takes the next argument as its value without looking at it. Here --help is
        // therefore a style name, and the program runs with no FILE.
        QTest::newRow("qt_value_taken_whatever_it_looks_like")
            << QList<QByteArray>{"-style", "--help"} << Action::Run << none << "";
        QTest::newRow("qt_option_then_version")
            << QList<QByteArray>{"-style", "fusion", "--version"} << Action::Version << none << "";
        // Unlike --style=fusion above, -platform is Qt's only with its value as a separate
        // argument. Joined by an equals sign it is an unknown option, and the message names just
        // the part before the sign.
        QTest::newRow("qt_option_spelled_with_equals_is_not_qts")
            << QList<QByteArray>{"-platform=xcb"} << Action::UsageError << none << "unknown option '-platform'";
        QTest::newRow("two_files_among_qt_options")
            << QList<QByteArray>{"a.m3u", "-style", "fusion", "b.m3u"} << Action::UsageError << none
            << "more than one FILE given";
    }

    void read()
    {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(Action, action);
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        const CommandLine commandLine = Read(arguments);
        QCOMPARE(commandLine.action, action);
        // Presence is compared before content, so the value is read only when there is one, and an
        // empty name is not mistaken for a missing one.
        QCOMPARE(commandLine.file.has_value(), file != "<none>");
        if (commandLine.file)
            QCOMPARE(QByteArray::fromStdString(*commandLine.file), file);
        QCOMPARE(QString::fromStdString(commandLine.error), error);
    }

    // The one text that --help prints, and the man page repeats.
    void usageText()
    {
        const QString text = QString::fromStdString(tovrane::UsageText());
        QVERIFY(text.startsWith("Usage: tovrane [OPTION]... [FILE]\n"));
        QVERIFY(text.endsWith('\n'));
        QVERIFY(text.contains("\n  -h, --help     show this help and exit\n"));
        QVERIFY(text.contains("\n  -v, --version  show the version and exit\n"));
        QVERIFY(text.contains("-platform NAME"));
        // The closing newline makes the last piece of the split empty, which passes. The limit of
        // 79 characters keeps a line within a terminal 80 columns wide.
        for (const QString& line : text.split('\n'))
            QVERIFY2(line.size() <= 79, qPrintable(line));
        QCOMPARE(QString::fromStdString(tovrane::VersionText()), QString("tovrane 1.0\n"));
    }

    // The program itself, with no display to reach and no platform chosen.
    void program_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");     // exactly
        QTest::addColumn<QByteArray>("errHas");  // contained; "" for an empty stderr
        QTest::addColumn<bool>("fullOutput");    // stdout is /dev/full

        // The expected output comes from the same function that usageText checks, so these rows
        // show that the program prints that text whole and adds nothing to it.
        const QByteArray usage = QByteArray::fromStdString(tovrane::UsageText());
        QTest::newRow("help") << QStringList{"--help"} << 0 << usage << QByteArray() << false;
        QTest::newRow("help_short") << QStringList{"-h"} << 0 << usage << QByteArray() << false;
        // The child has no display, so starting Qt with xcb would fail. Exit code 0 shows that
        // help is answered before Qt is started.
        QTest::newRow("help_with_qt_option") << QStringList{"-platform", "xcb", "--help"} << 0 << usage << QByteArray() << false;
        QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("tovrane 1.0\n") << QByteArray() << false;
        // Writing to /dev/full fails for lack of space. The lost output has to show in the exit
        // code, 1 instead of 0, and this row also expects nothing on the error stream.
        QTest::newRow("help_into_full_disk") << QStringList{"--help"} << 1 << QByteArray() << QByteArray() << true;
        QTest::newRow("unknown_option") << QStringList{"--frobnicate"} << 2 << QByteArray()
                                        << QByteArray("tovrane: unknown option '--frobnicate'\n") << false;
        QTest::newRow("two_files") << QStringList{"a.m3u", "b.m3u"} << 2 << QByteArray()
                                   << QByteArray("tovrane: more than one FILE given\n") << false;
        // The platform asked for reaches Qt, which cannot find it: Qt's own
        // message and exit code, not a refused option.
        QTest::newRow("platform_reaches_qt") << QStringList{"-platform", "nowhere", "list.m3u"} << 1 << QByteArray()
                                             << QByteArray("\"nowhere\"") << false;
        QTest::newRow("platform_with_two_dashes_reaches_qt") << QStringList{"--platform", "nowhere"} << 1 << QByteArray()
                                                             << QByteArray("\"nowhere\"") << false;
    }

    void program()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, errHas);
        QFETCH(bool, fullOutput);
        QProcess program;
        program.setProcessEnvironment(WithoutDisplay());
        // With the output redirected to a device there is nothing to read back, which is why the
        // comparison of standard output below is skipped for this case.
        if (fullOutput)
            program.setStandardOutputFile(QStringLiteral("/dev/full"));
        program.start(QStringLiteral(TOVRANE_PROGRAM), arguments);
        // Also false when the program could not be started, so a wrong path fails here and not in
        // a later comparison.
        QVERIFY(program.waitForFinished(30000));
        const QByteArray err = program.readAllStandardError();
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == exitCode, err.constData());
        if (!fullOutput)
            QCOMPARE(program.readAllStandardOutput(), out);
        // Any text contains the empty string, so an expected empty error stream needs an exact
        // comparison; contains would let every message pass.
        if (errHas.isEmpty())
            QCOMPARE(err, QByteArray());
        else
            QVERIFY2(err.contains(errHas), err.constData());
    }

    // The program with no display in its environment: its own message and
    // 1 before Qt starts, unless a platform or a display is named, which
    // Qt then tries and answers for.
    void display_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");  // NAME=VALUE
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("err");  // exactly, or contained when it is Qt's
        QTest::addColumn<bool>("qts");        // Qt answered, not the program

        const QByteArray none = "tovrane: cannot open a display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n";
        QTest::newRow("nothing_set") << QStringList{} << QStringList{} << 1 << none << false;
        QTest::newRow("with_file") << QStringList{"list.m3u"} << QStringList{} << 1 << none << false;
        // A variable that is set but empty names no display, so the answer is the same as with no
        // variable at all.
        QTest::newRow("empty_variables_are_unset")
            << QStringList{} << QStringList{"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="} << 1 << none << false;
        // Qt ignores a -platform without its value.
        QTest::newRow("platform_without_value") << QStringList{"-platform"} << QStringList{} << 1 << none << false;
        QTest::newRow("other_qt_option") << QStringList{"-style", "fusion"} << QStringList{} << 1 << none << false;
        // The command line is judged before the display: with both at fault, the answer is the
        // usage error and exit code 2, not 1.
        QTest::newRow("wrong_command_line_first")
            << QStringList{"--help=3"} << QStringList{} << 2
            << QByteArray("tovrane: option '--help' takes no value\nTry 'tovrane --help' for more information.\n") << false;
        QTest::newRow("platform_variable_reaches_qt")
            << QStringList{} << QStringList{"QT_QPA_PLATFORM=nowhere"} << 1 << QByteArray("\"nowhere\"") << true;
        QTest::newRow("display_option_reaches_qt")
            << QStringList{"-display", ":65000"} << QStringList{} << 1 << QByteArray(":65000") << true;
        QTest::newRow("display_variable_reaches_qt")
            << QStringList{} << QStringList{"DISPLAY=:65000"} << 1 << QByteArray(":65000") << true;
        // Qt's wording is not pinned down here. With an empty text the contains check holds for
        // any output, so this row rests on the exit code and on the absence of the program's own
        // prefix.
        QTest::newRow("wayland_socket_reaches_qt")
            << QStringList{} << QStringList{"WAYLAND_SOCKET=99"} << 1 << QByteArray() << true;
        QTest::newRow("wayland_variable_reaches_qt")
            << QStringList{} << QStringList{"WAYLAND_DISPLAY=tovrane-no-such-socket"} << 1 << QByteArray() << true;
    }

    void display()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, err);
        QFETCH(bool, qts);
        QProcess program;
        QProcessEnvironment variables = WithoutDisplay();
        // Splits at the first equals sign only, so a value may contain more of them. "DISPLAY="
        // inserts the variable with an empty value, which is not the same as leaving it out.
        for (const QString& variable : environment)
            variables.insert(variable.section('=', 0, 0), variable.section('=', 1));
        program.setProcessEnvironment(variables);
        program.start(QStringLiteral(TOVRANE_PROGRAM), arguments);
        QVERIFY(program.waitForFinished(30000));
        const QByteArray shown = program.readAllStandardError();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == exitCode, shown.constData());
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
        // The prefix with its colon tells who answered. The colon matters: the socket name
        // tovrane-no-such-socket may appear in Qt's message without counting as the program's own.
        if (qts) {
            QVERIFY2(shown.contains(err), shown.constData());
            QVERIFY2(!shown.contains("tovrane:"), shown.constData());
        } else {
            QCOMPARE(shown, err);
        }
    }

    // tovrane FILE, as the entry runs it: once the window is shown, FILE is
    // loaded as by Load after its dialog, a failure is shown and the
    // program goes on, and the Load dialog then offers FILE; confirmed
    // there, it loads the same file again.
    void fileGivenAtStart_data()
    {
        QTest::addColumn<QByteArray>("name");     // FILE, within a fresh folder
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("relative");       // FILE given relative to the working folder
        QTest::addColumn<QList<QByteArray>>("entries");
        QTest::addColumn<QString>("failure");     // the box's text, "" for none

        QTest::newRow("playlist") << QByteArray("list.m3u") << true << false << QList<QByteArray>{"a.mp3", "b.mp3"} << "";
        QTest::newRow("name_with_latin1_byte")
            << QByteArray("caf\xe9.m3u") << true << false << QList<QByteArray>{"a.mp3", "b.mp3"} << "";
        QTest::newRow("relative_name") << QByteArray("list.m3u") << true << true << QList<QByteArray>{"a.mp3", "b.mp3"} << "";
        // The two failures differ in what is missing: a file absent from an existing folder is not
        // found, while a path through an absent folder is an invalid filename. Both leave the list
        // empty.
        QTest::newRow("missing_file") << QByteArray("gone.m3u") << false << false << QList<QByteArray>{}
                                      << "File not found.";
        QTest::newRow("missing_folder") << QByteArray("no folder/gone.m3u") << false << false << QList<QByteArray>{}
                                        << "Invalid filename.";
    }

    void fileGivenAtStart()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, exists);
        QFETCH(bool, relative);
        QFETCH(QList<QByteArray>, entries);
        QFETCH(QString, failure);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Joined as bytes, because the name may hold a byte that is not UTF-8 and a QString would
        // not give it back. The file's three lines end in CR LF, and the #EXTINF line is expected
        // to yield no entry, so two remain.
        const std::string path = QFile::encodeName(folder.path()).toStdString() + "/" + name.toStdString();
        if (exists)
            QVERIFY(WriteFile(path, "a.mp3\r\n#EXTINF:1,x\r\nb.mp3\r\n"));
        const QString previousFolder = QDir::currentPath();
        if (relative)
            QVERIFY(QDir::setCurrent(folder.path()));
        const QByteArray given = relative ? name : QByteArray::fromStdString(path);

        const CommandLine commandLine = Read({given});
        QCOMPARE(commandLine.action, Action::Run);
        QVERIFY(commandLine.file.has_value());

        // The callbacks below only record what they see in these variables, and the checks come
        // after the run: a failed QCOMPARE inside a lambda would return from the lambda alone and
        // leave the program running.
        QString boxCaption, boxText;
        QString remembered, offeredName, offeredFolder;
        QByteArray rememberedBytes;
        bool activeAfterLoad = false;
        bool done = false;
        QList<QByteArray> loaded, reloaded;
        tovrane::test::ModalScript script;
        if (!failure.isEmpty()) {
            script.Then<QMessageBox>([&](QMessageBox* box) {
                boxCaption = box->windowTitle();
                boxText = box->text();
                box->accept();
            });
        }
        // This step is added after the one for the message box, in the order in which the two
        // windows come up: the failure at the start first, then the Load dialog that the poll
        // opens.
        script.Then<QFileDialog>([&](QFileDialog* d) {
            offeredName = tovrane::test::NameEdit(d)->text();
            offeredFolder = d->directory().absolutePath();
            // Confirmed as offered, an existing file is loaded again, by
            // its own bytes.
            if (exists) {
                tovrane::test::NameEdit(d)->setFocus();
                QTest::keyClick(tovrane::test::NameEdit(d), Qt::Key_Return);
            } else {
                d->reject();
            }
        });

        // Waits for the load (and its box) to be over, back in the run's own
        // event loop, then opens the Load dialog and ends the run.
        QTimer poll;
        // The poll is set up before RunProgram because that call does not return until the program
        // ends; from then on only timers and dialog callbacks can act.
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&] {
            // A loop level of 1 means that only the program's own event loop is running; while a
            // modal box is up, its nested loop makes it 2. The done flag keeps later ticks,
            // including those during the Load dialog, from going through these steps again.
            if (done || QThread::currentThread()->loopLevel() != 1 || Form1 == nullptr || !Form1->isVisible())
                return;
            // Waits for the expected result instead of a fixed time. For a missing file the list
            // is empty from the start, so there it is the box's text that shows the load is over.
            // If the state never comes, the watchdog ends the run.
            if (Entries() != entries || boxText.isEmpty() != failure.isEmpty())
                return;
            done = true;
            loaded = Entries();
            // Taken before the button is clicked, since the dialog would become the active window.
            activeAfterLoad = QApplication::activeWindow() == Form1;
            remembered = Form1->OpenDialog2->FileName();
            rememberedBytes = QByteArray::fromStdString(Form1->OpenDialog2->FileNameBytes());
            // The content is changed between the two loads, so finding c.mp3 afterwards proves
            // that the file was read again and that the old entries did not just stay.
            if (exists)
                WriteFile(path, "c.mp3\r\n");
            // The click is handled before it returns, with the dialog run inside it, so the
            // entries read on the next line are those after the second load.
            Form1->Button5->click();
            reloaded = Entries();
            Form1->close();
        });
        poll.start();
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // Turns a hang into a failure: after ten seconds the event loops are told to end with 99,
        // which the comparison with 0 below rejects.
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(10000);

        const int exitCode = tovrane::RunProgram({}, commandLine.file);
        // The working folder belongs to the whole process, so it is put back before the checks: a
        // failing one returns at once and would leave later tests in a folder about to be deleted.
        QDir::setCurrent(previousFolder);
        // QTemporaryDir removes by QString names, which cannot name every byte.
        ::unlink(path.c_str());
        QCOMPARE(exitCode, 0);
        // An exit code of 0 alone could come from a window closed early; done shows that the poll
        // reached its steps.
        QVERIFY(done);
        QVERIFY2(script.Fault().isEmpty(), qPrintable(script.Fault()));
        QCOMPARE(loaded, entries);
        QCOMPARE(boxText, failure);
        if (!failure.isEmpty())
            QCOMPARE(boxCaption, QString("Tovrane"));
        QVERIFY(activeAfterLoad);
        // As if chosen in the dialog: the full path, its bytes kept and its
        // text their lossless view, a byte that is not UTF-8 included.
        const QString full = tovrane::EntryToEdit(path);
        // Checked in every row: a relative FILE is remembered by its full path, and a FILE that
        // failed to load is remembered too.
        QCOMPARE(remembered, full);
        QCOMPARE(rememberedBytes, QByteArray::fromStdString(path));
        if (exists) {
            QCOMPARE(offeredName, QFileInfo(full).fileName());
            QCOMPARE(offeredFolder, QFileInfo(full).absolutePath());
            QCOMPARE(reloaded, QList<QByteArray>{"c.mp3"});
        }
    }
};

// Creates the application, runs the slots and returns the number of failures as the exit code. The
// class is defined in a source file, so the generated moc code has to be included after it.
QTEST_MAIN(TestCommandLine)
#include "test_commandline.moc"
