/*
 * Gives QLineEdit only the first part of a text longer than kLongText and keeps the full string in
 * whole_ until it is needed. While only the start is shown, text answers from whole_. The input
 * handlers call TakeWholeText before the base handler, so that Qt edits the complete text.
 */
#include "ui/EditField.h"

#include <utility>

#include <QFont>
#include <QSignalBlocker>

namespace tovrane {

EditField::EditField(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &EditField::StartChanged);
}

QString EditField::text() const
{
    return ShowsStartOnly() ? whole_ : QLineEdit::text();
}

void EditField::setText(const QString& text)
{
    const bool isLong = text.size() > kLongText;
    // The font first for a long text and last for a short one, so that Qt
    // never lays out a long text in the font it is leaving.
    if (isLong)
        UseLongTextFont(true);
    if (isLong) {
        // Stored before QLineEdit::setText, whose textChanged may lead a listener to call text.
        whole_ = text;
        shown_ = kShownStart;
        // The index needs kShownStart to be at least 1 and no more than the length of a long text.
        if (text.at(shown_ - 1).isHighSurrogate())
            --shown_;  // never half a character
        settingStart_ = true;
        QLineEdit::setText(text.left(shown_));
        settingStart_ = false;
        QLineEdit::setCursorPosition(0);
    } else {
        whole_ = QString();
        QLineEdit::setText(text);
    }
    if (!isLong)
        UseLongTextFont(false);
}

void EditField::setCursorPosition(int position)
{
    // Position 0 exists in the shown start too; another one may lie beyond it.
    if (position != 0)
        TakeWholeText();
    QLineEdit::setCursorPosition(position);
}

void EditField::selectAll()
{
    TakeWholeText();
    QLineEdit::selectAll();
}

void EditField::TakeWholeText()
{
    if (!ShowsStartOnly())
        return;
    const QString whole = std::exchange(whole_, QString());
    // The text stays the same; only Qt's copy of it grows.
    const QSignalBlocker quiet(this);
    QLineEdit::setText(whole);
    // setText leaves the cursor at the end, so it is put back to the start.
    QLineEdit::setCursorPosition(0);
}

void EditField::StartChanged(const QString& start)
{
    if (!ShowsStartOnly() || settingStart_)
        return;
    // Joins the edited start to the hidden rest, using the old shown_: with "abc" shown of
    // "abcdef", a start of "Xabc" gives "Xabcdef" and shown_ becomes 4.
    whole_ = start + whole_.mid(shown_);
    shown_ = start.size();
}

void EditField::UseLongTextFont(bool on)
{
    const bool isOn = font().styleStrategy() & QFont::PreferNoShaping;
    if (on == isOn)
        return;
    if (on) {
        QFont longText = font();
        longText.setStyleStrategy(QFont::StyleStrategy(longText.styleStrategy() | QFont::PreferNoShaping));
        setFont(longText);
    } else {
        setFont(QFont());  // the window's font again
    }
}

void EditField::focusInEvent(QFocusEvent* event)
{
    TakeWholeText();
    QLineEdit::focusInEvent(event);
}

void EditField::keyPressEvent(QKeyEvent* event)
{
    TakeWholeText();
    QLineEdit::keyPressEvent(event);
}

void EditField::mousePressEvent(QMouseEvent* event)
{
    TakeWholeText();
    QLineEdit::mousePressEvent(event);
}

void EditField::mouseDoubleClickEvent(QMouseEvent* event)
{
    TakeWholeText();
    QLineEdit::mouseDoubleClickEvent(event);
}

void EditField::contextMenuEvent(QContextMenuEvent* event)
{
    TakeWholeText();
    QLineEdit::contextMenuEvent(event);
}

void EditField::dropEvent(QDropEvent* event)
{
    TakeWholeText();
    QLineEdit::dropEvent(event);
}

void EditField::inputMethodEvent(QInputMethodEvent* event)
{
    TakeWholeText();
    QLineEdit::inputMethodEvent(event);
}

}  // namespace tovrane
