// The menus' look: a separator gets a full row of its own with the line in
// its middle, as classic desktop menus draw it. Fusion's two-pixel
// separator vanishes under the menu frame when it is the first or last
// item, and the Help menu has one in each place.
//
// Error contract: nothing here throws.
#pragma once

#include <QProxyStyle>

namespace tovrane {

class MenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};

}  // namespace tovrane
