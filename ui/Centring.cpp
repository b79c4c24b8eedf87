/*
 * Creates the window's native handle early to learn its frame, then centres the framed size in the
 * screen's available area.
 */
#include "ui/Centring.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace tovrane {

void CentreOnScreen(QWidget* window)
{
    (void)window->winId();  // the frame's size is known once the window exists
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    const QSize outer = window->size().grownBy(frame);
    const QRect area = screen->availableGeometry();
    // An outer width of 800 in an area 1920 wide starting at 0 gives x = 560.
    window->move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

}  // namespace tovrane
