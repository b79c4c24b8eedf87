// The window over a large playlist, and the program's start-up, measured
// against their goals, at 1,000,000 and at 10,000,000 entries. Runs on Qt's
// offscreen platform (make bench sets it); start-up is also measured on the
// X server named by TOVRANE_BENCH_X_DISPLAY (bench/with-x-server.sh).
//
// Every goal is judged on the median of a fixed number of rounds (Rounds.h);
// where it has a yardstick, the two alternate round by round and each
// round's figure is their ratio. The program exits with 1 when a goal is
// missed, naming it.
//
// Start-up is timed from spawning a new process to its first painted frame,
// as seen by a probe preloaded into the program (startup_probe.cpp), so the
// program carries no marker of its own and both programs pay for loading
// Qt, as a user's start does.
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "Process.h"
#include "Rounds.h"
#include "playlist/Commands.h"
#include "playlist/PlaylistFile.h"
#include "ui/Unit1.h"
#include "ui/base/EntryText.h"
#include "ui/widgets/ListBox.h"
#include "ui/widgets/LongWork.h"
#include "ui/widgets/WindowFont.h"

extern char** environ;

namespace {

using namespace tovrane;
using bench::Clock;
using bench::kRounds;
using bench::Ms;
using bench::Ratios;
using bench::SpreadOf;
using bench::TimeMs;

bench::Goals goals;

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_ui: %s\n", what);
        std::exit(2);
    }
}

std::string Per(const char* what, int entries)
{
    return std::string(what) + (entries >= 10'000'000 ? " (10M)" : " (1M)");
}

// A playlist file of `entries` typical paths, a few with bytes that are not
// UTF-8, so the rows on screen take the slow decoding path too.
std::string WritePlaylistFile(int entries)
{
    char name[] = "/tmp/bench_ui_XXXXXX.m3u";
    const int fd = ::mkstemps(name, 4);
    Check(fd >= 0, "cannot create the playlist file");
    std::string text = "#EXTM3U\r\n";
    char line[160];
    for (int i = 0; i < entries; ++i) {
        const char* artist = i % 7 == 0 ? "Bj\xF6rk" : (i % 5 == 0 ? "Sigur R\xC3\xB3s" : "Some Artist");
        const int n = std::snprintf(line, sizeof line, "/home/user/Music/%s/Album %d/%02d - Track Title %d.mp3\r\n",
                                    artist, i / 12, i % 12 + 1, i);
        text.append(line, static_cast<std::size_t>(n));
        if (text.size() > (64u << 20) || i + 1 == entries) {
            Check(::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()),
                  "cannot write the playlist file");
            text.clear();
        }
    }
    ::close(fd);
    return name;
}

double FreeGigabytes(const char* folder)
{
    struct statvfs fs {};
    if (::statvfs(folder, &fs) != 0)
        return 0;
    return static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize) / 1e9;
}

// Bytes handed out by malloc, the large blocks it maps on its own included.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double CpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs what is pending, whether or not it paints.
void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Runs events until the counter has seen one more paint, then what is left
// pending; false when no paint came.
bool UntilPainted(const PaintCounter& counter)
{
    const int before = counter.paints;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (counter.paints == before) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    return true;
}

// The main window under measurement; commands go through its buttons, so
// the handlers, the model and the view all take part. The edit field is
// used through QLineEdit's interface only.
class Window {
public:
    Window()
        : list_(form_.ListBox1), edit_(form_.Edit1), listPaints_(list_->viewport()), editPaints_(edit_)
    {
    }

    Playlist& Document() { return form_.Document(); }
    // The window's own load: on a thread of its own, while the window waits
    // for it in its event loop.
    void Load(const std::string& file) { LoadShowingProgress(&form_, form_.Document(), file); }
    void Show()
    {
        form_.show();
        form_.activateWindow();
        Check(QTest::qWaitForWindowExposed(&form_), "the window was not exposed");
        Check(listPaints_.paints > 0 || UntilPainted(listPaints_), "the window did not paint");
        Settle();
    }
    void SetEditText(const std::string& text) { edit_->setText(EntryToEdit(text)); }
    void InsertText() { form_.Button8->click(); }
    void RemoveFile() { form_.Button3->click(); }
    void MoveUp() { form_.BitBtn1->click(); }
    void ChangeItem() { form_.Button1->click(); }

