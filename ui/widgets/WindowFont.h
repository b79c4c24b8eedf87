// The window font and the rule that fits the window's geometry to it.
//
// The layout is drawn in pixels for a 96 dots-per-inch display and a window
// font whose text height is 13 pixels. On another resolution the font grows
// with the resolution; if its text height then differs from 13, every
// position and size grows by (text height / 13) as well, so text and
// controls stay in proportion whatever face the platform substitutes.
//
// Error contract: nothing here throws.
#pragma once

#include <functional>

#include <QFont>
#include <QRect>

namespace tovrane {

inline constexpr int kDesignDpi = 96;
inline constexpr int kDesignFontPixels = 11;  // 8 points at 96 dpi
inline constexpr int kDesignTextHeight = 13;

// n * m / d, rounded half away from zero (the classic MulDiv).
int MulDiv(int n, int m, int d);

struct WindowScale {
    int fontPixels = kDesignFontPixels;  // pixel size of the window font
    int textHeight = kDesignTextHeight;  // that font's text height

    int Scale(int value) const { return MulDiv(value, textHeight, kDesignTextHeight); }
    // Scales the edges, not the extent, so that neighbours stay neighbours.
    QRect Scale(const QRect& designed) const;
};

// dpi: the display's logical resolution. textHeightOf: the window font's
// text height at a given pixel size.
WindowScale ComputeWindowScale(double dpi, const std::function<int(int pixelSize)>& textHeightOf);

// The window's face: "MS Sans Serif" where the platform has it, else DejaVu
// Sans, else the platform's sans-serif face; regular, at pixelSize pixels.
QFont WindowFont(int pixelSize);

// The font's text height: ascent plus descent.
int TextHeight(const QFont& font);

// The scale for the primary screen and the face WindowFont picks.
WindowScale ScreenWindowScale();

}  // namespace tovrane
