#include "ui/widgets/LongWork.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <thread>

#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "playlist/Progress.h"
#include "ui/base/EntryText.h"
#include "ui/base/FailureDisplay.h"

namespace tovrane {

namespace {

// Where the loop is ended on purpose (the work's end, the delay, a Cancel):
// an end request (the main window's close, a session signal) ends every
// loop with another code, and any loop begun after it at once with -1.
constexpr int kWoken = 1;

// What the thread and the waiting command share. The thread holds it to
// its end, so a command that gives up can simply let go of it.
struct WorkState {
    Progress progress;
    std::function<void(Progress&)> work;
    std::exception_ptr failure;
    std::atomic<bool> ended{false};
    std::mutex wakeLock;
    QEventLoop* waiting = nullptr;  // under wakeLock: the loop to end when the work ends
};

void RunWork(const std::shared_ptr<WorkState>& state)
{
    try {
        state->work(state->progress);
    } catch (const Cancelled&) {
        // Only after a Cancel, whose command has gone on already.
    } catch (...) {
        state->failure = std::current_exception();
    }
    state->ended.store(true, std::memory_order_release);
    const std::lock_guard lock(state->wakeLock);
    if (state->waiting != nullptr)
        QMetaObject::invokeMethod(
            state->waiting, [loop = state->waiting] { loop->exit(kWoken); }, Qt::QueuedConnection);
}

// The progress bar counts in int; a larger total is counted in units of a
// power of two.
int BarShift(std::uint64_t total)
{
    int shift = 0;
    while ((total >> shift) > static_cast<std::uint64_t>(INT_MAX))
        ++shift;
    return shift;
}

class ProgressWindow final : public QDialog {
public:
    ProgressWindow(QWidget* over, const QString& text, Progress& progress) : QDialog(over), progress_(progress)
    {
        setObjectName(QStringLiteral("ProgressWindow"));
        setWindowTitle(QString::fromLatin1(kTitle));
        // Captioned as the failure box is; the role tells the two apart.
        setWindowRole(QStringLiteral("progress"));
        setWindowModality(Qt::ApplicationModal);
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        // Named for an assistive tool as what it is doing, as the label says.
        setAccessibleName(text);

        auto* layout = new QVBoxLayout(this);
        // Fixed at the size its contents ask for: nothing to resize or
        // maximize.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        const QFontMetrics metrics(font());
        label_ = new QLabel(metrics.elidedText(text, Qt::ElideMiddle, metrics.averageCharWidth() * 60), this);
        label_->setTextFormat(Qt::PlainText);
        layout->addWidget(label_);
        bar_ = new QProgressBar(this);
        bar_->setAccessibleName(text);
        bar_->setTextVisible(true);
        layout->addWidget(bar_);
        cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
        cancel_->setAutoDefault(false);
        layout->addWidget(cancel_, 0, Qt::AlignRight);
        connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::reject);
        setMinimumWidth(metrics.averageCharWidth() * 48);
        Update();
        timer_.setInterval(50);
        connect(&timer_, &QTimer::timeout, this, &ProgressWindow::Update);
        timer_.start();
    }

    // Called where a Cancel was taken: the work is to be left behind.
    std::function<void()> onCancelled;

    void reject() override
    {
        if (progress_.Cancellable() && progress_.Cancel() && onCancelled)
            onCancelled();
        else
            Update();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        reject();
    }

private:
    void Update()
    {
        const std::uint64_t total = progress_.Total();
        if (total == 0) {
            bar_->setRange(0, 0);  // a busy bar: no size to count against
        } else {
            const int shift = BarShift(total);
            const std::uint64_t done = std::min(progress_.Done(), total);
            bar_->setRange(0, static_cast<int>(total >> shift));
            bar_->setValue(static_cast<int>(done >> shift));
        }
        cancel_->setEnabled(progress_.Cancellable());
    }

