// GroupBox1's classic look, read off its pixels: the etched frame's top
// line at half the title's text height, the title over that line near its
// left end with the line broken behind it, and the children inside the
// frame, at the design scale and scaled up.
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionGroupBox>
#include <QTest>

#include "ui/Unit1.h"
#include "ui/widgets/GroupBoxStyle.h"
#include "ui/widgets/WindowFont.h"

Q_DECLARE_METATYPE(tovrane::WindowScale)

namespace {

// Where a row or column of the image differs from the colour expected.
QString Mismatches(const QImage& image, const QList<QPoint>& points, QRgb expected)
{
    QStringList wrong;
    for (const QPoint& point : points) {
        if (image.pixel(point) != expected)
            wrong << QStringLiteral("(%1,%2)=%3").arg(point.x()).arg(point.y()).arg(image.pixel(point), 8, 16, QLatin1Char('0'));
    }
    if (wrong.size() > 6)
        wrong = wrong.mid(0, 6) << QStringLiteral("... %1 in all").arg(wrong.size());
    return wrong.join(QLatin1Char(' '));
}

QList<QPoint> Row(int y, int fromX, int toX, const QRect& skip = {})
{
    QList<QPoint> points;
    for (int x = fromX; x <= toX; ++x) {
        if (!skip.isValid() || x < skip.left() || x > skip.right())
            points << QPoint(x, y);
    }
    return points;
}

QList<QPoint> Column(int x, int fromY, int toY)
{
    QList<QPoint> points;
    for (int y = fromY; y <= toY; ++y)
        points << QPoint(x, y);
    return points;
}

QStyleOptionGroupBox Option(const QGroupBox& box)
{
    QStyleOptionGroupBox option;
    option.initFrom(&box);
    option.text = box.title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return option;
}

}  // namespace

class TestGroupBox : public QObject {
    Q_OBJECT
private slots:
    void look_data()
    {
        QTest::addColumn<tovrane::WindowScale>("scale");
        QTest::addColumn<int>("top");     // the frame's shadow line; the highlight below it
        QTest::addColumn<int>("indent");  // where the title starts
        // At the design scale the classic window's own figures: 13-pixel
        // text, the line at row 5, the title 8 pixels in.
        QTest::newRow("design_scale") << tovrane::WindowScale{} << 5 << 8;
        // Scaled, the line stays at half the text height and the indent
        // grows with the text.
        for (const int pixels : {17, 22}) {
            const tovrane::WindowScale scale{pixels, tovrane::TextHeight(tovrane::WindowFont(pixels))};
            QTest::newRow(qPrintable(QStringLiteral("font_%1_pixels").arg(pixels)))
                << scale << scale.textHeight / 2 - 1 << scale.Scale(8);
        }
    }

    void look()
    {
        QFETCH(tovrane::WindowScale, scale);
        QFETCH(int, top);
        QFETCH(int, indent);
        tovrane::TForm1 form(nullptr, scale);
        QGroupBox& box = *form.GroupBox1;
        QCOMPARE(box.geometry(), scale.Scale(QRect(8, 308, 433, 73)));  // the layout's place, unchanged

        const int textHeight = box.fontMetrics().height();
        QCOMPARE(textHeight, scale.textHeight);
        const QRect title(indent, 0, box.fontMetrics().horizontalAdvance(box.title()), textHeight);

        const QImage image = box.grab().toImage();
        QCOMPARE(image.size(), box.size());
        const QRgb dark = box.palette().color(QPalette::Dark).rgb();
        const QRgb light = box.palette().color(QPalette::Light).rgb();
        const QRgb face = box.palette().color(QPalette::Window).rgb();
        QVERIFY(dark != light && dark != face && light != face);
        const int right = box.width() - 1;
        const int bottom = box.height() - 1;

        // The etched frame: shadow outline, highlight one pixel right and
        // below, broken at the top behind the title.
        QString wrong = Mismatches(image, Row(top, 0, right - 1, title), dark);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("top shadow line: ") + wrong));
        wrong = Mismatches(image, Row(top + 1, 1, right - 2, title) << QPoint(right, top + 1), light);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("top highlight line: ") + wrong));
        wrong = Mismatches(image, Column(0, top, bottom - 1) + Column(right - 1, top, bottom - 1) + Row(bottom - 1, 0, right - 1), dark);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("shadow sides: ") + wrong));
        wrong = Mismatches(image, Column(1, top + 1, bottom - 2) + Column(right, top + 1, bottom) + Row(bottom, 1, right), light);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("highlight sides: ") + wrong));
        // Nothing above the frame but the title.
        for (int y = 0; y < top; ++y) {
            wrong = Mismatches(image, Row(y, 0, right, title), face);
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("above the frame: ") + wrong));
        }

        // The title over the line: its ink reaches above and below the
        // line's two rows, and the gap between its first two words shows
        // the face where the line would run.
        int inkTop = INT_MAX;
        int inkBottom = -1;
        for (int y = title.top(); y <= title.bottom(); ++y) {
            for (int x = title.left(); x <= title.right(); ++x) {
                if (qGray(image.pixel(x, y)) < qGray(dark) / 2) {
                    inkTop = std::min(inkTop, y);
                    inkBottom = std::max(inkBottom, y);
                }
            }
        }
        QVERIFY2(inkTop < top && inkBottom > top + 1,
                 qPrintable(QStringLiteral("title ink in rows %1..%2, line at %3").arg(inkTop).arg(inkBottom).arg(top)));
        const QFontMetrics metrics = box.fontMetrics();
        const int gap = title.left() + metrics.horizontalAdvance(QStringLiteral("Edit")) + metrics.horizontalAdvance(QLatin1Char(' ')) / 2;
        wrong = Mismatches(image, Column(gap, 0, textHeight - 1), face);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("behind the title: ") + wrong));

        // What the style tells of its parts matches what it drew.
        const QStyleOptionGroupBox option = Option(box);
        const auto part = [&](QStyle::SubControl control) {
            return box.style()->subControlRect(QStyle::CC_GroupBox, &option, control, &box);
        };
        QCOMPARE(part(QStyle::SC_GroupBoxFrame), QRect(0, top, box.width(), box.height() - top));
        QCOMPARE(part(QStyle::SC_GroupBoxLabel), title);
        const QRect contents = part(QStyle::SC_GroupBoxContents);

        // Every child inside both lines of the frame.
        QVERIFY(contents.top() > top + 1);
        const QList<QWidget*> children = box.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(children.size(), 6);
        for (const QWidget* child : children) {
            QVERIFY2(contents.contains(child->geometry()), qPrintable(child->objectName()));
            QVERIFY2(!child->geometry().intersects(title), qPrintable(child->objectName()));
        }
    }
};

QTEST_MAIN(TestGroupBox)
#include "test_groupbox.moc"
