// The window over a large playlist, and the program's start-up, measured
// against their goals. Runs on Qt's offscreen platform (make bench sets it).
//
// Every figure is a median of several runs, alternated with its yardstick
// where it has one, so that a busy machine slows both alike. The program
// exits with 1 when a goal is missed.
//
// Start-up is timed from spawning a new process to its first painted frame,
// as seen by a probe preloaded into the program (startup_probe.cpp), so the
// program carries no marker of its own and both programs pay for loading
// Qt, as a user's start does.
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "playlist/Commands.h"
#include "playlist/PlaylistFile.h"
#include "ui/Unit1.h"
#include "ui/base/EntryText.h"
#include "ui/widgets/ListBox.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace tovrane;

constexpr int kEntries = 1'000'000;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool allMet = true;

void Figure(const char* what, double value, const char* unit)
{
    std::printf("  %-52s %10.2f %s\n", what, value, unit);
}

void Goal(const char* what, double value, double goal, const char* unit)
{
    const bool met = value <= goal;
    allMet = allMet && met;
    std::printf("  %-52s %10.2f %-3s goal <= %.2f %s  %s\n", what, value, unit, goal, unit, met ? "met" : "MISSED");
}

// A playlist file of kEntries typical paths, a few with bytes that are not
// UTF-8, so the rows on screen take the slow decoding path too.
std::string WritePlaylistFile()
{
    char name[] = "/tmp/bench_ui_XXXXXX.m3u";
    const int fd = ::mkstemps(name, 4);
    if (fd < 0) {
        std::perror("mkstemps");
        std::exit(2);
    }
    std::string text = "#EXTM3U\r\n";
    text.reserve(70u * kEntries);
    char line[160];
    for (int i = 0; i < kEntries; ++i) {
        const char* artist = i % 7 == 0 ? "Bj\xF6rk" : (i % 5 == 0 ? "Sigur R\xC3\xB3s" : "Some Artist");
        const int n = std::snprintf(line, sizeof line, "/home/user/Music/%s/Album %d/%02d - Track Title %d.mp3\r\n",
                                    artist, i / 12, i % 12 + 1, i);
        text.append(line, static_cast<std::size_t>(n));
    }
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::perror("write");
        std::exit(2);
    }
    ::close(fd);
    return name;
}

// Bytes handed out by malloc, the large blocks it maps on its own included.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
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

// The main window under measurement; commands go through its buttons, so
// the handlers, the model and the view all take part.
class Window {
public:
    Window()
    {
        counter_ = new PaintCounter(form_.ListBox1->viewport());
        editCounter_ = new PaintCounter(form_.Edit1);
    }

    Playlist& Document() { return form_.Document(); }
    void Show() { form_.show(); }
    void SetEditText(const std::string& text) { form_.Edit1->setText(EntryToEdit(text)); }
    void InsertText() { form_.Button8->click(); }
    void RemoveFile() { form_.Button3->click(); }
    void MoveUp() { form_.BitBtn1->click(); }
    void ChangeItem() { form_.Button1->click(); }
    void TypeLetter(char letter)
    {
        form_.ListBox1->setFocus();
        QTest::keyClick(form_.ListBox1, letter);
    }

    // Runs events until the list has painted once more, then what is left
    // pending; false when no paint came.
    bool UntilPainted() { return UntilPainted(*counter_); }

    // A click on the row, as the user selects it; true once both the list
    // and the edit field have painted what it changed.
    bool ClickRow(int row)
    {
        ListBox* list = form_.ListBox1;
        const QPoint centre = list->visualRect(list->model()->index(row, 0)).center();
        const int editBefore = editCounter_->paints;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        if (!UntilPainted(*counter_))
            return false;
        return editCounter_->paints != editBefore || UntilPainted(*editCounter_);
    }

    // The time of one synchronous paint of every row on screen.
    double RepaintList()
    {
        const auto start = Clock::now();
        form_.ListBox1->viewport()->repaint();
        return Ms(Clock::now() - start);
    }

