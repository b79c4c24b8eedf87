// GroupBox1's look: a classic titled frame. The frame is an etched line (a
// shadow line with a highlight line inside it) whose top runs at half the
// title's text height; the title sits over that line near its left end, on
// the face colour, so the line breaks off behind it; the children lie
// inside the frame. The window's layout places its controls for exactly
// this look, whereas Qt's styles put the title above the frame and the
// frame's top line through the first row of controls.
//
// Everything else is the application style's.
//
// Error contract: nothing here throws.
#pragma once

#include <QProxyStyle>

namespace tovrane {

class GroupBoxStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    // The title's indent from the frame's left edge at the design text
    // height; it grows with the text height.
    static constexpr int kDesignTitleIndent = 8;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget = nullptr) const override;
};

}  // namespace tovrane
