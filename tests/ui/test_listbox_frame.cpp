// ListBox1's frame on the screen, at the scale QT_SCALE_FACTOR gives (the
// test runs once for each scale, under a real X server): the main window is
// grabbed from the X server, and each of the frame's four lines must be
// there, whole, within a device pixel of the list's edge. At 1.25 the top
// or bottom line was lost. TOVRANE_FRAME_PICTURE=FOLDER keeps the grabs.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "tests/ui/MainWindowFixture.h"

namespace {

// A frame line is darker than both what lies inside the list (its base) and
// the window around it.
bool Dark(QRgb pixel, int insideGrey, int outsideGrey)
{
    return qGray(pixel) < std::min(insideGrey, outsideGrey) - 16;
}

// The line nearest to edge (device pixels, rows for the top and bottom,
// columns for the sides) within two pixels of it: its position, or -1 when
// no row or column there is dark all along the edge's length between
// from and to (the corners, where the lines meet, left out).
int LineNear(const QImage& image, bool horizontal, double edge, int from, int to, int insideGrey, int outsideGrey)
{
    const int centre = static_cast<int>(std::floor(edge));
    for (int offset : {0, -1, 1, -2, 2}) {
        const int at = centre + offset;
        if (at < 0 || at >= (horizontal ? image.height() : image.width()))
            continue;
        bool whole = true;
        for (int along = from; along <= to && whole; ++along)
            whole = Dark(horizontal ? image.pixel(along, at) : image.pixel(at, along), insideGrey, outsideGrey);
        if (whole)
            return at;
    }
    return -1;
}

}  // namespace

class TestListBoxFrame : public QObject {
    Q_OBJECT
private slots:
    void everyLineDrawn()
    {
        MainWindowFixture f;
        QVERIFY(f.Open());
        tovrane::ListBox* list = f.form->ListBox1;
        const double ratio = f.form->devicePixelRatioF();
        qInfo("scale %s, device pixel ratio %g", qgetenv("QT_SCALE_FACTOR").constData(), ratio);
        // What the X server shows, once Qt has drawn the window.
        QImage image;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                image = f.form->screen()->grabWindow(f.form->winId()).toImage();
                return !image.isNull() && image.width() >= f.form->width() * ratio - 1;
            }(),
            20000);
        if (const QByteArray folder = qgetenv("TOVRANE_FRAME_PICTURE"); !folder.isEmpty())
            image.save(QString::fromLocal8Bit(folder) + QStringLiteral("/list-frame-%1.png").arg(ratio));

        // The list's edges in the grab's device pixels.
        const QPointF origin = QPointF(list->mapTo(f.form.get(), QPoint(0, 0))) * ratio;
        const QRectF edges(origin, QSizeF(list->size()) * ratio);
        const int insideGrey = qGray(image.pixel(edges.center().toPoint()));
        const int outsideGrey = qGray(image.pixel(static_cast<int>(edges.right()) + 3, edges.center().toPoint().y()));
        const int margin = static_cast<int>(std::ceil(3 * ratio));
        const int left = static_cast<int>(edges.left()) + margin;
        const int right = static_cast<int>(edges.right()) - margin;
        const int top = static_cast<int>(edges.top()) + margin;
        const int bottom = static_cast<int>(edges.bottom()) - margin;
        const struct {
            const char* name;
            bool horizontal;
            double edge;  // the device coordinate of the line's first pixel
        } lines[] = {
            {"top", true, edges.top()},
            {"bottom", true, edges.bottom() - 1},
            {"left", false, edges.left()},
            {"right", false, edges.right() - 1},
        };
        QStringList missing;
        for (const auto& line : lines) {
            const int at = line.horizontal ? LineNear(image, true, line.edge, left, right, insideGrey, outsideGrey)
                                           : LineNear(image, false, line.edge, top, bottom, insideGrey, outsideGrey);
            if (at < 0)
                missing << QStringLiteral("%1 (near %2)").arg(QLatin1String(line.name)).arg(line.edge);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("at device pixel ratio %1 the list %2 x %3 at %4,%5 "
                                                              "lacks its frame line: %6")
                                                   .arg(ratio)
                                                   .arg(edges.width())
                                                   .arg(edges.height())
                                                   .arg(edges.left())
                                                   .arg(edges.top())
                                                   .arg(missing.join(QStringLiteral(", ")))));
    }
};

QTEST_MAIN(TestListBoxFrame)
#include "test_listbox_frame.moc"
