// Preloaded into a program under measurement (LD_PRELOAD), never linked into
// one. When the program's first paint has gone through, it writes the
// monotonic clock in nanoseconds to the descriptor named by
// STARTUP_PROBE_FD and ends the process at once.
//
// The paint itself is seen by an application-wide event filter; the
// timestamp is taken from an event posted at that moment, which runs only
// after the whole frame has been painted and flushed. On an X server the
// probe then asks the server about the painted window: the answer comes
// only once the server has taken every request before it, the frame's
// image among them, and it says whether the window is mapped. A paint of a
// window not yet mapped does not count.
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <xcb/xcb.h>

namespace {

const QEvent::Type kPainted = static_cast<QEvent::Type>(QEvent::User + 4711);

// Whether the X server shows the window; true off X, where nothing is mapped.
bool Mapped(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return true;
    xcb_connection_t* connection = x11->connection();
    const xcb_get_window_attributes_cookie_t cookie =
        xcb_get_window_attributes(connection, static_cast<xcb_window_t>(window->winId()));
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
        xcb_get_window_attributes_reply(connection, cookie, nullptr), &std::free);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

class Probe : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (!seen_ && event->type() == QEvent::Paint && receiver->isWidgetType()) {
            seen_ = true;
            painted_ = static_cast<QWidget*>(receiver)->window();
            QCoreApplication::postEvent(this, new QEvent(kPainted), Qt::LowEventPriority - 1);
        }
        return false;
    }

    bool event(QEvent* event) override
    {
        if (event->type() != kPainted)
            return QObject::event(event);
        if (painted_.isNull() || !Mapped(painted_)) {
            seen_ = false;  // the next paint, then
            return true;
        }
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
    QPointer<QWidget> painted_;
};

void InstallProbe()
{
    auto* probe = new Probe;
    QCoreApplication::instance()->installEventFilter(probe);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
