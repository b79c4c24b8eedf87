// Edit1's field: Qt's edit field holding at most 64 KiB of an entry's bytes.
// A pasted or dropped text keeps its first line and what fits of it, cut
// after a whole character; typing past the bound is refused; a text the
// program sets is kept whole, line feeds and all; and with the longest text
// every way of working in the field acts on all of it.
#include <memory>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "tests/ui/WindowWaits.h"
#include "ui/base/EntryText.h"
#include "ui/widgets/EditField.h"

using tovrane::EditField;
using tovrane::kLongestEntry;

namespace {

std::size_t Bytes(const QString& text)
{
    return tovrane::EditToEntry(text).size();
}

// Paths with a two-byte letter, `margin` bytes short of the bound.
QString LongText(std::size_t margin)
{
    QString text;
    while (Bytes(text) + 64 < kLongestEntry - margin)
        text += QStringLiteral("/music/Sigur R\u00f3s/track %1.mp3 ").arg(text.size());
    text += QString(qsizetype(kLongestEntry - margin - Bytes(text)), u'x');
    return text;
}

struct Window {
    QWidget window;
    EditField* field = new EditField(&window);
    QLineEdit* other = new QLineEdit(&window);

    bool Open()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        other->setFocus();
        return tovrane::test::ShowActive(window);
    }
};

QMenu* OpenFieldMenu(EditField* field)
{
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), field->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(field, &request);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Qt's menu names its items only by their captions.
QAction* MenuItem(QMenu* menu, const char* caption)
{
    for (QAction* action : menu->actions())
        if (action->text().remove(u'&').startsWith(QLatin1String(caption)))
            return action;
    return nullptr;
}

// Where the cursor is drawn, the point a drop or a click lands on it.
QPoint CursorPoint(const EditField* field)
{
    return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
}

bool Drop(EditField* field, const QString& text, QPoint at)
{
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

// Puts `text` in at the field's cursor by one way of bringing text in from
// outside; false with the reason where this platform has no such way (the
// middle button's paste needs an X server: test_editfield_x11). A drop and
// the middle button land at the cursor's own place.
bool BringIn(EditField* field, const QString& way, const QString& text, QString* why)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (way == u"middle_click") {
        if (!clipboard->supportsSelection()) {
            *why = QStringLiteral("this platform has no selection to paste with the middle button");
            return false;
        }
        clipboard->setText(text, QClipboard::Selection);
        QTest::mouseClick(field, Qt::MiddleButton, {}, CursorPoint(field));
        return true;
    }
    if (way == u"drop")
        return Drop(field, text, CursorPoint(field));
    clipboard->setText(text);
    if (way == u"ctrl_v") {
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    } else if (way == u"shift_insert") {
        QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);
    } else if (way == u"context_menu") {
        QMenu* menu = OpenFieldMenu(field);
        QAction* paste = menu != nullptr ? MenuItem(menu, "Paste") : nullptr;
        if (paste == nullptr) {
            *why = QStringLiteral("the field's menu has no Paste item");
            return false;
        }
        paste->trigger();
        menu->close();
    } else {
        *why = QStringLiteral("unknown way ") + way;
        return false;
    }
    return true;
}

const char* const kWaysIn[] = {"ctrl_v", "shift_insert", "context_menu", "middle_click", "drop"};

}  // namespace

class TestEditField : public QObject {
    Q_OBJECT
private slots:
    void firstLineOnly_data();
    void firstLineOnly();
    void cutToTheBound_data();
    void cutToTheBound();
    void pasteIsOneUndoStep_data();
    void pasteIsOneUndoStep();
    void typingPastTheBoundRefused();
    void programTextKeptWhole();
    void incomingText_data();
    void incomingText();
    void working_data();
    void working();
    void contextMenuCopiesTheWhole();
    void contextMenuKeepsQtsItems_data();
    void contextMenuKeepsQtsItems();
};

// A text brought in keeps its first line: up to the first CR or LF, or a
// byte 26, which would end the saved file.
void TestEditField::firstLineOnly_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("taken");
    const struct {
        const char* name;
        const char* text;
        const char* taken;
    } texts[] = {{"cr", "one\rtwo", "one"},
                 {"cr_lf", "one\r\ntwo\r\n", "one"},
                 {"lf", "one\ntwo", "one"},
                 {"lf_cr", "one\n\rtwo", "one"},
                 {"line_end_first", "\r\ntwo", ""},
                 {"byte_26", "one\x1Atwo\r\n", "one"},
                 {"byte_26_first", "\x1Aone", ""},
                 {"one_line", "one two", "one two"}};
    for (const char* way : kWaysIn)
        for (const auto& t : texts)
            QTest::addRow("%s_%s", way, t.name) << QString::fromLatin1(way) << QString::fromLatin1(t.text)
                                                << QString::fromLatin1(t.taken);
}

