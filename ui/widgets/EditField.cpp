#include "ui/widgets/EditField.h"

#include <utility>

#include <QEvent>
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
    // The font first for a long text and last for a short one, so that Qt
    // never lays out a long text in the font it is leaving.
    if (text.size() > kLongText) {
        UseLongTextFont(true);
        whole_ = text;
        shown_ = kShownStart;
        if (text.at(shown_ - 1).isHighSurrogate())
            --shown_;  // never half a character
        settingStart_ = true;
        QLineEdit::setText(text.left(shown_));
        settingStart_ = false;
        QLineEdit::setCursorPosition(0);
    } else {
        whole_ = QString();
        QLineEdit::setText(text);
        UseLongTextFont(false);
    }
}

void EditField::setCursorPosition(int position)
{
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
    // The text stays the same; only Qt's copy of it grows. The start is the
    // whole text's own, so the cursor keeps its place.
    const int cursor = QLineEdit::cursorPosition();
    const QSignalBlocker quiet(this);
    QLineEdit::setText(whole);
    QLineEdit::setCursorPosition(cursor);
}

// Qt's field changed without the user working in it (a screen reader's
// edit, a QLineEdit call). The rest of the text follows the changed start,
// and Qt gets all of it at once: were the start deleted, the field would
// otherwise look empty while a Change took the hidden rest.
void EditField::StartChanged(const QString& start)
{
    if (!ShowsStartOnly() || settingStart_)
        return;
    whole_ = start + whole_.mid(shown_);
    TakeWholeText();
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

bool EditField::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::Drop:
    case QEvent::InputMethod:
        TakeWholeText();
        break;
    default:
        break;
    }
    return QLineEdit::event(event);
}

}  // namespace tovrane