    // The focus into the edit field by Tab, until it has painted.
    bool FocusEdit()
    {
        const int before = editCounter_->paints;
        form_.Edit1->setFocus(Qt::TabFocusReason);
        return editCounter_->paints != before || UntilPainted(*editCounter_);
    }
    void FocusList() { form_.ListBox1->setFocus(Qt::TabFocusReason); }

    void ScrollToTop() { form_.ListBox1->verticalScrollBar()->setValue(0); }
    qsizetype EditLength() const { return form_.Edit1->text().size(); }

    // Runs what is pending, whether or not it paints.
    void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

private:
    bool UntilPainted(const PaintCounter& counter)
    {
        const int before = counter.paints;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (counter.paints == before) {
            if (Clock::now() > deadline)
                return false;
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        return true;
    }

    TForm1 form_;
    PaintCounter* counter_ = nullptr;
    PaintCounter* editCounter_ = nullptr;
};

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_ui: %s\n", what);
        std::exit(2);
    }
}

void BenchLoad(Window& window, const std::string& file)
{
    constexpr int kRuns = 5;
    std::vector<double> core;
    std::vector<double> shown;
    Playlist alone;
    // Heap growth of the first load only: later loads reuse what the view
    // kept from the one before.
    double coreHeap = 0;
    double windowHeap = 0;
    for (int run = 0; run < kRuns; ++run) {
        alone.Clear();
        std::size_t heap = HeapInUse();
        auto start = Clock::now();
        LoadPlaylist(alone, file);
        core.push_back(Ms(Clock::now() - start));
        if (run == 0)
            coreHeap = static_cast<double>(HeapInUse()) - static_cast<double>(heap);
        Check(alone.Count() == kEntries, "the core loaded the wrong number of entries");

        ClearAll(window.Document());
        window.Settle();
        heap = HeapInUse();
        start = Clock::now();
        LoadPlaylist(window.Document(), file);
        Check(window.UntilPainted(), "the list did not paint after loading");
        shown.push_back(Ms(Clock::now() - start));
        if (run == 0)
            windowHeap = static_cast<double>(HeapInUse()) - static_cast<double>(heap);
        Check(window.Document().Count() == kEntries, "the window loaded the wrong number of entries");
    }
    alone.Clear();
    const double coreMs = Median(core);
    const double shownMs = Median(shown);
    std::printf("Loading %d entries (median of %d)\n", kEntries, kRuns);
    Figure("core alone (LoadPlaylist)", coreMs, "ms");
    Figure("into the window, until the list has painted", shownMs, "ms");
    Goal("window / core", shownMs / coreMs, 1.2, "x");
    const double perRow = (windowHeap - coreHeap) / kEntries;
    // An object or a cached string per row would cost well over 16 bytes.
    Goal("heap the model and view add per entry", perRow, 16, "B");
}

void BenchCommands(Window& window)
{
    constexpr int kRuns = 31;
    constexpr int kMiddle = kEntries / 2;
    Playlist& document = window.Document();
    auto timed = [&window](const std::function<void()>& command) {
        const auto start = Clock::now();
        command();
        Check(window.UntilPainted(), "the list did not paint after a command");
        return Ms(Clock::now() - start);
    };
    auto select = [&](int row) {
        document.SetItemIndex(row);
        window.Settle();
    };

    std::vector<double> insert, remove, moveUp, change;
    window.SetEditText("/home/user/Music/Inserted/New Track.mp3");
    for (int run = 0; run < kRuns; ++run) {
        select(0);
        insert.push_back(timed([&] { window.InsertText(); }));
        Check(document.ItemIndex() == 0 && document.Count() == kEntries + 1, "InsertText did not insert at the top");
        remove.push_back(timed([&] { window.RemoveFile(); }));
        Check(document.Count() == kEntries, "RemoveFile did not remove");
    }
    select(kMiddle);
    for (int run = 0; run < kRuns; ++run)
        moveUp.push_back(timed([&] { window.MoveUp(); }));
    Check(document.ItemIndex() == kMiddle - kRuns, "MoveUp did not move the selection");
    for (int run = 0; run < kRuns; ++run) {
        window.SetEditText("/home/user/Music/Changed/Track " + std::to_string(run) + ".mp3");
        change.push_back(timed([&] { window.ChangeItem(); }));
    }
    Check(document.Strings(document.ItemIndex()) == "/home/user/Music/Changed/Track 30.mp3", "ChangeItem did not change");

    // No entry starts with "q": the search goes through every row.
    constexpr int kSearches = 7;
    std::vector<double> search;
    for (int run = 0; run < kSearches; ++run) {
        const auto start = Clock::now();
        window.TypeLetter('q');
        window.Settle();
        search.push_back(Ms(Clock::now() - start));
    }

    std::printf("Editing commands on %d entries, in the window until painted (median of %d)\n", kEntries, kRuns);
    Goal("InsertText at the top", Median(insert), 10, "ms");
    Goal("RemoveFile at the top", Median(remove), 10, "ms");
    Goal("MoveUp in the middle", Median(moveUp), 10, "ms");
    Goal("ChangeItem in the middle", Median(change), 10, "ms");
    Figure("a typed letter that no entry starts with", Median(search), "ms");
}