    Progress& progress_;
    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer timer_;
};

// How a wait ends.
enum class WaitEnd { Ended, Cancelled, ProgramEnding };

// One loop, first without the user's input, then with the progress window.
class Waiting {
public:
    explicit Waiting(const std::shared_ptr<WorkState>& state) : state_(state)
    {
        const std::lock_guard lock(state_->wakeLock);
        state_->waiting = &loop_;
    }
    ~Waiting()
    {
        const std::lock_guard lock(state_->wakeLock);
        state_->waiting = nullptr;
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

    WaitEnd Wait(QWidget* over, const QString& text, std::chrono::milliseconds showAfter)
    {
        if (Ended())
            return WaitEnd::Ended;
        {
            QTimer delay;
            delay.setSingleShot(true);
            // A coarse timer may fire 5 % early.
            delay.setTimerType(Qt::PreciseTimer);
            QObject::connect(&delay, &QTimer::timeout, &loop_, [this] { loop_.exit(kWoken); });
            delay.start(showAfter);
            // The user's input stays queued meanwhile, to arrive after the
            // work or to meet the modal progress window.
            if (loop_.exec(QEventLoop::ExcludeUserInputEvents) != kWoken)
                return Ended() ? WaitEnd::Ended : WaitEnd::ProgramEnding;
        }
        if (Ended())
            return WaitEnd::Ended;
        bool cancelled = false;
        ProgressWindow window(over, text, state_->progress);
        window.onCancelled = [&] {
            cancelled = true;
            loop_.exit(kWoken);
        };
        window.show();
        WaitEnd end = WaitEnd::Ended;
        while (!Ended() && !cancelled) {
            if (loop_.exec() != kWoken) {
                end = WaitEnd::ProgramEnding;
                break;
            }
        }
        window.hide();
        if (cancelled)
            end = WaitEnd::Cancelled;
        if (end != WaitEnd::ProgramEnding)
            Reactivate(over);
        return end;
    }

private:
    bool Ended() const { return state_->ended.load(std::memory_order_acquire); }

    std::shared_ptr<WorkState> state_;
    QEventLoop loop_;
};

// Counts a command as waiting on its work for the handlers' guard.
class CommandWaiting {
public:
    CommandWaiting() { ++commandsWaiting; }
    ~CommandWaiting() { --commandsWaiting; }
    CommandWaiting(const CommandWaiting&) = delete;
    CommandWaiting& operator=(const CommandWaiting&) = delete;
};

}  // namespace

WorkOutcome RunLongWork(QWidget* over, const QString& text, std::function<void(Progress&)> work,
                        std::chrono::milliseconds showAfter)
{
    auto state = std::make_shared<WorkState>();
    state->work = std::move(work);
    const CommandWaiting waiting;
    std::thread thread(RunWork, state);
    WaitEnd end;
    {
        Waiting wait(state);
        end = wait.Wait(over, text, showAfter);
    }
    bool ended = end == WaitEnd::Ended;
    if (end == WaitEnd::ProgramEnding && !state->progress.Cancel()) {
        // The program is ending while the work has gone too far to stop: it
        // runs to its end (the join below), since it may still read the
        // window's entries.
        ended = true;
    }
    if (!ended) {
        thread.detach();
        return {};
    }
    thread.join();
    return {true, state->failure};
}

QString LoadingText(const std::string& fileName)
{
    return QStringLiteral("Loading ") + EntryToDisplay(fileName);
}

QString SavingText(const std::string& fileName)
{
    return QStringLiteral("Saving ") + EntryToDisplay(fileName);
}

void LoadShowingProgress(QWidget* over, Playlist& playlist, const std::string& fileName,
                         std::chrono::milliseconds showAfter)
{
    auto fresh = std::make_shared<Playlist>();
    const std::size_t alsoHeld = playlist.HeldBytes();
    const WorkOutcome outcome = RunLongWork(
        over, LoadingText(fileName),
        [fresh, fileName, alsoHeld](Progress& progress) { LoadPlaylist(*fresh, fileName, progress, alsoHeld); },
        showAfter);
    if (!outcome.ended)
        return;
    playlist.TakeEntries(*fresh);
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

void SaveShowingProgress(QWidget* over, const Playlist& playlist, const std::string& fileName,
                         std::chrono::milliseconds showAfter)
{
    const WorkOutcome outcome = RunLongWork(
        over, SavingText(fileName),
        [&playlist, fileName](Progress& progress) { SavePlaylist(playlist, fileName, progress); }, showAfter);
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

}  // namespace tovrane
