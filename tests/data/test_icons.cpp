// The installed icons against the window's own icon: the same drawing at
// every size, pure black on transparent (no blurred edge), and the scalable
// one drawn exactly as the 32 px one.
#include "ui/widgets/AppIcon.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kIcons = QStringLiteral(TOVRANE_ICON_DIR);

QString PngPath(int size)
{
    return QStringLiteral("%1/%2x%2/apps/org.example.Tovrane.png").arg(kIcons).arg(size);
}

QImage Load(const QString& path)
{
    QImage image(path);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

// Where the two differ, as "x,y: a vs b", or empty when they are equal.
QString FirstDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes %1x%2 vs %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("%1,%2: %3 vs %4").arg(x).arg(y).arg(a.pixel(x, y), 8, 16).arg(b.pixel(x, y), 8, 16);
    return {};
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

}  // namespace

class TestIcons : public QObject {
    Q_OBJECT

private slots:
    void everySizeIsCleanBlack_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            QTest::newRow(qPrintable(QStringLiteral("%1 px").arg(size))) << size;
    }

    void everySizeIsCleanBlack()
    {
        QFETCH(int, size);
        const QImage image = Load(PngPath(size));
        QVERIFY2(!image.isNull(), qPrintable(PngPath(size)));
        QCOMPARE(image.size(), QSize(size, size));
        int ink = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QRgb pixel = image.pixel(x, y);
                const int alpha = qAlpha(pixel);
                QVERIFY2(alpha == 0 || alpha == 255, qPrintable(QStringLiteral("half-covered pixel at %1,%2").arg(x).arg(y)));
                if (alpha == 255) {
                    QCOMPARE(pixel, qRgba(0, 0, 0, 255));
                    ++ink;
                }
            }
        // The sheet's outline alone covers a good part of the square; a
        // drawing that lost its lines would not.
        QVERIFY2(ink >= size * 3, qPrintable(QStringLiteral("only %1 black pixels").arg(ink)));
    }

    void wholeMultiplesAreTheWindowIconEnlarged_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {32, 64, 128, 256})
            QTest::newRow(qPrintable(QStringLiteral("%1 px").arg(size))) << size;
    }

    void wholeMultiplesAreTheWindowIconEnlarged()
    {
        QFETCH(int, size);
        const QImage expected = tovrane::MainIconImage().scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        const QString difference = FirstDifference(Load(PngPath(size)), expected);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void scalableIconDrawsTheSamePicture_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("32 px, the window icon") << 32;
        QTest::newRow("256 px") << 256;
    }

    void scalableIconDrawsTheSamePicture()
    {
        QFETCH(int, size);
        const QImage rendered = Rendered(kIcons + QStringLiteral("/scalable/apps/org.example.Tovrane.svg"), size);
        QVERIFY2(!rendered.isNull(), "rsvg-convert could not render the scalable icon (is librsvg2-bin installed?)");
        const QImage expected = tovrane::MainIconImage().scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        const QString difference = FirstDifference(rendered, expected);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
};

QTEST_GUILESS_MAIN(TestIcons)
#include "test_icons.moc"
