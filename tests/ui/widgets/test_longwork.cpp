// Long work on a thread of its own while the window waits: nothing shows
// for work that ends within the delay, the progress window after it, Cancel
// in each of its ways, a Failure carried back to the GUI thread, no input
// and no handler reaching the main window meanwhile, and loads and saves
// through the window that are cancelled or fail.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "playlist/Failure.h"
#include "playlist/PlaylistFile.h"
#include "playlist/Progress.h"
#include "tests/playlist/SystemCallHooks.h"
#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/ModalWatcher.h"
#include "ui/base/FailureDisplay.h"
#include "ui/widgets/LongWork.h"

using namespace std::chrono_literals;
using tovrane::Progress;
using tovrane::RunLongWork;
using tovrane::WorkOutcome;

namespace {

// Holds the work back until the test lets it go.
class Gate {
public:
    void Open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

QDialog* ShownProgressWindow()
{
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (modal == nullptr || !modal->isVisible() || modal->objectName() != QLatin1String("ProgressWindow"))
        return nullptr;
    return modal;
}

// Runs act on the progress window once it shows, from a timer inside the
// wait's own loop; gives up (and records it) after a while, so that a test
// cannot hang on a window that never comes.
class OnProgressWindow : public QObject {
public:
    explicit OnProgressWindow(std::function<void(QDialog*)> act) : act_(std::move(act))
    {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start();
        clock_.start();
    }
    bool Ran() const { return ran_; }
    qint64 ShownAfterMs() const { return shownAfter_; }

private:
    void Poll()
    {
        if (QDialog* window = ShownProgressWindow()) {
            timer_.stop();
            shownAfter_ = clock_.elapsed();
            ran_ = true;
            act_(window);
        } else if (clock_.elapsed() > 20000) {
            timer_.stop();
        }
    }

    std::function<void(QDialog*)> act_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool ran_ = false;
    qint64 shownAfter_ = -1;
};

// Counts every showing of a progress window, however short.
class ShowCounter : public QObject {
public:
    ShowCounter() { qApp->installEventFilter(this); }
    ~ShowCounter() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("ProgressWindow"))
            ++shown;
        return false;
    }
};

QPushButton* CancelButton(QDialog* window)
{
    return window->findChild<QPushButton*>();
}

// What a test hands to its work and sees of it afterwards; held by the work
// too, so that freeing it shows the work's own end.
struct WorkProbe {
    Gate gate;
    std::atomic<bool> sawCancel{false};
};

// Lets the work go after a while in any case, so that a step that failed
// (and so never let it go) fails the test instead of hanging it.
std::shared_ptr<WorkProbe> NewProbe(QObject* context)
{
    auto probe = std::make_shared<WorkProbe>();
    QTimer::singleShot(20000, context, [held = std::weak_ptr<WorkProbe>(probe)] {
        if (const auto probe = held.lock())
            probe->gate.Open();
    });
    return probe;
}

// Opens the gate on the way out of a step, also when a check in it fails.
struct OpenOnExit {
    Gate& gate;
    ~OpenOnExit() { gate.Open(); }
};

}  // namespace

class TestLongWork : public QObject {
    Q_OBJECT
private slots:
    void quickWorkShowsNothing();
    void progressWindow_data();
    void progressWindow();
    void cancel_data();
    void cancel();
    void noCancelOnceCommitted();
    void programEndWaitsForCommittedWork();
    void failureReachesTheGuiThread();
    void noInputReachesTheMainWindow();
    void accessible();
    void cancelledLoadLeavesTheWindow();
    void failedLoadHandsOverWhatItRead_data();
    void failedLoadHandsOverWhatItRead();
    void fifoFedSlowlyLoadsEveryEntry();
    void cancelledSaveLeavesTheOldFile();
};

void TestLongWork::quickWorkShowsNothing()
{
    QWidget over;
    over.show();
    ShowCounter counter;
    std::thread::id ranOn;
    const WorkOutcome outcome = RunLongWork(&over, QStringLiteral("Loading x"), [&](Progress& progress) {
        progress.Start(10);
        progress.Advance(10);
        ranOn = std::this_thread::get_id();
    });
    QVERIFY(outcome.ended);
    QVERIFY(!outcome.failure);
    QCOMPARE(counter.shown, 0);
    QVERIFY(ranOn != std::thread::id());
    QVERIFY(ranOn != std::this_thread::get_id());
}

