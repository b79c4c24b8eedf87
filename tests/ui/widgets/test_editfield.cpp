// Edit1's field with a long text: it keeps the whole text and gives Qt's
// field only the start until the user works in it; every way of working in
// it then acts on the whole text, and nothing of it is ever lost.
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

#include "ui/widgets/EditField.h"

using tovrane::EditField;

namespace {

// Longer than the field keeps for Qt, with a character of two UTF-16 units
// across the point where the shown start ends.
QString LongText()
{
    QString text;
    while (text.size() < EditField::kLongText * 3)
        text += QStringLiteral("/music/Sigur R\u00f3s/track %1.mp3 ").arg(text.size());
    text.replace(EditField::kShownStart - 1, 2, QString::fromUcs4(U"\U0001F3B5"));
    return text;
}

QString QtsText(const EditField& field)
{
    return static_cast<const QLineEdit&>(field).text();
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
        field->setMaxLength(INT_MAX);
        other->setFocus();
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

}  // namespace

class TestEditField : public QObject {
    Q_OBJECT
private slots:
    void longTextShowsItsStart();
    void lengthAtWhichTheStartAlone();
    void working_data();
    void working();
    void contextMenuCopiesTheWhole();
    void dropKeepsTheWhole();
    void startClearedShowsTheRest();
    void shortTextAfterLong();
};

void TestEditField::longTextShowsItsStart()
{
    Window w;
    QVERIFY(w.Open());
    const QString text = LongText();
    QSignalSpy changed(w.field, &QLineEdit::textChanged);
    w.field->setText(text);
    QCOMPARE(changed.size(), 1);
    QVERIFY(w.field->text() == text);
    QVERIFY(w.field->ShowsStartOnly());
    QCOMPARE(w.field->cursorPosition(), 0);
    QVERIFY(!w.field->hasSelectedText());
    // Qt's field holds the start only, and never half a character.
    const QString start = QtsText(*w.field);
    QCOMPARE(start.size(), EditField::kShownStart - 1);
    QVERIFY(text.startsWith(start));
    QVERIFY(!start.back().isHighSurrogate());
    QVERIFY(w.field->font().styleStrategy() & QFont::PreferNoShaping);
}

void TestEditField::lengthAtWhichTheStartAlone()
{
    Window w;
    QVERIFY(w.Open());
    const QString text = LongText();
    w.field->setText(text.left(EditField::kLongText));
    QVERIFY(!w.field->ShowsStartOnly());
    QCOMPARE(QtsText(*w.field).size(), EditField::kLongText);
    QCOMPARE(w.field->cursorPosition(), int(EditField::kLongText));  // as QLineEdit puts it
    w.field->setText(text.left(EditField::kLongText + 1));
    QVERIFY(w.field->ShowsStartOnly());
}

// Each way of working in the field, from a long text shown by its start:
// the text the field then holds, as what comes before the long text, what
// of it is gone, and what follows; and what the field announced.
void TestEditField::working_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("removed");  // the index of a removed character, or -1
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("replaced");  // everything gave way to `before`
    QTest::addColumn<int>("announced");
    QTest::newRow("tab_in_selects_all_of_it") << "tab" << "" << -1 << "" << false << 0;
    QTest::newRow("tab_in_and_type_replaces_all_of_it") << "tab type" << "x" << -1 << "" << true << 1;
    QTest::newRow("click_in_end_and_type_appends") << "click end type" << "" << -1 << "x" << false << 1;
    QTest::newRow("key_without_focus_types_at_the_start") << "type" << "x" << -1 << "" << false << 1;
    QTest::newRow("input_method_commits_at_the_start") << "commit" << "x" << -1 << "" << false << 1;
    QTest::newRow("delete_at_the_start") << "click delete" << "" << 0 << "" << false << 1;
    QTest::newRow("cursor_set_far_then_backspace") << "far backspace" << "" << 99999 << "" << false << 1;
    QTest::newRow("select_all_called") << "selectall" << "" << -1 << "" << false << 0;
    QTest::newRow("focus_in_and_out_changes_nothing") << "tab out" << "" << -1 << "" << false << 0;
    // Changes to the start alone, made without working in the field.
    QTest::newRow("insert_called_on_the_start") << "insert" << "x" << -1 << "" << false << 1;
    QTest::newRow("qt_field_set_to_its_start_and_more") << "qtset" << "x" << -1 << "" << false << 1;
}

