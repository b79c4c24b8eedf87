// The bitmap buttons' glyphs: 15 x 9 triangles drawn in code, black on a
// silver ground. Silver is the transparent colour, taken (as bitmap buttons
// always did) from the bottom-left pixel, so only the triangle shows.
//
// Error contract: nothing here throws.
#pragma once

#include <QIcon>
#include <QImage>

namespace tovrane {

inline constexpr int kGlyphWidth = 15;
inline constexpr int kGlyphHeight = 9;

enum class Arrow { Up, Down };

// The glyph as drawn: opaque black and silver pixels.
QImage ArrowGlyph(Arrow arrow);

// The glyph with its bottom-left colour made transparent.
QImage TransparentGlyph(const QImage& glyph);

// A button icon of the transparent glyph, for every button state.
QIcon ArrowIcon(Arrow arrow);

}  // namespace tovrane