    // A key typed in the list, as the keyboard sends it.
    void TypeInList(Qt::Key key, const QString& text)
    {
        list_->setFocus();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(list_, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(list_, &release);
    }

    bool ListPainted() { return UntilPainted(listPaints_); }
    bool EditPainted() { return UntilPainted(editPaints_); }

    // A click on the row, as the user selects it; true once both the list
    // and the edit field have painted what it changed.
    bool ClickRow(int row)
    {
        const QPoint centre = list_->visualRect(list_->model()->index(row, 0)).center();
        const int editBefore = editPaints_.paints;
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, centre);
        if (!UntilPainted(listPaints_))
            return false;
        return editPaints_.paints != editBefore || UntilPainted(editPaints_);
    }

    // The time of one synchronous paint of every row on screen.
    double RepaintList()
    {
        return TimeMs([&] { list_->viewport()->repaint(); });
    }

    // The focus into the edit field by Tab, until it has painted.
    bool FocusEdit()
    {
        const int before = editPaints_.paints;
        edit_->setFocus(Qt::TabFocusReason);
        return editPaints_.paints != before || UntilPainted(editPaints_);
    }
    void FocusList() { list_->setFocus(Qt::TabFocusReason); }
    QLineEdit* Edit() { return edit_; }
    int EditPaints() const { return editPaints_.paints; }
    void ScrollToTop() { list_->verticalScrollBar()->setValue(0); }

private:
    TForm1 form_;
    ListBox* list_;
    QLineEdit* edit_;
    PaintCounter listPaints_;
    PaintCounter editPaints_;
};

// ------------------------------------------------------------- loading

// The core's first load of the file into a new Playlist, against the
// window's load (on a thread of its own, the window waiting for it in its
// event loop) into a new window until its list has painted, round by
// round. Both
// fill storage new to the process, as a user's first open does.
//
// This machine hands memory freed for a second or so back to its host and
// then pays for each page again, several times what the load itself costs.
// So that both loads find the same warm memory, each frees the other's
// list the moment before it starts.
void BenchLoad(const std::string& file, int entries)
{
    std::vector<double> core, shown;
    std::unique_ptr<Playlist> alone;
    std::unique_ptr<Window> window;
    // Round -1 only warms up: its core load has nothing freed before it.
    for (int round = -1; round < kRounds; ++round) {
        window.reset();
        alone = std::make_unique<Playlist>();
        core.push_back(TimeMs([&] { LoadPlaylist(*alone, file); }));
        Check(alone->Count() == entries, "the core loaded the wrong number of entries");

        window = std::make_unique<Window>();
        window->Show();
        alone.reset();
        shown.push_back(TimeMs([&] {
            window->Load(file);
            Check(window->ListPainted(), "the list did not paint after loading");
        }));
        Check(window->Document().Count() == entries, "the window loaded the wrong number of entries");
        if (round < 0) {
            core.clear();
            shown.clear();
        }
    }
    window.reset();
    std::printf("Loading %d entries into a new window, %d rounds alternating with the core alone\n", entries,
                kRounds);
    goals.Figure("core alone (LoadPlaylist)", SpreadOf(core), "ms");
    goals.Figure("into a new window, on its thread, until the list has painted", SpreadOf(shown), "ms");
    goals.AtMost(Per("window's load / core's load", entries), SpreadOf(Ratios(shown, core)), 1.3, "x");
}

constexpr const char* kResident = "--resident";

// Run as `bench_ui --resident FILE`: a new process shows the window, loads
// the file into it and paints; prints the resident bytes the load added
// beyond the entries' text, per entry.
int Resident(const char* file)
{
    Window window;
    window.Show();
    Settle();
    const long before = bench::StatusKiB("VmRSS");
    LoadPlaylist(window.Document(), file);
    Check(window.ListPainted(), "the list did not paint after loading");
    Settle();
    const long after = bench::StatusKiB("VmRSS");
    const Playlist& playlist = window.Document();
    std::printf("%.3f\n", (static_cast<double>(after - before) * 1024 - bench::TextBytes(playlist)) / playlist.Count());
    return 0;
}

double RunResident(const std::string& file)
{
    double perEntry = 0;
    Check(bench::FigureOfFreshRun("bench_ui", kResident, file, perEntry), "the resident-memory child failed");
    return perEntry;
}