void TestLongWork::progressWindow_data()
{
    QTest::addColumn<quint64>("total");
    QTest::addColumn<quint64>("done");
    QTest::addColumn<int>("barMaximum");  // 0 for a busy bar
    QTest::addColumn<int>("barValue");
    QTest::newRow("bytes of a file") << quint64(1000) << quint64(250) << 1000 << 250;
    // A file that grew while it was read shows a full bar, not the bar of before.
    QTest::newRow("file grown past its size") << quint64(1000) << quint64(1500) << 1000 << 1000;
    QTest::newRow("nothing known of a pipe") << quint64(0) << quint64(4096) << 0 << -1;
    // 2^40 bytes counted in units of 2^10, so the bar's int holds them.
    QTest::newRow("larger than an int counts") << (quint64(1) << 40) << (quint64(1) << 39) << (1 << 30) << (1 << 29);
}

// After the delay, over the window it was given: the title, what it says,
// how far the work has got; modal, and gone once the work ends.
void TestLongWork::progressWindow()
{
    QFETCH(quint64, total);
    QFETCH(quint64, done);
    QFETCH(int, barMaximum);
    QFETCH(int, barValue);
    QWidget over;
    over.show();
    auto probe = NewProbe(&over);
    QString title, text;
    int maximum = -2, value = -2;
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    bool cancelEnabled = false;
    OnProgressWindow watch([&](QDialog* window) {
        const OpenOnExit open{probe->gate};
        title = window->windowTitle();
        text = window->findChild<QLabel*>()->text();
        parent = window->parentWidget();
        modality = window->windowModality();
        auto* bar = window->findChild<QProgressBar*>();
        // The bar follows the work within its next update.
        QTRY_VERIFY(bar->maximum() == barMaximum && (barMaximum == 0 || bar->value() == barValue));
        maximum = bar->maximum();
        value = bar->value();
        cancelEnabled = CancelButton(window)->isEnabled();
    });
    const WorkOutcome outcome = RunLongWork(&over, QStringLiteral("Loading /tmp/list.m3u"), [probe, total, done](Progress& progress) {
        progress.Start(total);
        progress.Advance(done);
        probe->gate.Wait();
    });
    QVERIFY(watch.Ran());
    QVERIFY(outcome.ended);
    QVERIFY2(watch.ShownAfterMs() >= tovrane::kProgressDelay.count(), qPrintable(QString::number(watch.ShownAfterMs())));
    QCOMPARE(title, QStringLiteral("Tovrane"));
    QCOMPARE(text, QStringLiteral("Loading /tmp/list.m3u"));
    QCOMPARE(parent, &over);
    QCOMPARE(modality, Qt::ApplicationModal);
    QCOMPARE(maximum, barMaximum);
    if (barMaximum > 0)
        QCOMPARE(value, barValue);
    QVERIFY(cancelEnabled);
    QVERIFY(ShownProgressWindow() == nullptr);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestLongWork::cancel_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << QStringLiteral("button");
    QTest::newRow("Escape") << QStringLiteral("escape");
    QTest::newRow("close box") << QStringLiteral("close");
}