void TestEditField::firstLineOnly()
{
    QFETCH(QString, way);
    QFETCH(QString, text);
    QFETCH(QString, taken);
    Window w;
    QVERIFY(w.Open());
    w.field->setFocus(Qt::MouseFocusReason);
    w.field->setText(QStringLiteral("[]"));
    w.field->setCursorPosition(1);
    QString why;
    if (!BringIn(w.field, way, text, &why))
        QSKIP(qPrintable(why));
    QCOMPARE(w.field->text(), QStringLiteral("[") + taken + QStringLiteral("]"));
}

// A text that does not fit is cut after the last whole character that
// does: the field then holds no more than the bound.
void TestEditField::cutToTheBound_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("room");        // bytes left before the text comes in
    QTest::addColumn<bool>("selectAll");  // the field's text selected first
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("taken");
    const QString note = QString::fromUcs4(U"\U0001F3B5");  // four bytes, two UTF-16 units
    const QString escaped(2, QChar(0xDCE9));                 // two bytes that are not UTF-8, one each
    for (const char* way : {"ctrl_v", "context_menu", "middle_click", "drop"}) {
        const QString w = QString::fromLatin1(way);
        QTest::addRow("%s_ascii_fills_the_room", way) << w << 3 << false << QString(70000, u'y') << QString(3, u'y');
        QTest::addRow("%s_two_byte_letter_not_split", way) << w << 3 << false << QStringLiteral("\u00e9\u00e9") << QStringLiteral("\u00e9");
        QTest::addRow("%s_pair_not_split", way) << w << 7 << false << (note + note) << note;
        QTest::addRow("%s_escaped_bytes_count_one_each", way) << w << 2 << false << (escaped + escaped) << escaped;
        QTest::addRow("%s_full_field_takes_nothing", way) << w << 0 << false << QStringLiteral("z") << QString();
        QTest::addRow("%s_cut_before_the_line_end", way) << w << 4 << false << QStringLiteral("abcdef\nz") << QStringLiteral("abcd");
    }
    // A paste replaces the selection, whose bytes it may then use; a drop
    // replaces nothing.
    for (const char* way : {"ctrl_v", "context_menu"})  // the middle button deselects first, as in Qt's field
        QTest::addRow("%s_over_a_selection_of_all", way) << QString::fromLatin1(way) << 0 << true
                                                         << QString(70000, u'y') << QString(qsizetype(kLongestEntry), u'y');
}

void TestEditField::cutToTheBound()
{
    QFETCH(QString, way);
    QFETCH(int, room);
    QFETCH(bool, selectAll);
    QFETCH(QString, text);
    QFETCH(QString, taken);
    Window w;
    QVERIFY(w.Open());
    w.field->setFocus(Qt::MouseFocusReason);
    const QString before(qsizetype(kLongestEntry) - room, u'a');
    w.field->setText(before);
    if (selectAll)
        w.field->selectAll();
    // At the start, so that a drop lands there too.
    else
        w.field->setCursorPosition(0);
    QString why;
    if (!BringIn(w.field, way, text, &why))
        QSKIP(qPrintable(why));
    QVERIFY(w.field->text() == (selectAll ? taken : taken + before));
    QVERIFY(Bytes(w.field->text()) <= kLongestEntry);
}

// A paste is an undo step of its own between what was typed before and
// after it, as in Qt's field; and it keeps the selection it replaces in
// the step it undoes.
void TestEditField::pasteIsOneUndoStep_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("overSelection");
    for (const char* way : {"ctrl_v", "shift_insert", "context_menu", "middle_click"})
        QTest::addRow("%s", way) << QString::fromLatin1(way) << false;
    for (const char* way : {"ctrl_v", "context_menu"})
        QTest::addRow("%s_over_a_selection", way) << QString::fromLatin1(way) << true;
}

void TestEditField::pasteIsOneUndoStep()
{
    QFETCH(QString, way);
    QFETCH(bool, overSelection);
    Window w;
    QVERIFY(w.Open());
    w.field->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(w.field, QStringLiteral("ab"));
    if (overSelection)
        QTest::keyClick(w.field, Qt::Key_Left, Qt::ShiftModifier);
    QString why;
    if (!BringIn(w.field, way, QStringLiteral("P\nQ"), &why))
        QSKIP(qPrintable(why));
    QTest::keyClicks(w.field, QStringLiteral("xy"));
    const QString pasted = overSelection ? QStringLiteral("aP") : QStringLiteral("abP");
    QCOMPARE(w.field->text(), pasted + QStringLiteral("xy"));
    QStringList undone;
    for (int step = 0; step < 3; ++step) {
        w.field->undo();
        undone.append(w.field->text());
    }
    QCOMPARE(undone, (QStringList{pasted, QStringLiteral("ab"), QString()}));
}