void BenchResident(const std::string& file, int entries)
{
    std::vector<double> perEntry;
    for (int round = 0; round < kRounds; ++round)
        perEntry.push_back(RunResident(file));
    std::printf("Resident memory a load into a shown window adds, beyond the entries' text (%d new processes)\n",
                kRounds);
    goals.AtMost(Per("resident bytes per entry beyond its text", entries), SpreadOf(perEntry), 24, "B");
}

// ------------------------------------------------ commands and type-ahead

void BenchCommands(const std::string& file, int entries)
{
    constexpr int kEdits = 31;
    const int middle = entries / 2;
    Window window;
    window.Show();
    Playlist& document = window.Document();
    LoadPlaylist(document, file);
    Check(window.ListPainted(), "the list did not paint after loading");
    auto timed = [&window](const std::function<void()>& command) {
        return TimeMs([&] {
            command();
            Check(window.ListPainted(), "the list did not paint after a command");
        });
    };
    auto select = [&](int row) {
        document.SetItemIndex(row);
        Settle();
    };

    std::vector<double> insert, remove, moveUp, change;
    window.SetEditText("/home/user/Music/Inserted/New Track.mp3");
    for (int run = 0; run < kEdits; ++run) {
        select(0);
        insert.push_back(timed([&] { window.InsertText(); }));
        Check(document.ItemIndex() == 0 && document.Count() == entries + 1, "InsertText did not insert at the top");
        remove.push_back(timed([&] { window.RemoveFile(); }));
        Check(document.Count() == entries, "RemoveFile did not remove");
    }
    select(middle);
    for (int run = 0; run < kEdits; ++run)
        moveUp.push_back(timed([&] { window.MoveUp(); }));
    Check(document.ItemIndex() == middle - kEdits, "MoveUp did not move the selection");
    for (int run = 0; run < kEdits; ++run) {
        window.SetEditText("/home/user/Music/Changed/Track " + std::to_string(run) + ".mp3");
        change.push_back(timed([&] { window.ChangeItem(); }));
    }
    Check(document.Strings(document.ItemIndex()) == "/home/user/Music/Changed/Track 30.mp3",
          "ChangeItem did not change");

    // The arrow keys in the list, a row down and back up, as a user moves.
    std::vector<double> arrows;
    select(middle);
    for (int run = 0; run < kEdits; ++run) {
        const Qt::Key key = run % 2 == 0 ? Qt::Key_Down : Qt::Key_Up;
        arrows.push_back(timed([&] { window.TypeInList(key, QString()); }));
    }
    Check(document.ItemIndex() == middle + 1, "the arrow keys did not move the selection");

    std::printf("Editing commands on %d entries, in the window until painted (%d rounds)\n", entries, kEdits);
    goals.AtMostWithSlowest(Per("InsertText at the top", entries), SpreadOf(insert), 8, 10, "ms");
    goals.AtMostWithSlowest(Per("RemoveFile at the top", entries), SpreadOf(remove), 8, 10, "ms");
    goals.AtMost(Per("MoveUp in the middle", entries), SpreadOf(moveUp), 10, "ms");
    goals.AtMost(Per("ChangeItem in the middle", entries), SpreadOf(change), 10, "ms");
    goals.AtMost(Per("an arrow key in the list", entries), SpreadOf(arrows), 10, "ms");

    // No entry starts with any of these keys, so each search goes through
    // every row and finds nothing; the keys alternate round by round.
    struct Key {
        const char* name;
        Qt::Key key;
        QString text;
        std::vector<double> ms;
    };
    Key keys[] = {
        {"z", Qt::Key_Z, QStringLiteral("z"), {}},
        {"\xC3\xA9 (e acute)", Qt::Key_Eacute, QString(QChar(0xE9)), {}},
        {"\xC3\xBC (u diaeresis)", Qt::Key_Udiaeresis, QString(QChar(0xFC)), {}},
    };
    select(middle);
    for (int round = 0; round < kRounds; ++round) {
        for (Key& key : keys) {
            key.ms.push_back(TimeMs([&] {
                window.TypeInList(key.key, key.text);
                Settle();
            }));
            Check(document.ItemIndex() == middle, "a typed key that no entry starts with moved the selection");
        }
    }
    std::printf("A typed key that no entry starts with: a search of every row (%d rounds)\n", kRounds);
    for (const Key& key : keys)
        goals.AtMost(Per((std::string("key ") + key.name).c_str(), entries), SpreadOf(key.ms), 30, "ms");
}