// One entry of a mebibyte among the million, on screen. The list shows the
// start of it only, so a repaint costs what it costs without it; selecting
// it puts all of it into the edit field, which shows its start until the
// user works in it (then Qt's field lays out all of it: measured apart).
//
// Memory is the heap in use (mallinfo2: malloc's blocks and the large ones it
// maps), before and after selecting, both times once everything has painted,
// so the figure is what the window keeps for the entry, not what a paint
// needed for a moment. The Playlist's own copy is there before and after.
void BenchLongEntry(Window& window)
{
    constexpr int kRuns = 15;
    constexpr int kSelections = 7;
    constexpr int kLong = 3;
    constexpr int kShort = 10;
    constexpr std::size_t kSize = 1u << 20;
    std::string entry;
    entry.reserve(kSize + 64);
    for (int i = 0; entry.size() < kSize; ++i)
        entry += "/home/user/Music/A long line/" + std::to_string(i) + " - Track.mp3 ";
    entry.resize(kSize);
    Playlist& document = window.Document();
    const std::string before = document.Strings(kLong);

    window.ScrollToTop();
    Check(window.ClickRow(kShort), "the short entry did not paint when selected");
    std::vector<double> plain;
    for (int run = 0; run < kRuns; ++run)
        plain.push_back(window.RepaintList());
    document.SetStrings(kLong, entry);
    window.Settle();
    std::vector<double> repaint;
    for (int run = 0; run < kRuns; ++run)
        repaint.push_back(window.RepaintList());

    std::vector<double> select;
    double held = 0;
    double left = 0;
    for (int run = 0; run < kSelections; ++run) {
        window.Settle();
        const std::size_t heap = HeapInUse();
        const auto start = Clock::now();
        Check(window.ClickRow(kLong), "the long entry did not paint when selected");
        select.push_back(Ms(Clock::now() - start));
        window.Settle();
        Check(window.EditLength() == static_cast<qsizetype>(kSize), "the edit field does not hold the whole entry");
        const double heapHeld = static_cast<double>(HeapInUse()) - static_cast<double>(heap);
        Check(window.ClickRow(kShort), "the short entry did not paint when selected");
        window.Settle();
        const double heapLeft = static_cast<double>(HeapInUse()) - static_cast<double>(heap);
        // The first selection also fills Qt's glyph and font caches.
        if (run == 1) {
            held = heapHeld;
            left = heapLeft;
        }
    }
    // What the edit field defers: Qt's field takes the whole text when the
    // user first works in it.
    window.Settle();
    Check(window.ClickRow(kLong), "the long entry did not paint when selected");
    window.Settle();
    std::size_t heap = HeapInUse();
    auto start = Clock::now();
    Check(window.FocusEdit(), "the edit field did not paint when focused");
    const double focusMs = Ms(Clock::now() - start);
    window.Settle();
    const double working = static_cast<double>(HeapInUse()) - static_cast<double>(heap);
    window.FocusList();
    Check(window.ClickRow(kShort), "the short entry did not paint when selected");
    window.Settle();

    document.SetStrings(kLong, before);
    window.Settle();

    // The yardstick: a lone Qt edit field given the same text, to tell the
    // field's own cost from the window's.
    double fieldHeap = 0;
    double fieldSet = 0;
    double fieldPaint = 0;
    {
        const QString text = EntryToEdit(entry);
        QLineEdit field;
        field.setMaxLength(INT_MAX);
        field.resize(417, 21);
        field.show();
        window.Settle();
        heap = HeapInUse();
        start = Clock::now();
        field.setText(text);
        field.setCursorPosition(0);
        fieldSet = Ms(Clock::now() - start);
        start = Clock::now();
        field.repaint();
        fieldPaint = Ms(Clock::now() - start);
        fieldHeap = static_cast<double>(HeapInUse()) - static_cast<double>(heap);
    }

    std::printf("One entry of %zu bytes among %d, on screen\n", kSize, kEntries);
    Figure("repaint of the list without it (median of 15)", Median(plain), "ms");
    Goal("repaint of the list with it (median of 15)", Median(repaint), 20, "ms");
    Goal("selecting it, until painted (median of 7)", Median(select), 300, "ms");
    Goal("heap the window holds for it / its size", held / kSize, 4, "x");
    Goal("heap left once another entry is selected", left / 1024, 64, "KiB");
    Figure("then the first focus in the edit field, until painted", focusMs, "ms");
    Figure("heap the edit field adds while worked in / its size", working / kSize, "x");
    Figure("a lone QLineEdit: setText of the same text", fieldSet, "ms");
    Figure("a lone QLineEdit: one paint of it", fieldPaint, "ms");
    Figure("a lone QLineEdit: heap it holds for it / its size", fieldHeap / kSize, "x");
}