// A work that never comes back: Cancel gives the window back at once, and
// the work, left behind with what it holds, is freed when it ends.
void TestLongWork::cancel()
{
    QFETCH(QString, how);
    QWidget over;
    over.show();
    auto probe = NewProbe(&over);
    const std::weak_ptr<WorkProbe> held = probe;
    OnProgressWindow watch([&](QDialog* window) {
        if (how == QLatin1String("button"))
            QTest::mouseClick(CancelButton(window), Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(window, Qt::Key_Escape);
        else
            window->close();
    });
    const WorkOutcome outcome = RunLongWork(&over, QStringLiteral("Loading fifo"), [probe](Progress& progress) {
        probe->gate.Wait();  // a read that does not return
        try {
            progress.ThrowIfCancelled();
        } catch (const tovrane::Cancelled&) {
            probe->sawCancel = true;
            throw;
        }
    });
    QVERIFY(watch.Ran());
    QVERIFY(!outcome.ended);
    QVERIFY(!outcome.failure);
    QVERIFY(ShownProgressWindow() == nullptr);
    // The work is still blocked, and still holds its own.
    QVERIFY(!probe->sawCancel);
    QVERIFY(held.use_count() >= 2);
    probe->gate.Open();
    QTRY_VERIFY(probe->sawCancel);
    probe.reset();
    QTRY_VERIFY(held.expired());
}

// From the commit on, Escape and the close box do nothing, Cancel is
// disabled, and the work runs to its end.
void TestLongWork::noCancelOnceCommitted()
{
    QWidget over;
    over.show();
    auto probe = NewProbe(&over);
    bool disabled = false, stayed = false;
    OnProgressWindow watch([&](QDialog* window) {
        const OpenOnExit open{probe->gate};
        QTRY_VERIFY(!CancelButton(window)->isEnabled());
        disabled = true;
        QTest::keyClick(window, Qt::Key_Escape);
        window->close();
        QTest::mouseClick(CancelButton(window), Qt::LeftButton);
        QCoreApplication::processEvents();
        stayed = window->isVisible();
    });
    const WorkOutcome outcome = RunLongWork(&over, QStringLiteral("Saving x"), [probe](Progress& progress) {
        progress.Start(2);
        progress.Commit();
        probe->gate.Wait();
        progress.ThrowIfCancelled();
    });
    QVERIFY(watch.Ran());
    QVERIFY(disabled);
    QVERIFY(stayed);
    QVERIFY(outcome.ended);
    QVERIFY(!outcome.failure);
}

// The end of the run, taken while a work past its commit runs on: such a
// work may still read the window's entries, so the command waits for its
// end, however long that takes, and does not leave it behind. Run inside
// the application's own loop, whose end the end request is.
void TestLongWork::programEndWaitsForCommittedWork()
{
    QWidget over;
    over.show();
    struct Shared {
        std::atomic<bool> committed{false}, finished{false};
    };
    auto shared = std::make_shared<Shared>();
    WorkOutcome outcome;
    bool finishedOnReturn = false;
    QTimer endRequest;
    endRequest.setInterval(1);
    connect(&endRequest, &QTimer::timeout, [&] {
        if (shared->committed) {
            endRequest.stop();
            QCoreApplication::exit(0);
        }
    });
    QTimer::singleShot(0, [&] {
        endRequest.start();
        outcome = RunLongWork(
            &over, QStringLiteral("Saving x"),
            [shared](Progress& progress) {
                progress.Commit();
                shared->committed = true;
                // The rest of the save, long enough that a command that did
                // not wait for it would return first.
                std::this_thread::sleep_for(300ms);
                shared->finished = true;
            },
            10s);
        finishedOnReturn = shared->finished;
    });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(outcome.ended);
    QVERIFY(finishedOnReturn);
    QTRY_VERIFY(shared->finished);  // a work left behind ends before the test does
}

// A Failure thrown on the work's thread is thrown again by the wrapper on
// the GUI thread, where only the handler's guard catches it.
void TestLongWork::failureReachesTheGuiThread()
{
    QWidget over;
    over.show();
    const WorkOutcome outcome = RunLongWork(&over, QStringLiteral("Saving x"),
                                            [](Progress&) { throw tovrane::Failure("Stream write error"); });
    QVERIFY(outcome.ended);
    QVERIFY(outcome.failure);
    try {
        std::rethrow_exception(outcome.failure);
        QFAIL("nothing thrown");
    } catch (const tovrane::Failure& failure) {
        QCOMPARE(failure.Message(), std::string("Stream write error"));
    }

    tovrane::Playlist playlist;
    QTemporaryDir dir;
    const std::string missing = QDir(dir.path()).filePath(QStringLiteral("missing/list.m3u")).toStdString();
    QVERIFY_THROWS_EXCEPTION(tovrane::Failure, tovrane::SaveShowingProgress(&over, playlist, missing));
}

// While the work runs, neither a handler reached another way (an assistive
// tool's press) nor the user's keys reach the main window; afterwards the
// next key does.
void TestLongWork::noInputReachesTheMainWindow()
{
    MainWindowFixture f;
    QVERIFY(f.Open({"alpha", "bravo"}, 0, QStringLiteral("typed")));
    f.form->ListBox1->setFocus();
    auto probe = NewProbe(f.form.get());
    bool pressedBefore = false;
    QTimer::singleShot(50, [&] {
        // Before the progress window: Remove File and Clear All.
        QVERIFY(ShownProgressWindow() == nullptr);
        f.form->Button3->click();
        f.form->ClearAll1->trigger();
        pressedBefore = true;
    });
    OnProgressWindow watch([&](QDialog*) {
        const OpenOnExit open{probe->gate};
        f.form->Button3->click();
        // Type-ahead in the list would select "bravo".
        QTest::keyClick(f.form->windowHandle(), Qt::Key_B);
    });
    // A longer delay than the program's, so the presses surely come before
    // the progress window however slow the machine.
    const WorkOutcome outcome = RunLongWork(
        f.form.get(), QStringLiteral("Loading x"), [probe](Progress&) { probe->gate.Wait(); }, 2s);
    QVERIFY(outcome.ended);
    QVERIFY(pressedBefore);
    QVERIFY(watch.Ran());
    QCOMPARE(f.Entries(), (Entries{"alpha", "bravo"}));
    QCOMPARE(f.ItemIndex(), 0);
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("typed"));
    QTRY_VERIFY(QApplication::activeWindow() == f.form.get());
    QTest::keyClick(f.form->windowHandle(), Qt::Key_B);
    QCOMPARE(f.ItemIndex(), 1);
}

