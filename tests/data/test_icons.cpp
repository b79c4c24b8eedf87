// The installed icons and the window's own: colour with soft edges, seen
// on a light and on a dark panel, each PNG the rendering of its drawing,
// and the window offering several sizes of the very same pictures.
#include "ui/widgets/AppIcon.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

const QString kIcons = QStringLiteral(TOVRANE_ICON_SOURCES);
const int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QString PngPath(int size)
{
    return QStringLiteral("%1/hicolor/%2x%2/apps/org.example.Tovrane.png").arg(kIcons).arg(size);
}

// The drawing a size is rendered from: its own for the hand-set small
// sizes, else the scalable master.
QString DrawingOf(int size)
{
    const QString own = QStringLiteral("%1/small/%2.svg").arg(kIcons).arg(size);
    return QFile::exists(own) ? own : kIcons + QStringLiteral("/hicolor/scalable/apps/org.example.Tovrane.svg");
}

QImage Load(const QString& path)
{
    QImage image(path);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

QImage Rendered(const QString& svg, int size)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("icon.png"));
    QProcess rsvg;
    rsvg.start(QStringLiteral("rsvg-convert"),
               {QStringLiteral("-w"), QString::number(size), QStringLiteral("-h"), QString::number(size),
                QStringLiteral("-o"), out, svg});
    if (!rsvg.waitForFinished(-1) || rsvg.exitStatus() != QProcess::NormalExit || rsvg.exitCode() != 0)
        return {};
    return Load(out);
}

double Linear(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(QRgb rgb)
{
    return 0.2126 * Linear(qRed(rgb)) + 0.7152 * Linear(qGreen(rgb)) + 0.0722 * Linear(qBlue(rgb));
}

// The contrast ratio of two colours as the accessibility guidelines count it,
// 1 (none) to 21 (black on white).
double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QImage OnPanel(const QImage& icon, QRgb panel)
{
    QImage flat(icon.size(), QImage::Format_RGB32);
    flat.fill(panel);
    QPainter painter(&flat);
    painter.drawImage(0, 0, icon);
    return flat;
}

}  // namespace

class TestIcons : public QObject {
    Q_OBJECT

private slots:
    void everySizeIsColourWithSoftEdges_data()
    {
        QTest::addColumn<int>("size");
        for (int size : kSizes)
            QTest::newRow(qPrintable(QStringLiteral("%1 px").arg(size))) << size;
    }

    // An RGBA file, drawn in colour, its rounded outline blended into the
    // ground rather than cut along whole pixels.
    void everySizeIsColourWithSoftEdges()
    {
        QFETCH(int, size);
        QImageReader reader(PngPath(size));
        const QImage file = reader.read();
        QVERIFY2(!file.isNull(), qPrintable(PngPath(size) + QStringLiteral(": ") + reader.errorString()));
        QCOMPARE(file.size(), QSize(size, size));
        QVERIFY2(file.hasAlphaChannel() && !file.isGrayscale(), "not an RGBA picture");

        const QImage image = file.convertToFormat(QImage::Format_ARGB32);
        QSet<QRgb> colours;
        int opaque = 0, soft = 0, coloured = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QRgb pixel = image.pixel(x, y);
                const int alpha = qAlpha(pixel);
                if (alpha > 0 && alpha < 255)
                    ++soft;
                if (alpha < 255)
                    continue;
                ++opaque;
                colours.insert(pixel);
                const int high = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
                const int low = std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
                if (high - low >= 64)
                    ++coloured;
            }
        QVERIFY2(soft > 0, "no pixel is partly covered: a bilevel picture");
        QVERIFY2(colours.size() >= 8, qPrintable(QStringLiteral("only %1 colours").arg(colours.size())));
        // The tile is blue and the notes orange: most of what is drawn has a hue.
        QVERIFY2(coloured * 2 >= opaque, qPrintable(QStringLiteral("%1 of %2 opaque pixels have a hue").arg(coloured).arg(opaque)));
    }

    void standsOffLightAndDarkPanels_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QRgb>("panel");
        for (int size : kSizes) {
            QTest::newRow(qPrintable(QStringLiteral("%1 px on white").arg(size))) << size << qRgb(0xff, 0xff, 0xff);
            QTest::newRow(qPrintable(QStringLiteral("%1 px on #202020").arg(size))) << size << qRgb(0x20, 0x20, 0x20);
        }
    }

    // Flattened on the panel, at least two fifths of the square differ from
    // it by the 3:1 contrast that guidelines ask of graphics (on white, the
    // white sheet does not, and it is a third of the square).
    void standsOffLightAndDarkPanels()
    {
        QFETCH(int, size);
        QFETCH(QRgb, panel);
        const QImage icon = Load(PngPath(size));
        QVERIFY(!icon.isNull());
        const QImage flat = OnPanel(icon, panel);
        int standing = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (Contrast(flat.pixel(x, y), panel) >= 3.0)
                    ++standing;
        const double share = double(standing) / (size * size);
        QVERIFY2(share >= 0.4, qPrintable(QStringLiteral("only %1 % of the pixels stand off the panel").arg(share * 100, 0, 'f', 1)));
    }

    void pngIsTheRenderingOfItsDrawing_data()
    {
        QTest::addColumn<int>("size");
        for (int size : kSizes)
            QTest::newRow(qPrintable(QStringLiteral("%1 px").arg(size))) << size;
    }

    // A PNG left behind after its drawing changed would install an old
    // picture at that size. A pixel may differ a little (another librsvg
    // blends an edge its own way), the picture not.
    void pngIsTheRenderingOfItsDrawing()
    {
        QFETCH(int, size);
        const QImage rendered = Rendered(DrawingOf(size), size);
        if (rendered.isNull() && QStandardPaths::findExecutable(QStringLiteral("rsvg-convert")).isEmpty())
            QSKIP("rsvg-convert is missing (librsvg2-bin)");
        QVERIFY2(!rendered.isNull(), qPrintable(QStringLiteral("rsvg-convert could not render ") + DrawingOf(size)));
        const QImage png = Load(PngPath(size));
        QCOMPARE(png.size(), rendered.size());
        int off = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QRgb a = png.pixel(x, y), b = rendered.pixel(x, y);
                const int difference = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                                 std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                if (difference > 16)
                    ++off;
            }
        QVERIFY2(off * 50 <= size * size, qPrintable(QStringLiteral("%1 pixels differ from the rendering").arg(off)));
    }

    // The window offers the window system several sizes, each the installed
    // PNG itself, and the About window's 32 px picture is the installed one.
    void windowIconIsTheInstalledOne()
    {
        const QIcon icon = tovrane::MainIcon();
        const QList<QSize> sizes = icon.availableSizes();
        QVERIFY2(sizes.size() >= 3, qPrintable(QStringLiteral("%1 sizes").arg(sizes.size())));
        for (int size : {16, 32, 48}) {
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QStringLiteral("no %1 px icon").arg(size)));
            // A pixmap holds premultiplied pixels; compared so, nothing is lost.
            const auto premultiplied = QImage::Format_ARGB32_Premultiplied;
            QCOMPARE(icon.pixmap(QSize(size, size)).toImage().convertToFormat(premultiplied),
                     Load(PngPath(size)).convertToFormat(premultiplied));
        }
        QCOMPARE(tovrane::MainIconImage(), Load(PngPath(tovrane::kIconSize)));
    }
};

QTEST_MAIN(TestIcons)
#include "test_icons.moc"
