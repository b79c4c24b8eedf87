// Centring a window on its screen, frame included, and once more at its
// first exposure, when a window manager has drawn the frame.
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "ui/Unit2.h"
#include "ui/widgets/Centring.h"

using tovrane::CentredFramePosition;
using tovrane::CentreForFirstShowing;

namespace {

QRect Area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Twice the distance of the frame's centre from the area's, per axis, so
// odd sizes compare exactly: within one pixel means within 2 here.
QPoint DoubledOffset(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect area = Area();
    return QPoint(2 * frame.x() + frame.width() - (2 * area.x() + area.width()),
                  2 * frame.y() + frame.height() - (2 * area.y() + area.height()));
}

}  // namespace

class TestCentring : public QObject {
    Q_OBJECT
private slots:
    void framePosition_data()
    {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("position");
        const QRect screen(0, 0, 1280, 1024);
        QTest::newRow("no_frame") << QSize(280, 224) << QMargins() << screen << QPoint(500, 400);
        // A title bar only above: the frame, not the client, is centred, so
        // the client sits half the title bar below the middle.
        QTest::newRow("title_bar_counts") << QSize(447, 445) << QMargins(1, 20, 1, 1) << screen << QPoint(415, 279);
        QTest::newRow("odd_leftover_rounds_towards_top_left") << QSize(263, 175) << QMargins() << screen << QPoint(508, 424);
        QTest::newRow("area_beside_a_panel") << QSize(200, 100) << QMargins(2, 2, 2, 2) << QRect(0, 30, 1280, 994)
                                              << QPoint(538, 475);
        QTest::newRow("second_screen") << QSize(200, 100) << QMargins() << QRect(1280, 0, 1920, 1080) << QPoint(2140, 490);
        QTest::newRow("exactly_fits") << QSize(1276, 1000) << QMargins(2, 20, 2, 4) << screen << QPoint(0, 0);
        // Centring a window taller than the screen would put its caption
        // bar above it, where it can no longer be dragged.
        QTest::newRow("taller_than_area_keeps_caption_inside") << QSize(400, 1100) << QMargins(1, 20, 1, 1)
                                                               << QRect(0, 30, 1280, 994) << QPoint(439, 30);
        QTest::newRow("larger_than_area_keeps_corner_inside") << QSize(1500, 1100) << QMargins() << QRect(10, 20, 1280, 1024)
                                                              << QPoint(10, 20);
    }
    void framePosition()
    {
        QFETCH(QSize, client);
        QFETCH(QMargins, frame);
        QFETCH(QRect, area);
        QFETCH(QPoint, position);
        QCOMPARE(CentredFramePosition(client, frame, area), position);
    }

    // The first showing is centred for the window's outer size at its
    // exposure, not at its first centring: on X11 the frame becomes known
    // only then, here the window grows. A move before the exposure is kept,
    // and so is the place of a later showing.
    void firstShowingOnly_data()
    {
        QTest::addColumn<bool>("about");
        QTest::addColumn<bool>("grows");  // else it moves before its exposure
        QTest::newRow("plain_window_grown_before_exposure_is_centred") << false << true;
        QTest::newRow("plain_window_moved_before_exposure_stays") << false << false;
        QTest::newRow("about_window_grown_before_exposure_is_centred") << true << true;
        QTest::newRow("about_window_moved_before_exposure_stays") << true << false;
    }
    void firstShowingOnly()
    {
        QFETCH(bool, about);
        QFETCH(bool, grows);
        std::unique_ptr<QWidget> window;
        if (about) {
            window = std::make_unique<tovrane::TAboutfrx>();
        } else {
            window = std::make_unique<QWidget>();
            window->setFixedSize(301, 157);
        }
        if (!about)
            CentreForFirstShowing(window.get());
        window->show();  // the About window centres itself here
        QVERIFY2(!window->windowHandle()->isExposed(), "exposed at once: nothing happens in between");
        const QPoint away(7, 9);
        if (grows) {
            window->setFixedSize(window->size() + QSize(140, 60));
        } else {
            window->move(away);
            QCOMPARE(window->frameGeometry().topLeft(), away);
        }
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
        if (grows) {
            const QPoint offset = DoubledOffset(*window);
            QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
                     qPrintable(QStringLiteral("twice the offset %1,%2").arg(offset.x()).arg(offset.y())));
        } else {
            QCOMPARE(window->frameGeometry().topLeft(), away);
        }

        const QPoint left(30, 40);
        window->move(left);
        window->hide();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
        QCOMPARE(window->frameGeometry().topLeft(), left);
    }

    // The frame is part of what is centred, where the platform knows it at
    // once.
    void frameIncluded()
    {
        QWidget window;
        window.setFixedSize(300, 200);
        CentreForFirstShowing(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        const QMargins frame = window.windowHandle()->frameMargins();
        if (frame.isNull())
            QSKIP("this platform reports no frame");
        const QPoint offset = DoubledOffset(window);
        QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
                 qPrintable(QStringLiteral("twice the offset %1,%2").arg(offset.x()).arg(offset.y())));
    }
};

QTEST_MAIN(TestCentring)
#include "test_centring.moc"