// Named for an assistive tool; its bar's value readable, Cancel pressable.
void TestLongWork::accessible()
{
    QWidget over;
    over.show();
    auto probe = NewProbe(&over);
    QString name, cancelName;
    QAccessible::Role role = QAccessible::NoRole;
    double value = -1, maximum = -1;
    OnProgressWindow watch([&](QDialog* window) {
        QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(window);
        name = dialog->text(QAccessible::Name);
        role = dialog->role();
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(window->findChild<QProgressBar*>());
        QTRY_VERIFY(bar->valueInterface()->currentValue().toDouble() == 300);
        value = bar->valueInterface()->currentValue().toDouble();
        maximum = bar->valueInterface()->maximumValue().toDouble();
        QAccessibleInterface* cancel = QAccessible::queryAccessibleInterface(CancelButton(window));
        cancelName = cancel->text(QAccessible::Name);
        cancel->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    });
    const WorkOutcome outcome = RunLongWork(&over, QStringLiteral("Saving list.m3u"), [probe](Progress& progress) {
        progress.Start(1200);
        progress.Advance(300);
        probe->gate.Wait();
    });
    probe->gate.Open();
    QVERIFY(watch.Ran());
    QVERIFY(!outcome.ended);  // the press cancelled it
    QCOMPARE(role, QAccessible::Dialog);
    QVERIFY2(name.contains(QStringLiteral("Saving list.m3u")), qPrintable(name));
    QCOMPARE(value, 300.0);
    QCOMPARE(maximum, 1200.0);
    QCOMPARE(cancelName, QStringLiteral("Cancel"));
}

namespace {

// A FIFO whose writer the test holds: open for reading and writing, so the
// load's open does not wait and its read waits for whatever the test sends.
struct Fifo {
    QTemporaryDir dir;
    std::string path;
    int writer = -1;
    Fifo()
    {
        path = QDir(dir.path()).filePath(QStringLiteral("slow.m3u")).toStdString();
        if (::mkfifo(path.c_str(), 0600) == 0)
            writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    void Send(const std::string& bytes) const { QVERIFY(::write(writer, bytes.data(), bytes.size()) == ssize_t(bytes.size())); }
    void CloseWriter()
    {
        if (writer >= 0)
            ::close(writer);
        writer = -1;
    }
    ~Fifo() { CloseWriter(); }
};

}  // namespace

// Cancel of a load that hangs in its read: the entries, the selection and
// the edit field as they were, no failure box, the window active again.
void TestLongWork::cancelledLoadLeavesTheWindow()
{
    Fifo fifo;
    QVERIFY(fifo.writer >= 0);
    fifo.Send("half a line");
    MainWindowFixture f;
    QVERIFY(f.Open({"one", "two", "three"}, 1, QStringLiteral("edited")));
    ShowCounter counter;
    OnProgressWindow watch([](QDialog* window) { QTest::keyClick(window, Qt::Key_Escape); });
    // Any other modal window (a failure box) is closed and recorded.
    ModalWatcher others;
    tovrane::Guard([&] { tovrane::LoadShowingProgress(f.form.get(), f.form->Document(), fifo.path); });
    QVERIFY(watch.Ran());
    QCOMPARE(counter.shown, 1);
    for (const SeenModal& seen : others.Seen())
        QCOMPARE(seen.className, QStringLiteral("QDialog"));  // the progress window only
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(f.Entries(), (Entries{"one", "two", "three"}));
    QCOMPARE(f.ItemIndex(), 1);
    QCOMPARE(f.ViewRow(), 1);
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("edited"));
    QTRY_VERIFY(QApplication::activeWindow() == f.form.get());
}