// ----------------------------------------------------- a long entry

// One entry of 64 KiB, the longest a Playlist holds, among the million, on
// screen. The list shows the start of it only, so a repaint costs what it
// costs without it; selecting it puts all of it into the edit field.
//
// Heap is what malloc has handed out (mallinfo2: its blocks and the large
// ones it maps), measured once everything has painted: before selecting the
// entry, and after selecting it, focusing the edit field and typing a key
// there. The Playlist's own copy is there before and after.
void BenchLongEntry(const std::string& file)
{
    constexpr std::size_t kSize = 64 * 1024;
    constexpr int kLong = 3;
    constexpr int kShort = 10;
    std::string entry;
    entry.reserve(kSize + 64);
    for (int i = 0; entry.size() < kSize; ++i)
        entry += "/home/user/Music/A long line/" + std::to_string(i) + " - Track.mp3 ";
    entry.resize(kSize);

    Window window;
    window.Show();
    Playlist& document = window.Document();
    LoadPlaylist(document, file);
    Check(window.ListPainted(), "the list did not paint after loading");
    window.ScrollToTop();
    Check(window.ClickRow(kShort), "the short entry did not paint when selected");
    std::vector<double> plain, repaint;
    for (int round = 0; round < kRounds; ++round)
        plain.push_back(window.RepaintList());
    document.SetStrings(kLong, entry);
    Settle();
    for (int round = 0; round < kRounds; ++round)
        repaint.push_back(window.RepaintList());

    std::vector<double> select, key, held, left;
    QLineEdit* edit = window.Edit();
    for (int round = 0; round < kRounds + 1; ++round) {
        window.FocusList();
        Settle();
        const double heap = static_cast<double>(HeapInUse());
        const double selectMs = TimeMs([&] {
            Check(window.ClickRow(kLong), "the long entry did not paint when selected");
        });
        Settle();
        Check(EditToEntry(edit->text()).size() == kSize, "the edit field does not hold the whole entry");
        Check(window.FocusEdit(), "the edit field did not paint when focused");
        Settle();
        edit->setCursorPosition(0);
        Settle();
        const double keyMs = TimeMs([&] {
            QTest::keyClick(edit, Qt::Key_A, Qt::NoModifier);
            Check(window.EditPainted(), "the edit field did not paint after a key");
        });
        Settle();
        const double heapHeld = static_cast<double>(HeapInUse()) - heap;
        window.FocusList();
        Check(window.ClickRow(kShort), "the short entry did not paint when selected");
        Settle();
        const double heapLeft = static_cast<double>(HeapInUse()) - heap;
        // The first round also fills Qt's glyph and font caches.
        if (round == 0)
            continue;
        select.push_back(selectMs);
        key.push_back(keyMs);
        held.push_back(heapHeld / kSize);
        left.push_back(heapLeft / 1024);
    }

    // Idle with the long entry in the focused field and its cursor
    // blinking: the process's processor time over each second.
    Check(window.ClickRow(kLong), "the long entry did not paint when selected");
    Check(window.FocusEdit(), "the edit field did not paint when focused");
    Settle();
    std::vector<double> idle;
    const int paintsBefore = window.EditPaints();
    const auto idleStart = Clock::now();
    for (int round = 0; round < kRounds; ++round) {
        const double cpu = CpuSeconds();
        const auto start = Clock::now();
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        idle.push_back(100 * (CpuSeconds() - cpu) / wall);
    }
    const double idlePaints =
        (window.EditPaints() - paintsBefore) / std::chrono::duration<double>(Clock::now() - idleStart).count();

    std::printf("One entry of %zu bytes among the list's, on screen (%d rounds)\n", kSize, kRounds);
    goals.Figure("repaint of the list without it", SpreadOf(plain), "ms");
    goals.AtMost("repaint of the list with it", SpreadOf(repaint), 20, "ms");
    goals.AtMost("selecting the 64 KiB entry, until painted", SpreadOf(select), 50, "ms");
    goals.AtMost("a key in Edit1 holding it, until painted", SpreadOf(key), 50, "ms");
    goals.AtMost("heap the window holds for it, worked in / its size", SpreadOf(held), 64, "x");
    goals.AtMost("heap left once another entry is selected", SpreadOf(left), 64, "KiB");
    // Qt's own QLineEdit::paintEvent, which a plain QLineEdit pays alike.
    goals.Figure("idle focused Edit1 holding it, % of a core", SpreadOf(idle), "%");
    goals.Figure("  (paints of the field per idle second: its cursor)", idlePaints, "");
}

