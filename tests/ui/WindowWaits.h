// Test support: waits on the window's thread that end on a condition or
// after a number of events, never after a time, so that a loaded machine
// makes a test slower but never lets it pass without having looked.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>

namespace tovrane::test {

// Shows window, asks for it to be made active and waits until it is, as a
// window the user works in is; false when it never becomes active.
inline bool ShowActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Lets the window's thread do all it has been given, for a check that
// something does not happen (no repaint, no menu): each round posts a mark
// behind every event waiting and processes events until the mark arrives,
// and what those events post in turn (a repaint an update() asks for, a
// deferred close) is done by the next round. Timers that are due are run
// too; one set for later is not waited for.
inline void Settle(int rounds = 8)
{
    static const auto kMark = static_cast<QEvent::Type>(QEvent::registerEventType());
    class Mark : public QObject {
    public:
        bool arrived = false;
        bool event(QEvent* e) override
        {
            if (e->type() != kMark)
                return QObject::event(e);
            arrived = true;
            return true;
        }
    };
    for (int round = 0; round < rounds; ++round) {
        Mark mark;
        QCoreApplication::postEvent(&mark, new QEvent(kMark), Qt::LowEventPriority);
        while (!mark.arrived)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace tovrane::test
