#include "ui/widgets/EditField.h"

#include <algorithm>
#include <climits>

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QValidator>

#include "playlist/PlaylistFile.h"
#include "ui/base/EntryText.h"

namespace tovrane {
namespace {

std::size_t EntryBytes(const QString& text)
{
    return EditToEntry(text).size();
}

// Qt's field runs this on every change the user makes and undoes one that
// it finds Invalid; a text the program sets stays as it is.
class EntryBound : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        return EntryBytes(input) <= kLongestEntry ? Acceptable : Invalid;
    }
};

// Qt's own Paste item: named "edit-paste" by newer Qt, known by its
// caption before that.
QAction* PasteItem(const QMenu* menu)
{
    const QString caption = QLineEdit::tr("&Paste");
    for (QAction* action : menu->actions())
        if (action->objectName() == u"edit-paste" || action->text().section(u'\t', 0, 0) == caption)
            return action;
    return nullptr;
}

}  // namespace

QString IncomingText(const QString& text, std::size_t room)
{
    // Each UTF-16 unit makes at least one byte: no more than `room` units
    // can fit, and no further need be looked at.
    const qsizetype scan = static_cast<qsizetype>(std::min<std::size_t>(static_cast<std::size_t>(text.size()), room));
    qsizetype line = scan;
    for (qsizetype i = 0; i < scan; ++i) {
        const char16_t c = text.at(i).unicode();
        // Below 0x80 a unit is its byte (EntryText.h).
        if (c == u'\n' || (c < 0x80 && !FileCanHold(static_cast<char>(c)))) {
            line = i;
            break;
        }
    }
    // A cut between the units of a pair moves before the pair.
    auto whole = [&](qsizetype n) {
        return n > 0 && n < text.size() && text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate() ? n - 1 : n;
    };
    auto fits = [&](qsizetype n) { return EntryBytes(text.left(whole(n))) <= room; };
    if (fits(line))
        return text.left(whole(line));
    // The bytes grow with the length: the longest start that fits lies
    // between one that fits (lo) and one that does not (hi).
    qsizetype lo = 0;
    qsizetype hi = line;
    while (hi - lo > 1) {
        const qsizetype mid = lo + (hi - lo) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return text.left(whole(lo));
}

EditField::EditField(QWidget* parent) : QLineEdit(parent)
{
    // Qt's own limit counts UTF-16 units, 32767 of them by default: fewer
    // than an entry of 64 KiB of ASCII. The bound is the validator's, in
    // bytes.
    setMaxLength(INT_MAX);
    setValidator(new EntryBound(this));
}

std::size_t EditField::Room(bool replacingSelection) const
{
    QString kept = text();
    if (replacingSelection && hasSelectedText())
        kept.remove(selectionStart(), selectionLength());
    const std::size_t used = EntryBytes(kept);
    return used >= kLongestEntry ? 0 : kLongestEntry - used;
}

// As Qt's own paste does: an empty clipboard still replaces a selection,
// and the paste is an undo step of its own.
void EditField::Paste(QClipboard::Mode mode)
{
    if (isReadOnly())
        return;
    const QString clip = QGuiApplication::clipboard()->text(mode);
    if (clip.isEmpty() && !hasSelectedText())
        return;
    EndUndoStep();
    insert(IncomingText(clip, Room(true)));
    EndUndoStep();
}

// Qt's field gathers edits into undo steps and ends a step when the cursor
// moves; nothing else of its own API does. A move away and back ends one
// and leaves the cursor and the selection as they were.
void EditField::EndUndoStep()
{
    const int length = static_cast<int>(text().size());
    if (length == 0)
        return;
    const int cursor = cursorPosition();
    const int start = selectionStart();
    const int selected = selectionLength();
    setCursorPosition(cursor > 0 ? cursor - 1 : cursor + 1);
    if (selected == 0)
        setCursorPosition(cursor);
    else if (cursor == start)
        setSelection(start + selected, -selected);
    else
        setSelection(start, selected);
}

void EditField::keyPressEvent(QKeyEvent* event)
{
    if (!isReadOnly() && event->matches(QKeySequence::Paste)) {
        // Where there is a selection to paste (X11), Ctrl+Shift+Insert
        // pastes it, as in Qt's field.
        QClipboard::Mode mode = QClipboard::Clipboard;
        if (event->key() == Qt::Key_Insert && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
            QGuiApplication::clipboard()->supportsSelection())
            mode = QClipboard::Selection;
        Paste(mode);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// Qt's field pastes the selection on the middle button's release; this one
// does so itself and leaves the release to Qt for every other button.
void EditField::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton && !isReadOnly() && QGuiApplication::clipboard()->supportsSelection()) {
        deselect();
        Paste(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

// Qt's own menu, with its Paste item pasting as the keys do. Qt wires its
// item to its own paste in ways that change between versions (by the slot's
// name in 6.4, otherwise from 6.8 on), so the item is swapped for one of the
// field's, not rewired: Qt's own stays the menu's child, out of the menu.
void EditField::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    if (menu == nullptr)
        return;
    if (QAction* qtPaste = PasteItem(menu)) {
        auto* paste = new QAction(qtPaste->icon(), qtPaste->text(), menu);
        paste->setObjectName(qtPaste->objectName());
        paste->setEnabled(qtPaste->isEnabled());
        connect(paste, &QAction::triggered, this, [this] { Paste(QClipboard::Clipboard); });
        menu->insertAction(qtPaste, paste);
        menu->removeAction(qtPaste);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Qt's field drops the text at the pointer and selects it; the text it is
// handed is what fits. A drop replaces no selection.
void EditField::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (isReadOnly() || mime == nullptr || !mime->hasText()) {
        QLineEdit::dropEvent(event);
        return;
    }
    QMimeData cut;
    cut.setText(IncomingText(mime->text(), Room(false)));
    QDropEvent fitted(event->position(), event->possibleActions(), &cut, event->buttons(), event->modifiers(),
                      event->type());
    fitted.setDropAction(event->dropAction());
    QLineEdit::dropEvent(&fitted);
    event->setDropAction(fitted.dropAction());
    event->setAccepted(fitted.isAccepted());
}

}  // namespace tovrane
