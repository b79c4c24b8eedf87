/*
 * Builds each triangle pixel by pixel from a table of row widths; ArrowIcon then keys out its
 * ground and wraps the result in a pixmap, so it needs a running QGuiApplication.
 */
#include "ui/widgets/Glyphs.h"

#include <QPixmap>

namespace tovrane {

namespace {

// Black pixels per row of the upward triangle, top to bottom, each centred.
constexpr int kUpRows[kGlyphHeight] = {0, 3, 5, 7, 9, 11, 13, 13, 0};

const QRgb kSilver = qRgb(192, 192, 192);
const QRgb kBlack = qRgb(0, 0, 0);

}  // namespace

QImage ArrowGlyph(Arrow arrow)
{
    QImage glyph(kGlyphWidth, kGlyphHeight, QImage::Format_RGB32);
    glyph.fill(kSilver);
    for (int row = 0; row < kGlyphHeight; ++row) {
        // Down reads the table from its end. The table's first and last rows are empty, so the
        // bottom-left pixel that TransparentGlyph samples is silver for both arrows.
        const int black = kUpRows[arrow == Arrow::Up ? row : kGlyphHeight - 1 - row];
        const int first = (kGlyphWidth - black) / 2;
        for (int x = first; x < first + black; ++x)
            glyph.setPixel(x, row, kBlack);
    }
    return glyph;
}

QImage TransparentGlyph(const QImage& glyph)
{
    QImage result = glyph.convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = glyph.pixel(0, glyph.height() - 1);
    for (int y = 0; y < result.height(); ++y)
        for (int x = 0; x < result.width(); ++x)
            if (glyph.pixel(x, y) == transparent)
                result.setPixel(x, y, qRgba(0, 0, 0, 0));
    return result;
}

QIcon ArrowIcon(Arrow arrow)
{
    return QIcon(QPixmap::fromImage(TransparentGlyph(ArrowGlyph(arrow))));
}

}  // namespace tovrane