// Starts `program` with the start-up probe preloaded and returns the
// milliseconds from the spawn to its first painted frame.
double TimeToFirstPaint(const char* program, const char* argument = nullptr)
{
    int pipeFds[2];
    Check(::pipe(pipeFds) == 0, "pipe failed");
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string_view(*e).substr(0, 11) != "LD_PRELOAD=")
            env.emplace_back(*e);
    env.push_back(std::string("LD_PRELOAD=") + TOVRANE_STARTUP_PROBE);
    env.push_back("STARTUP_PROBE_FD=" + std::to_string(pipeFds[1]));
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t child = 0;
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, envp.data());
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

void BenchStartUp()
{
    constexpr int kRuns = 15;
    for (int warm = 0; warm < 2; ++warm) {
        TimeToFirstPaint(TOVRANE_BARE_WINDOW);
        TimeToFirstPaint(TOVRANE_BARE_WINDOW, "text");
        TimeToFirstPaint(TOVRANE_PROGRAM);
    }
    std::vector<double> bare, bareText, program;
    for (int run = 0; run < kRuns; ++run) {
        bare.push_back(TimeToFirstPaint(TOVRANE_BARE_WINDOW));
        bareText.push_back(TimeToFirstPaint(TOVRANE_BARE_WINDOW, "text"));
        program.push_back(TimeToFirstPaint(TOVRANE_PROGRAM));
    }
    const double bareMs = Median(bare);
    const double bareTextMs = Median(bareText);
    const double programMs = Median(program);
    std::printf("Start-up to the first painted window, as a new process (median of %d)\n", kRuns);
    Figure("bare QMainWindow program", bareMs, "ms");
    Figure("bare QMainWindow program showing one line of text", bareTextMs, "ms");
    Figure("tovrane", programMs, "ms");
    Goal("tovrane / bare", programMs / bareMs, 1.5, "x");
    Figure("tovrane / bare with text (for reference)", programMs / bareTextMs, "x");
}

}  // namespace

int main(int argc, char** argv)
{
    BenchStartUp();

    QApplication app(argc, argv);
    const std::string file = WritePlaylistFile();
    {
        Window window;
        window.Show();
        Check(window.UntilPainted(), "the window did not paint");
        BenchLoad(window, file);
        BenchCommands(window);
        BenchLongEntry(window);
    }
    ::unlink(file.c_str());
    return allMet ? 0 : 1;
}
