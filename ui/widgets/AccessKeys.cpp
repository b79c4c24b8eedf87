/*
 * Clicks a window's buttons from the keyboard by two routes. Add gives each lettered button an Alt
 * shortcut on the window and puts this object's event filter on the button. While a registered
 * button has the focus, eventFilter turns Enter into its click, and a letter into the click of
 * whichever button ButtonFor finds.
 */
#include "ui/widgets/AccessKeys.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace tovrane {

QChar AccessLetter(const QString& caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) != u'&')
            continue;
        if (caption.at(i + 1) != u'&')
            return caption.at(i + 1).toUpper();
        // "R&&B &Go" skips the pair and yields 'G'.
        ++i;  // "&&" is a literal ampersand
    }
    return {};
}

AccessKeys::AccessKeys(QWidget* window) : QObject(window), window_(window) {}

void AccessKeys::Add(QAbstractButton* button)
{
    // Precedes the letter check, so a button without a letter still answers Enter.
    button->installEventFilter(this);
    const QChar letter = AccessLetter(button->text());
    if (letter.isNull())
        return;
    // Qt's own mnemonic shortcut, left in place, would make the same Alt key ambiguous.
    button->setShortcut(QKeySequence());
    keys_.append({letter, button});
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key(letter.unicode())), window_);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);
    connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
}

QAbstractButton* AccessKeys::ButtonFor(QChar letter) const
{
    const QChar upper = letter.toUpper();
    for (const Key& key : keys_)
        if (key.letter == upper)
            return key.button;
    return nullptr;
}

bool AccessKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Shift and keypad are masked out so that capitals and the keypad's Enter pass.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (modifiers != Qt::NoModifier)
        return false;
    auto* focused = qobject_cast<QAbstractButton*>(watched);
    if (focused == nullptr)
        return false;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
        // A held key is consumed but clicks only once.
        if (!key->isAutoRepeat())
            focused->click();
        return true;
    }
    if (key->text().size() == 1) {
        if (QAbstractButton* target = ButtonFor(key->text().at(0))) {
            if (!key->isAutoRepeat())
                target->click();
            return true;
        }
    }
    return false;
}

}  // namespace tovrane