// ------------------------------------------------------------ start-up

// Starts `args[0]` with the start-up probe preloaded and `settings`
// (NAME=VALUE) in its environment in place of those names' values, and
// returns the milliseconds from the spawn to its first painted frame.
double TimeToFirstPaint(std::vector<std::string> args, const std::vector<std::string>& settings)
{
    int pipeFds[2];
    Check(::pipe(pipeFds) == 0, "pipe failed");
    std::vector<std::string> env = settings;
    env.push_back(std::string("LD_PRELOAD=") + TOVRANE_STARTUP_PROBE);
    env.push_back("STARTUP_PROBE_FD=" + std::to_string(pipeFds[1]));
    auto overridden = [&env](std::string_view setting) {
        const std::string_view name = setting.substr(0, setting.find('=') + 1);
        for (const std::string& mine : env)
            if (std::string_view(mine).substr(0, name.size()) == name)
                return true;
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e)
        if (!overridden(*e))
            env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t child = 0;
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    Check(spawned == 0, "could not start a program");

    pollfd readable {pipeFds[0], POLLIN, 0};
    char text[32] = {};
    ssize_t got = 0;
    if (::poll(&readable, 1, 20000) == 1)
        got = ::read(pipeFds[0], text, sizeof text - 1);
    ::close(pipeFds[0]);
    if (got <= 0)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    Check(got > 0, "a program ended or hung before its first paint");
    const long long painted = std::atoll(text);
    return static_cast<double>(painted - (start.tv_sec * 1000000000LL + start.tv_nsec)) / 1e6;
}

// The X server that bench/with-x-server.sh starts for start-up, with a
// window manager on it; null when there is none.
constexpr const char* kXDisplayVariable = "TOVRANE_BENCH_X_DISPLAY";

// Start-up of the program and of the bare window, both new processes,
// alternating round by round; the first rounds only warm the caches.
struct StartUps {
    std::vector<double> bare, text, menu, program;
};

StartUps TimeStartUps(int rounds, const std::vector<std::string>& settings, const QFont& font)
{
    const std::vector<std::string> bare = {TOVRANE_BARE_WINDOW};
    const std::vector<std::string> bareText = {TOVRANE_BARE_WINDOW, "text", font.family().toStdString(),
                                               std::to_string(font.pixelSize())};
    const std::vector<std::string> bareMenu = {TOVRANE_BARE_WINDOW, "menu", font.family().toStdString(),
                                               std::to_string(font.pixelSize())};
    const std::vector<std::string> program = {TOVRANE_PROGRAM};
    for (int warm = 0; warm < 2; ++warm) {
        TimeToFirstPaint(bare, settings);
        TimeToFirstPaint(bareText, settings);
        TimeToFirstPaint(bareMenu, settings);
        TimeToFirstPaint(program, settings);
    }
    StartUps ms;
    for (int round = 0; round < rounds; ++round) {
        ms.bare.push_back(TimeToFirstPaint(bare, settings));
        ms.text.push_back(TimeToFirstPaint(bareText, settings));
        ms.menu.push_back(TimeToFirstPaint(bareMenu, settings));
        ms.program.push_back(TimeToFirstPaint(program, settings));
    }
    return ms;
}

