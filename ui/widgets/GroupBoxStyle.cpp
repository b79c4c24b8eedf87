/*
 * Works out where a group box's frame, title and contents lie, and paints the box from those same
 * rectangles. subControlRect derives them from the option's rectangle and font metrics alone, and
 * drawComplexControl asks it for the frame and the title, so layout and painting cannot drift
 * apart. Other controls, and options of another type, go on to QProxyStyle.
 */
#include "ui/widgets/GroupBoxStyle.h"

#include <algorithm>

#include <QPainter>
#include <QStyleOptionGroupBox>

#include "ui/widgets/WindowFont.h"

namespace tovrane {

namespace {

// The frame's top edge: the shadow line, with the highlight line below it,
// so that the pair straddles half the text height.
int FrameTop(const QStyleOption& option)
{
    // A text height of 13 gives 5: shadow on row 5, highlight on row 6. The lower limit keeps the
    // frame inside the box when the height is below 2.
    return std::max(0, option.fontMetrics.height() / 2 - 1);
}

QRect TitleRect(const QStyleOptionGroupBox& option)
{
    if (option.text.isEmpty())
        return QRect();
    const int height = option.fontMetrics.height();
    const int indent = MulDiv(GroupBoxStyle::kDesignTitleIndent, height, kDesignTextHeight);
    // Measured with the mnemonic flag that the drawing uses too, so an ampersand marking a
    // shortcut adds no width.
    const int width = option.fontMetrics.size(Qt::TextShowMnemonic, option.text).width();
    const QRect title(option.rect.x() + indent, option.rect.y(), width, height);
    // A title too long for the box ends at the box's right edge; one wholly outside gives an
    // invalid rectangle, which is not painted.
    return title.intersected(option.rect);
}

// An outline one pixel wide on the pixels of rect's edges.
void Outline(QPainter& painter, const QRect& rect, const QColor& colour)
{
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), colour);
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), colour);
    painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), colour);
    painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), colour);
}

}  // namespace

QRect GroupBoxStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                                    const QWidget* widget) const
{
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr)
        return QProxyStyle::subControlRect(control, option, part, widget);
    const QRect& area = box->rect;
    const int top = FrameTop(*box);
    switch (part) {
    case SC_GroupBoxFrame:
        return QRect(area.x(), area.y() + top, area.width(), area.height() - top);
    case SC_GroupBoxLabel:
        return TitleRect(*box);
    // For a 100 x 60 box at 0,0 with top 5 this gives x 2, y 7, 96 wide and 51 high, ending at row
    // 57, just above the lines on rows 58 and 59.
    case SC_GroupBoxContents:
        // Inside both lines of the etched frame.
        return QRect(area.x() + 2, area.y() + top + 2, area.width() - 4, area.height() - top - 4);
    case SC_GroupBoxCheckBox:
        return QRect();  // never checkable
    default:
        return QProxyStyle::subControlRect(control, option, part, widget);
    }
}

void GroupBoxStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                       const QWidget* widget) const
{
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    painter->save();
    const QRect frame = subControlRect(CC_GroupBox, box, SC_GroupBoxFrame, widget);
    // A frame one pixel wide would leave a shadow of width 0, whose right edge Outline would paint
    // one pixel outside the frame.
    if (frame.width() >= 2 && frame.height() >= 2) {
        // Etched: the highlight one pixel right of and below the shadow,
        // the shadow drawn last where the two cross.
        const QRect shadow = frame.adjusted(0, 0, -1, -1);
        Outline(*painter, shadow.translated(1, 1), box->palette.color(QPalette::Light));
        Outline(*painter, shadow, box->palette.color(QPalette::Dark));
    }
    const QRect title = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
    if (title.isValid()) {
        // Must follow the outlines: this fill is what breaks the frame's top line behind the
        // title.
        painter->fillRect(title, box->palette.color(QPalette::Window));
        drawItemText(painter, title, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextSingleLine,
                     box->palette, box->state & State_Enabled, box->text, QPalette::WindowText);
    }
    painter->restore();
}

}  // namespace tovrane