void TestEditField::working()
{
    QFETCH(QString, action);
    QFETCH(QString, before);
    QFETCH(int, removed);
    QFETCH(QString, after);
    QFETCH(bool, replaced);
    QFETCH(int, announced);
    Window w;
    QVERIFY(w.Open());
    const QString text = LongText();
    w.field->setText(text);
    QSignalSpy changed(w.field, &QLineEdit::textChanged);
    for (const QString& step : action.split(u' ')) {
        if (step == u"tab")
            w.field->setFocus(Qt::TabFocusReason);
        else if (step == u"out")
            w.other->setFocus(Qt::TabFocusReason);
        else if (step == u"click")
            QTest::mouseClick(w.field, Qt::LeftButton, {}, QPoint(3, w.field->height() / 2));
        else if (step == u"end")
            QTest::keyClick(w.field, Qt::Key_End);
        else if (step == u"type")
            QTest::keyClick(w.field, Qt::Key_X);
        else if (step == u"commit") {
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("x"));
            QApplication::sendEvent(w.field, &commit);
        } else if (step == u"delete")
            QTest::keyClick(w.field, Qt::Key_Delete);
        else if (step == u"backspace")
            QTest::keyClick(w.field, Qt::Key_Backspace);
        else if (step == u"far")
            w.field->setCursorPosition(100000);
        else if (step == u"selectall")
            w.field->selectAll();
        else if (step == u"insert")
            w.field->insert(QStringLiteral("x"));
        else if (step == u"qtset")  // as a screen reader's edit does it
            static_cast<QLineEdit*>(w.field)->setText(QStringLiteral("x") + QtsText(*w.field));
        else
            QFAIL(qPrintable("unknown step " + step));
    }
    QString expected = text;
    if (removed >= 0)
        expected.remove(removed, 1);
    expected = replaced ? before : before + expected + after;
    QVERIFY2(w.field->text() == expected, qPrintable(w.field->text().left(40) + " ... " + w.field->text().right(20)));
    // Qt's field holds the start only while the text is as it was set.
    if (w.field->ShowsStartOnly()) {
        QCOMPARE(announced, 0);
        QVERIFY(w.field->text().startsWith(QtsText(*w.field)));
    } else {
        QVERIFY(QtsText(*w.field) == w.field->text());
    }
    QCOMPARE(changed.size(), announced);
    if (action == u"tab" || action == u"selectall")
        QVERIFY(w.field->selectedText() == text);
}

// The field's own menu, opened without the focus, selects all of the text,
// and a copy then takes all of it.
void TestEditField::contextMenuCopiesTheWhole()
{
    Window w;
    QVERIFY(w.Open());
    const QString text = LongText();
    w.field->setText(text);
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), w.field->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(w.field, &request);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu != nullptr);
    // Qt's menu names its items only by their captions.
    QAction* selectAll = nullptr;
    for (QAction* action : menu->actions())
        if (action->text().remove(u'&').startsWith(QLatin1String("Select All")))
            selectAll = action;
    QVERIFY(selectAll != nullptr);
    selectAll->trigger();
    menu->close();
    QVERIFY(w.field->selectedText() == text);
    w.field->copy();
    QVERIFY(QGuiApplication::clipboard()->text() == text);
    QVERIFY(w.field->text() == text);
}

// Text dropped on the field without the focus goes into the whole text.
void TestEditField::dropKeepsTheWhole()
{
    Window w;
    QVERIFY(w.Open());
    const QString text = LongText();
    w.field->setText(text);
    QMimeData data;
    data.setText(QStringLiteral("dropped "));
    const QPointF at(2, w.field->height() / 2);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.field, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.field, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.field, &drop);
    QVERIFY(w.field->text() == QStringLiteral("dropped ") + text);
}

// Qt's field cleared behind the field's back (as a screen reader may): the
// rest of the text is what the field then holds, and what it shows, never
// an empty field over a hidden rest that a Change would take.
void TestEditField::startClearedShowsTheRest()
{
    Window w;
    QVERIFY(w.Open());
    const QString text = LongText();
    w.field->setText(text);
    const qsizetype shown = QtsText(*w.field).size();
    static_cast<QLineEdit*>(w.field)->clear();
    QVERIFY(w.field->text() == text.mid(shown));
    QVERIFY(QtsText(*w.field) == w.field->text());
    QVERIFY(!w.field->ShowsStartOnly());
}

// A short text after a long one is Qt's field as ever, in the parent's font.
void TestEditField::shortTextAfterLong()
{
    Window w;
    QVERIFY(w.Open());
    w.field->setText(LongText());
    QSignalSpy changed(w.field, &QLineEdit::textChanged);
    w.field->setText(QStringLiteral("short"));
    QCOMPARE(changed.size(), 1);
    QVERIFY(!w.field->ShowsStartOnly());
    QCOMPARE(w.field->text(), QStringLiteral("short"));
    QCOMPARE(QtsText(*w.field), QStringLiteral("short"));
    QCOMPARE(w.field->font(), w.window.font());
}

QTEST_MAIN(TestEditField)
#include "test_editfield.moc"