void TestLongWork::failedLoadHandsOverWhatItRead_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("failingRead");  // 0: none
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QString>("message");
    QTest::newRow("opening fails") << false << 0 << Entries{} << QStringLiteral("File not found");
    QTest::newRow("the second read fails") << true << 2 << Entries{"a", "b"} << QStringLiteral("I/O error 5");
}

// A load that fails hands over what it read up to the failure, or nothing
// where opening failed; the edit field keeps its text.
void TestLongWork::failedLoadHandsOverWhatItRead()
{
    QFETCH(bool, exists);
    QFETCH(int, failingRead);
    QFETCH(Entries, entries);
    QFETCH(QString, message);
    MainWindowFixture f;
    QVERIFY(f.Open({"one"}, 0, QStringLiteral("kept")));
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("list.m3u"));
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a\r\nb\r\n");
    }
    tovrane::test::Hooks hooks;
    if (failingRead > 0)
        tovrane::test::Hooks::state.read = tovrane::test::FailRead(failingRead, EIO);
    try {
        tovrane::LoadShowingProgress(f.form.get(), f.form->Document(), path.toStdString());
        QFAIL("no failure");
    } catch (const tovrane::Failure& failure) {
        QCOMPARE(QString::fromStdString(failure.Message()), message);
    }
    QCOMPARE(f.Entries(), entries);
    QCOMPARE(f.ItemIndex(), -1);
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("kept"));
}

// A FIFO fed over a while: the progress window shows a busy bar, and the
// load ends with every entry.
void TestLongWork::fifoFedSlowlyLoadsEveryEntry()
{
    Fifo fifo;
    QVERIFY(fifo.writer >= 0);
    MainWindowFixture f;
    QVERIFY(f.Open({"old"}, 0));
    int barMaximum = -1;
    OnProgressWindow watch([&](QDialog* window) {
        barMaximum = window->findChild<QProgressBar*>()->maximum();
        fifo.Send("one\r\n#comment\r\n");
        fifo.Send("two\r\nthree");
        fifo.CloseWriter();
    });
    tovrane::LoadShowingProgress(f.form.get(), f.form->Document(), fifo.path);
    QVERIFY(watch.Ran());
    QCOMPARE(barMaximum, 0);
    QCOMPARE(f.Entries(), (Entries{"one", "two", "three"}));
    QCOMPARE(f.ItemIndex(), -1);
}

// A save whose write hangs, cancelled before the rename: the old file byte
// for byte as it was, and no temporary file left once the write returns.
void TestLongWork::cancelledSaveLeavesTheOldFile()
{
    QTemporaryDir dir;
    const QString target = QDir(dir.path()).filePath(QStringLiteral("list.m3u"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old one\r\nold two\r\n");
    }
    tovrane::Playlist playlist;
    playlist.Add("new");
    QWidget over;
    over.show();
    auto probe = NewProbe(&over);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    tovrane::test::Hooks hooks;
    std::atomic<int> writes{0};
    tovrane::test::Hooks::state.write = [&](int, int fd, const void* data, std::size_t size) -> ssize_t {
        ++writes;
        probe->gate.Wait();  // a file system that does not answer
        return ::write(fd, data, size);
    };
    OnProgressWindow watch([&](QDialog* window) {
        QVERIFY(CancelButton(window)->isEnabled());
        QTest::mouseClick(CancelButton(window), Qt::LeftButton);
    });
    const std::string name = target.toStdString();
    const WorkOutcome outcome = RunLongWork(&over, tovrane::SavingText(name), [&playlist, name, ended](Progress& progress) {
        struct Mark {
            std::shared_ptr<std::atomic<bool>> ended;
            ~Mark() { *ended = true; }
        } mark{ended};
        tovrane::SavePlaylist(playlist, name, progress);
    });
    QVERIFY(watch.Ran());
    QVERIFY(!outcome.ended);
    QCOMPARE(writes.load(), 1);
    probe->gate.Open();
    QTRY_VERIFY(ended->load());
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("old one\r\nold two\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("list.m3u")});
}

QTEST_MAIN(TestLongWork)
#include "test_longwork.moc"