// The yardsticks show one line of text, or a menu bar with three menus, in
// the window's own font (the face and pixel size the program picks on this
// screen), so they pay for Qt's font set-up as the program does, and the
// ratios are what the program adds to that.
//
// What a user sees is start-up on a real window system: from exec until
// the main window is mapped and its first frame has reached the X server,
// under a window manager. Qt's offscreen platform maps nothing; its figures
// are printed for comparison, not judged. On X the two yardsticks lie a few
// per cent apart and the program a few milliseconds above them (a profile
// put most of that in Qt's scan of its image plugins and in building the
// window's twenty controls), so the figure is judged only as a guard
// against a start-up that grows: at most 1.35 times the window with a line.
void BenchStartUp()
{
    constexpr int kStartRounds = 15;
    const QFont font = WindowFont(ScreenWindowScale().fontPixels);
    const std::string face = font.family().toStdString() + " " + std::to_string(font.pixelSize()) + " px";

    const StartUps offscreen = TimeStartUps(kStartRounds, {"QT_QPA_PLATFORM=offscreen"}, font);
    std::printf("Start-up to the first painted window offscreen, nothing mapped (%d rounds, alternating)\n",
                kStartRounds);
    goals.Figure("bare QMainWindow program", SpreadOf(offscreen.bare), "ms");
    goals.Figure("bare one showing a line in " + face, SpreadOf(offscreen.text), "ms");
    goals.Figure("bare one with a menu bar in " + face, SpreadOf(offscreen.menu), "ms");
    goals.Figure("tovrane", SpreadOf(offscreen.program), "ms");
    goals.Figure("tovrane / bare window with a line of text", SpreadOf(Ratios(offscreen.program, offscreen.text)),
                 "x");
    goals.Figure("tovrane / bare window with a menu bar", SpreadOf(Ratios(offscreen.program, offscreen.menu)), "x");

    const char* display = std::getenv(kXDisplayVariable);
    const std::string what = "start-up on X: tovrane / bare window with a line (guard)";
    if (display == nullptr || *display == '\0') {
        goals.NotMeasured(what, "no X server: make bench runs this beside one (bench/with-x-server.sh)");
        return;
    }
    const StartUps x = TimeStartUps(kStartRounds, {"QT_QPA_PLATFORM=xcb", std::string("DISPLAY=") + display}, font);
    std::printf("Start-up on an X server with a window manager, until the main window is mapped and its first\n"
                "frame has reached the server (%d rounds, alternating)\n",
                kStartRounds);
    goals.Figure("bare QMainWindow program", SpreadOf(x.bare), "ms");
    goals.Figure("bare one showing a line in " + face, SpreadOf(x.text), "ms");
    goals.Figure("bare one with a menu bar in " + face, SpreadOf(x.menu), "ms");
    goals.Figure("tovrane", SpreadOf(x.program), "ms");
    goals.Figure("tovrane / bare window with a menu bar", SpreadOf(Ratios(x.program, x.menu)), "x");
    goals.AtMost(what, SpreadOf(Ratios(x.program, x.text)), 1.35, "x");
    goals.Figure("  (bare window with a menu bar / with a line)", SpreadOf(Ratios(x.menu, x.text)), "x");
    goals.Figure("  (tovrane / bare window without text, for reference)", SpreadOf(Ratios(x.program, x.bare)), "x");
}

void RunSize(int entries, bool longEntry)
{
    std::printf("\n== %d entries\n", entries);
    const std::string file = WritePlaylistFile(entries);
    BenchLoad(file, entries);
    BenchResident(file, entries);
    BenchCommands(file, entries);
    if (longEntry)
        BenchLongEntry(file);
    ::unlink(file.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, also into a pipe
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], kResident) == 0)
        return Resident(argv[2]);
    // `bench_ui 1000000` runs one size only, `bench_ui start-up` start-up only.
    if (argc == 2 && std::strcmp(argv[1], "start-up") == 0) {
        BenchStartUp();
        return goals.Finish("bench_ui");
    }
    const int only = argc == 2 ? std::atoi(argv[1]) : 0;

    if (only == 0)
        BenchStartUp();
    if (only == 0 || only == 1'000'000)
        RunSize(1'000'000, true);
    if (only == 0 || only == 10'000'000) {
        // The file is some 700 MB; two windows' worth of memory is about
        // 1.6 GB at a time.
        const double free = FreeGigabytes("/tmp");
        if (free < 3) {
            std::printf("\n== 10000000 entries\n");
            bench::Goals::Skipped("every 10M figure", "only " + std::to_string(free) + " GB free in /tmp, below 3 GB");
        } else {
            RunSize(10'000'000, false);
        }
    }
    if (only != 0 && only != 1'000'000 && only != 10'000'000)
        RunSize(only, true);
    return goals.Finish("bench_ui");
}
