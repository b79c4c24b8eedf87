/*
 * Turns the screen's vertical resolution into a font pixel size, measures that font, and keeps the
 * measured height as the ratio by which layout coordinates are scaled. ScreenWindowScale supplies
 * the real resolution and font; ComputeWindowScale takes the measuring as a callback, so its
 * arithmetic needs no screen. A QGuiApplication must exist before fonts are looked up or measured.
 */
#include "ui/widgets/WindowFont.h"

#include <cmath>
#include <cstdlib>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

namespace tovrane {

int MulDiv(int n, int m, int d)
{
    if (d == 0)
        return -1;
    const long long product = static_cast<long long>(n) * m;
    // Adding half the divisor before the truncating division rounds to nearest: 11 * 120 / 96
    // gives (1320 + 48) / 96 = 14. Working on magnitudes makes negatives round symmetrically.
    const long long half = std::llabs(static_cast<long long>(d)) / 2;
    const bool negative = (product < 0) != (d < 0);
    const long long magnitude = (std::llabs(product) + half) / std::llabs(static_cast<long long>(d));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

QRect WindowScale::Scale(const QRect& designed) const
{
    const int left = Scale(designed.x());
    const int top = Scale(designed.y());
    // With text height 16, x 3 and width 3 give edges 4 and 7; scaling the width alone would give
    // 4 and overlap a neighbour starting at 7.
    const int right = Scale(designed.x() + designed.width());
    const int bottom = Scale(designed.y() + designed.height());
    return QRect(left, top, right - left, bottom - top);
}

WindowScale ComputeWindowScale(double dpi, const std::function<int(int)>& textHeightOf)
{
    WindowScale scale;
    const int resolution = static_cast<int>(std::lround(dpi));
    if (resolution > 0)
        scale.fontPixels = MulDiv(kDesignFontPixels, resolution, kDesignDpi);
    scale.textHeight = textHeightOf(scale.fontPixels);
    if (scale.textHeight <= 0)
        scale.textHeight = kDesignTextHeight;  // a font that measures nothing: keep the design
    return scale;
}

QFont WindowFont(int pixelSize)
{
    // Looked up once, on the first call; families installed later go unnoticed.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* candidate : {"MS Sans Serif", "DejaVu Sans"}) {
            const QString name = QString::fromLatin1(candidate);
            if (families.contains(name, Qt::CaseInsensitive))
                return name;
        }
        return QString();
    }();
    QFont font;
    if (!family.isEmpty())
        font.setFamily(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

int TextHeight(const QFont& font)
{
    const QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent();
}

WindowScale ScreenWindowScale()
{
    double dpi = kDesignDpi;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY();
    return ComputeWindowScale(dpi, [](int pixels) { return TextHeight(WindowFont(pixels)); });
}

}  // namespace tovrane
