/*
 * Raises the height of menu separators to a font-based minimum and leaves every other size to the
 * base style.
 */
#include "ui/widgets/MenuStyle.h"

#include <QStyleOptionMenuItem>

namespace tovrane {

QSize MenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem) {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // With a font height of 16 the minimum is 16 / 2 + 3 = 11 pixels; a taller base result
        // stays.
        if (item != nullptr && item->menuItemType == QStyleOptionMenuItem::Separator)
            result.setHeight(std::max(result.height(), item->fontMetrics.height() / 2 + 3));
    }
    return result;
}

}  // namespace tovrane
