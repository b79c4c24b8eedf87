// Preloaded into a program under measurement (LD_PRELOAD), never linked into
// one. When the program's first paint has gone through, it writes the
// monotonic clock in nanoseconds to the descriptor named by
// STARTUP_PROBE_FD and ends the process at once.
//
// The paint itself is seen by an application-wide event filter; the
// timestamp is taken from an event posted at that moment, which runs only
// after the whole frame has been painted and flushed.
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>

namespace {

const QEvent::Type kPainted = static_cast<QEvent::Type>(QEvent::User + 4711);

class Probe : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (!seen_ && event->type() == QEvent::Paint && receiver->isWidgetType()) {
            seen_ = true;
            QCoreApplication::postEvent(this, new QEvent(kPainted), Qt::LowEventPriority - 1);
        }
        return false;
    }

    bool event(QEvent* event) override
    {
        if (event->type() != kPainted)
            return QObject::event(event);
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ns = now.tv_sec * 1000000000LL + now.tv_nsec;
        char text[32];
        const int length = std::snprintf(text, sizeof text, "%lld\n", ns);
        if (const char* fd = std::getenv("STARTUP_PROBE_FD"))
            (void)!::write(std::atoi(fd), text, static_cast<size_t>(length));
        ::_exit(0);
    }

private:
    bool seen_ = false;
};

void InstallProbe()
{
    auto* probe = new Probe;
    QCoreApplication::instance()->installEventFilter(probe);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