// Typing at the bound changes nothing; once there is room again it types.
void TestEditField::typingPastTheBoundRefused()
{
    Window w;
    QVERIFY(w.Open());
    const QString full = LongText(0);
    QCOMPARE(Bytes(full), kLongestEntry);
    w.field->setText(full);
    w.field->setFocus(Qt::MouseFocusReason);
    w.field->end(false);
    QTest::keyClick(w.field, Qt::Key_X);
    QVERIFY(w.field->text() == full);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("x"));
    QApplication::sendEvent(w.field, &commit);
    QVERIFY(w.field->text() == full);
    // A two-byte letter over a one-byte one would pass the bound as well.
    w.field->cursorBackward(true);
    QTest::sendKeyEvent(QTest::Click, w.field, Qt::Key_Eacute, QStringLiteral("\u00e9"), Qt::NoModifier);
    QVERIFY(w.field->text() == full);
    QTest::keyClick(w.field, Qt::Key_Backspace);
    QTest::keyClick(w.field, Qt::Key_Y);
    QVERIFY(w.field->text() == full.chopped(1) + u'y');
}

// What the program sets is the entry as it is: a line feed inside stays,
// and the longest entry of single-byte characters (more than Qt's own
// default of 32767 units) stays whole.
void TestEditField::programTextKeptWhole()
{
    Window w;
    QVERIFY(w.Open());
    w.field->setText(QStringLiteral("one\ntwo\rthree"));
    QCOMPARE(w.field->text(), QStringLiteral("one\ntwo\rthree"));
    const QString longest(qsizetype(kLongestEntry), u'a');
    w.field->setText(longest);
    QCOMPARE(w.field->text().size(), longest.size());
    QVERIFY(w.field->hasAcceptableInput());
}

// The cut itself, where the rows above cannot reach: a long text is looked
// at no further than the room, and a room of nothing takes nothing.
void TestEditField::incomingText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("room");
    QTest::addColumn<QString>("taken");
    const QString note = QString::fromUcs4(U"\U0001F3B5");
    QTest::newRow("empty") << QString() << 10 << QString();
    QTest::newRow("no_room") << QStringLiteral("abc") << 0 << QString();
    QTest::newRow("exact_fit") << QStringLiteral("abc") << 3 << QStringLiteral("abc");
    QTest::newRow("line_end_past_the_room") << QStringLiteral("abcdef\r") << 3 << QStringLiteral("abc");
    QTest::newRow("nul_ends_it") << (QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd")) << 10
                                 << QStringLiteral("ab");
    QTest::newRow("byte_26_ends_it") << QStringLiteral("ab\x1A" "cd") << 10 << QStringLiteral("ab");
    // Other control bytes, a tab among them, a line holds.
    QTest::newRow("tab_and_escape_kept") << QStringLiteral("a\tb\x1B" "c") << 10 << QStringLiteral("a\tb\x1B" "c");
    QTest::newRow("pair_at_the_room_edge") << (QStringLiteral("ab") + note) << 5 << QStringLiteral("ab");
    QTest::newRow("pair_fits_exactly") << (QStringLiteral("ab") + note) << 6 << (QStringLiteral("ab") + note);
    QTest::newRow("three_byte_letter") << QStringLiteral("\u20ac\u20ac") << 5 << QStringLiteral("\u20ac");
    // Letters whose code's low byte is a CR or byte 26 are letters, not those bytes.
    QTest::newRow("letters_over_a_line_end_and_byte_26_kept")
        << QStringLiteral("\u010D\u011A") << 10 << QStringLiteral("\u010D\u011A");
    QTest::newRow("ten_million_without_a_line_end") << QString(10'000'000, u'm') << int(kLongestEntry)
                                                    << QString(qsizetype(kLongestEntry), u'm');
}

void TestEditField::incomingText()
{
    QFETCH(QString, text);
    QFETCH(int, room);
    QFETCH(QString, taken);
    QVERIFY(tovrane::IncomingText(text, std::size_t(room)) == taken);
}

