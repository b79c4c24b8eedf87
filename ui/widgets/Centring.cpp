#include "ui/widgets/Centring.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace tovrane {

namespace {

// Watches the window for its first exposure and centres it again then, with
// the frame the window manager has drawn by now, unless the window was moved
// meanwhile (then whoever moved it wins). Goes after that one exposure.
class CentreWhenExposed : public QObject {
public:
    CentreWhenExposed(QWidget* window, QWindow* handle)
        : QObject(handle), window_(window), clientAt_(window->geometry().topLeft())
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            // A frame that became known leaves the client where it was.
            if (window_ && window_->geometry().topLeft() == clientAt_)
                CentreOnScreen(window_);
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> window_;
    QPoint clientAt_;
};

}  // namespace

QPoint CentredFramePosition(const QSize& client, const QMargins& frame, const QRect& area)
{
    const QSize outer = client.grownBy(frame);
    return QPoint(area.x() + std::max(0, (area.width() - outer.width()) / 2),
                  area.y() + std::max(0, (area.height() - outer.height()) / 2));
}

void CentreOnScreen(QWidget* window)
{
    (void)window->winId();  // the frame's size is known once the window exists
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    const QPoint framePosition = CentredFramePosition(window->size(), frame, screen->availableGeometry());
    // Placed by its client area, with the frame just read: move() would take
    // the frame from the widget's own record of it, which lags behind the
    // window manager's at the first exposure and put the client where the
    // frame belongs.
    window->setGeometry(QRect(framePosition + QPoint(frame.left(), frame.top()), window->size()));
}

void CentreForFirstShowing(QWidget* window)
{
    CentreOnScreen(window);
    QWindow* handle = window->windowHandle();
    if (handle == nullptr || handle->isExposed())
        return;
    handle->installEventFilter(new CentreWhenExposed(window, handle));
}

}  // namespace tovrane