// With the longest text, each way of working in the field acts on all of
// it: the text the field then holds, as what comes before the long text,
// what of it is gone, and what follows.
void TestEditField::working_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("removed");  // the index of a removed character, or -1
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("replaced");  // everything gave way to `before`
    QTest::newRow("tab_in_selects_all_of_it") << "tab" << "" << -1 << "" << false;
    QTest::newRow("tab_in_and_type_replaces_all_of_it") << "tab type" << "x" << -1 << "" << true;
    QTest::newRow("click_end_and_type_appends") << "click end type" << "" << -1 << "x" << false;
    QTest::newRow("home_and_type_inserts_at_the_start") << "click home type" << "x" << -1 << "" << false;
    QTest::newRow("input_method_commits_at_the_cursor") << "click home commit" << "x" << -1 << "" << false;
    QTest::newRow("delete_at_the_start") << "click home delete" << "" << 0 << "" << false;
    QTest::newRow("focus_in_and_out_changes_nothing") << "tab out" << "" << -1 << "" << false;
    QTest::newRow("drop_at_the_start") << "click home drop" << "dropped " << -1 << "" << false;
}

void TestEditField::working()
{
    QFETCH(QString, action);
    QFETCH(QString, before);
    QFETCH(int, removed);
    QFETCH(QString, after);
    QFETCH(bool, replaced);
    Window w;
    QVERIFY(w.Open());
    const QString text = LongText(16);
    w.field->setText(text);
    for (const QString& step : action.split(u' ')) {
        if (step == u"tab")
            w.field->setFocus(Qt::TabFocusReason);
        else if (step == u"out")
            w.other->setFocus(Qt::TabFocusReason);
        else if (step == u"click")
            QTest::mouseClick(w.field, Qt::LeftButton, {}, QPoint(3, w.field->height() / 2));
        else if (step == u"end")
            QTest::keyClick(w.field, Qt::Key_End);
        else if (step == u"home")
            QTest::keyClick(w.field, Qt::Key_Home);
        else if (step == u"type")
            QTest::keyClick(w.field, Qt::Key_X);
        else if (step == u"commit") {
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("x"));
            QApplication::sendEvent(w.field, &commit);
        } else if (step == u"delete")
            QTest::keyClick(w.field, Qt::Key_Delete);
        else if (step == u"drop")
            QVERIFY(Drop(w.field, QStringLiteral("dropped "), CursorPoint(w.field)));
        else
            QFAIL(qPrintable("unknown step " + step));
    }
    QString expected = text;
    if (removed >= 0)
        expected.remove(removed, 1);
    expected = replaced ? before : before + expected + after;
    QVERIFY2(w.field->text() == expected, qPrintable(w.field->text().left(40) + " ... " + w.field->text().right(20)));
    if (action == u"tab")
        QVERIFY(w.field->selectedText() == text);
}

// The field's own menu selects all of the text, and a copy then takes all
// of it.
void TestEditField::contextMenuCopiesTheWhole()
{
    Window w;
    QVERIFY(w.Open());
    const QString text = LongText(0);
    w.field->setText(text);
    QMenu* menu = OpenFieldMenu(w.field);
    QVERIFY(menu != nullptr);
    QAction* selectAll = MenuItem(menu, "Select All");
    QVERIFY(selectAll != nullptr);
    selectAll->trigger();
    menu->close();
    QVERIFY(w.field->selectedText() == text);
    w.field->copy();
    QVERIFY(QGuiApplication::clipboard()->text() == text);
    QVERIFY(w.field->text() == text);
}

// The field's menu is Qt's: the same items in the same order, each as
// enabled as in Qt's own field, whichever Paste item pastes.
void TestEditField::contextMenuKeepsQtsItems_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("clipboard_holds_text") << QStringLiteral("one") << false;
    QTest::newRow("clipboard_empty") << QString() << false;
    QTest::newRow("read_only") << QStringLiteral("one") << true;
}

void TestEditField::contextMenuKeepsQtsItems()
{
    QFETCH(QString, clip);
    QFETCH(bool, readOnly);
    Window w;
    QVERIFY(w.Open());
    if (clip.isEmpty())
        QGuiApplication::clipboard()->clear();
    else
        QGuiApplication::clipboard()->setText(clip);
    for (QLineEdit* field : {static_cast<QLineEdit*>(w.field), w.other}) {
        field->setText(QStringLiteral("text"));
        field->setReadOnly(readOnly);
    }
    auto items = [](const QList<QAction*>& actions) {
        QStringList list;
        for (const QAction* action : actions)
            list << action->text() + (action->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off"));
        return list;
    };
    const std::unique_ptr<QMenu> qts(w.other->createStandardContextMenu());
    QMenu* menu = OpenFieldMenu(w.field);
    QVERIFY(menu != nullptr);
    const QStringList offered = items(menu->actions());
    menu->close();
    QCOMPARE(offered, items(qts->actions()));
}

QTEST_MAIN(TestEditField)
#include "test_editfield.moc"
