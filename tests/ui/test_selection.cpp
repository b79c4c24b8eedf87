// ListBox1 and the edit field: only the user's own selection runs
// ListBox1Click; commands move the view's selection with ItemIndex and leave
// the edit field alone; the context menu opens on the right button's
// release and never moves the selection.
#include <QAbstractItemModelTester>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>
#include <QTest>

#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/ModalWatcher.h"
#include "ui/base/EntryText.h"
#include "ui/widgets/EditField.h"

namespace {

Entries Names(int count)
{
    Entries entries;
    for (int i = 0; i < count; ++i)
        entries.push_back((i == 30 ? "zulu " : "entry ") + std::to_string(i));
    return entries;
}

bool RowOnScreen(const MainWindowFixture& f, int row)
{
    const QRect rect = f.form->ListBox1->visualRect(f.form->ListBox1->model()->index(row, 0));
    return f.form->ListBox1->viewport()->rect().contains(rect);
}

}  // namespace

class TestSelection : public QObject {
    Q_OBJECT
private slots:
    void modelUnderTester();
    void rows();
    void mouseSelection();
    void keySelection_data();
    void keySelection();
    void firstKeyWithNoSelection_data();
    void firstKeyWithNoSelection();
    void wholeEntryIntoEdit_data();
    void wholeEntryIntoEdit();
    void commandsLeaveEditAlone_data();
    void commandsLeaveEditAlone();
    void commandSelectionScrollsIntoView();
    void commandScrollsBackToTheSelection_data();
    void commandScrollsBackToTheSelection();
    void scrolling();
    void indexAtNamesOnlyRows_data();
    void indexAtNamesOnlyRows();
    void viewFollowsEveryChange();
    void rightClick();
    void rightClickOnScrollBar();
    void noMenuWithoutRightRelease();
    void editFieldKeepsItsOwnMenu();
};

void TestSelection::modelUnderTester()
{
    MainWindowFixture f;
    QVERIFY(f.Open(Names(5), 2));
    QAbstractItemModelTester tester(f.form->ListBox1->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTest::mouseClick(f.form->ListBox1->viewport(), Qt::LeftButton, {}, f.RowCentre(4));
    f.form->Edit1->setText(QStringLiteral("new"));
    QTest::mouseClick(f.form->Button8, Qt::LeftButton);
    QTest::mouseClick(f.form->BitBtn1, Qt::LeftButton);
    QTest::mouseClick(f.form->Button3, Qt::LeftButton);
    f.form->New1->trigger();
    QCOMPARE(f.form->ListBox1->model()->rowCount(), 0);
}

// Rows are 13 pixels high, one per entry, and a long one is cut at the
// right edge: there is nothing to scroll sideways.
void TestSelection::rows()
{
    MainWindowFixture f;
    QVERIFY(f.Open({"short", std::string(400, 'W')}));
    tovrane::ListBox* list = f.form->ListBox1;
    const QRect first = list->visualRect(list->model()->index(0, 0));
    const QRect second = list->visualRect(list->model()->index(1, 0));
    QCOMPARE(first.height(), 13);
    QCOMPARE(second.top(), first.bottom() + 1);
    QCOMPARE(second.width(), list->viewport()->width());
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(list->geometry().height(), 305);
}

// A click selects and copies the entry into the edit field, also when the
// entry was selected already; a click below the entries changes nothing.
void TestSelection::mouseSelection()
{
    MainWindowFixture f;
    QVERIFY(f.Open({"one", "two", "three"}, -1, QStringLiteral("typed")));
    QWidget* viewport = f.form->ListBox1->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, f.RowCentre(1));
    QCOMPARE(f.ItemIndex(), 1);
    QCOMPARE(f.ViewRow(), 1);
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("two"));
    f.form->Edit1->setText(QStringLiteral("typed"));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, f.RowCentre(1));
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("two"));
    f.form->Edit1->setText(QStringLiteral("typed"));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, f.RowCentre(1));
    QCOMPARE(f.ItemIndex(), 1);
    QCOMPARE(f.ViewRow(), 1);
    f.form->Edit1->setText(QStringLiteral("typed"));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(10, viewport->height() - 3));
    QCOMPARE(f.ItemIndex(), 1);
    QCOMPARE(f.ViewRow(), 1);
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("typed"));
}

// Keys move as in the classic list box: Left and Right as Up and Down; Page
// Down first to the last row on screen, then a screen (less one row) further;
// Page Up likewise upwards. A key that moves nothing runs no ListBox1Click.
void TestSelection::keySelection_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("expected");
    QTest::newRow("down") << 3 << QList<int>{Qt::Key_Down} << 4;
    QTest::newRow("up") << 3 << QList<int>{Qt::Key_Up} << 2;
    QTest::newRow("left_as_up") << 3 << QList<int>{Qt::Key_Left} << 2;
    QTest::newRow("right_as_down") << 3 << QList<int>{Qt::Key_Right} << 4;
    QTest::newRow("home") << 3 << QList<int>{Qt::Key_Home} << 0;
    QTest::newRow("end") << 3 << QList<int>{Qt::Key_End} << 59;
    QTest::newRow("page_down_to_last_on_screen") << 3 << QList<int>{Qt::Key_PageDown} << 22;
    QTest::newRow("page_down_twice") << 3 << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown} << 44;
    QTest::newRow("page_up_to_top_on_screen") << 3 << QList<int>{Qt::Key_End, Qt::Key_PageUp} << 37;
    QTest::newRow("page_up_twice") << 3 << QList<int>{Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageUp} << 15;
    // From inside the page, not its bottom row: first to the top row on screen.
    const QList<int> middle{Qt::Key_End, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up};
    QTest::newRow("page_up_from_the_middle_to_top_on_screen") << 3 << (middle + QList<int>{Qt::Key_PageUp}) << 37;
    QTest::newRow("page_up_from_the_middle_twice") << 3 << (middle + QList<int>{Qt::Key_PageUp, Qt::Key_PageUp}) << 15;
    QTest::newRow("typed_letter") << 3 << QList<int>{Qt::Key_Z} << 30;
    QTest::newRow("typed_letter_again_wraps_round") << 3 << QList<int>{Qt::Key_Z, Qt::Key_Z} << 30;
    QTest::newRow("typed_letter_next_of_current") << 3 << QList<int>{Qt::Key_E} << 4;
    QTest::newRow("each_letter_a_search_of_its_own") << 3 << QList<int>{Qt::Key_Z, Qt::Key_E} << 31;
    QTest::newRow("letter_no_entry_begins_with") << 3 << QList<int>{Qt::Key_Q} << 3;
    QTest::newRow("down_at_the_end_moves_nothing") << 59 << QList<int>{Qt::Key_Down} << 59;
    QTest::newRow("up_at_the_top_moves_nothing") << 0 << QList<int>{Qt::Key_Up} << 0;
}

void TestSelection::keySelection()
{
    QFETCH(int, start);
    QFETCH(QList<int>, keys);
    QFETCH(int, expected);
    MainWindowFixture f;
    QVERIFY(f.Open(Names(60), -1, QStringLiteral("typed")));
    // A 305-pixel list of 13-pixel rows shows 23 whole rows.
    QCOMPARE(f.form->ListBox1->viewport()->height() / 13, 23);
    f.form->Document().SetItemIndex(start);
    f.form->ListBox1->setFocus(Qt::TabFocusReason);
    for (int key : keys)
        QTest::keyClick(f.form->ListBox1, Qt::Key(key));
    QCOMPARE(f.ItemIndex(), expected);
    QCOMPARE(f.ViewRow(), expected);
    const QString edit = expected == start ? QStringLiteral("typed") : QString::fromStdString(f.Entries().at(std::size_t(expected)));
    QCOMPARE(f.form->Edit1->text(), edit);
    QVERIFY(RowOnScreen(f, expected));
}

// The list has entries but none is selected and the focus comes by Tab or
// Shift+Tab: the first key selects, as the user's own selection (one
// ListBox1Click, the edit field filled). End goes to the last entry, Page
// Down a page below the first, the other keys to the first.
void TestSelection::firstKeyWithNoSelection_data()
{
    QTest::addColumn<bool>("backward");
    QTest::addColumn<int>("scrolledTo");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    const struct {
        const char* name;
        int key;
        int expected;
    } keys[] = {{"home", Qt::Key_Home, 0},     {"page_up", Qt::Key_PageUp, 0}, {"up", Qt::Key_Up, 0},
                {"down", Qt::Key_Down, 0},     {"left", Qt::Key_Left, 0},      {"right", Qt::Key_Right, 0},
                {"end", Qt::Key_End, 59},      {"page_down", Qt::Key_PageDown, 22}};
    for (const auto& k : keys) {
        QTest::addRow("%s_after_tab", k.name) << false << 0 << k.key << k.expected;
        QTest::addRow("%s_after_shift_tab", k.name) << true << 0 << k.key << k.expected;
    }
    QTest::newRow("home_in_a_scrolled_list") << false << 30 << int(Qt::Key_Home) << 0;
    QTest::newRow("page_down_in_a_scrolled_list") << false << 30 << int(Qt::Key_PageDown) << 22;
    QTest::newRow("end_in_a_scrolled_list") << true << 30 << int(Qt::Key_End) << 59;
}

void TestSelection::firstKeyWithNoSelection()
{
    QFETCH(bool, backward);
    QFETCH(int, scrolledTo);
    QFETCH(int, key);
    QFETCH(int, expected);
    MainWindowFixture f;
    QVERIFY(f.Open(Names(60), -1, QStringLiteral("typed")));
    tovrane::ListBox* list = f.form->ListBox1;
    list->verticalScrollBar()->setValue(scrolledTo);
    QWidget* from = backward ? static_cast<QWidget*>(f.form->Edit1) : f.form->Button6;
    from->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(from, backward ? Qt::Key_Backtab : Qt::Key_Tab, backward ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(QApplication::focusWidget(), list);
    // Arriving selects nothing and leaves the edit field alone.
    QCOMPARE(f.ItemIndex(), -1);
    QCOMPARE(f.ViewRow(), -1);
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("typed"));
    QSignalSpy clicks(list, &tovrane::ListBox::Click);
    QTest::keyClick(list, Qt::Key(key));
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(f.ItemIndex(), expected);
    QCOMPARE(f.ViewRow(), expected);
    QCOMPARE(list->currentIndex().row(), expected);  // where the focus mark is drawn
    QCOMPARE(f.form->Edit1->text(), QString::fromStdString(f.Entries().at(std::size_t(expected))));
    QVERIFY(RowOnScreen(f, expected));
}

// Every user selection puts the whole entry into the edit field with the
// cursor at its start, so the start shows; Change then keeps every byte.
void TestSelection::wholeEntryIntoEdit_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("how");
    // The longest entry, line feeds and bytes that are not UTF-8 among it.
    const QByteArray unit = "/music/caf\xC3\xA9 \xE9\n";
    QByteArray longest;
    while (std::size_t(longest.size() + unit.size()) <= tovrane::kLongestEntry)
        longest += unit;
    longest += QByteArray(qsizetype(tovrane::kLongestEntry) - longest.size(), 'x');
    for (const char* how : {"click", "click_again", "down_key", "letter"}) {
        QTest::addRow("short_by_%s", how) << QByteArray("some/track.mp3") << QString::fromLatin1(how);
        QTest::addRow("longest_by_%s", how) << longest << QString::fromLatin1(how);
    }
    QTest::newRow("wider_than_the_field_by_click") << QByteArray(300, 'W') << "click";
}

void TestSelection::wholeEntryIntoEdit()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, how);
    const std::string entry = bytes.toStdString();
    MainWindowFixture f;
    QVERIFY(f.Open({"a", entry, "c"}, how == u"click_again" ? 1 : 0, QStringLiteral("typed")));
    tovrane::ListBox* list = f.form->ListBox1;
    list->setFocus(Qt::TabFocusReason);
    QSignalSpy clicks(list, &tovrane::ListBox::Click);
    if (how == u"down_key")
        QTest::keyClick(list, Qt::Key_Down);
    else if (how == u"letter")
        QTest::keyClick(list, Qt::Key(QChar(entry[0]).toUpper().unicode()));
    else
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, f.RowCentre(1));
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(f.ItemIndex(), 1);
    QVERIFY(f.form->Edit1->text() == tovrane::EntryToEdit(entry));
    QCOMPARE(f.form->Edit1->cursorPosition(), 0);
    QVERIFY(!f.form->Edit1->hasSelectedText());
    QTest::mouseClick(f.form->Button1, Qt::LeftButton);
    QVERIFY(f.Entries() == (Entries{"a", entry, "c"}));
    // Whatever the field did for a long text, a short one shows in the
    // window's font again.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, f.RowCentre(0));
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("a"));
    QCOMPARE(f.form->Edit1->font(), f.form->font());
}

// After the user selected "b", a command that moves the selection leaves the
// typed text alone, and the view shows the new ItemIndex.
void TestSelection::commandsLeaveEditAlone_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("itemIndex");
    QTest::newRow("move_up") << "BitBtn1" << 0;
    QTest::newRow("move_down") << "BitBtn2" << 2;
    QTest::newRow("insert_text") << "Button8" << 1;
    QTest::newRow("add_text") << "Button7" << 1;
    QTest::newRow("remove_file") << "Button3" << 0;
    QTest::newRow("change") << "Button1" << 1;
}

void TestSelection::commandsLeaveEditAlone()
{
    QFETCH(QString, button);
    QFETCH(int, itemIndex);
    MainWindowFixture f;
    QVERIFY(f.Open({"a", "b", "c"}));
    QTest::mouseClick(f.form->ListBox1->viewport(), Qt::LeftButton, {}, f.RowCentre(1));
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("b"));
    f.form->Edit1->setText(QStringLiteral("typed"));
    QTest::mouseClick(f.form->findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("typed"));
    QCOMPARE(f.ItemIndex(), itemIndex);
    QCOMPARE(f.ViewRow(), itemIndex);
}

void TestSelection::commandSelectionScrollsIntoView()
{
    MainWindowFixture f;
    QVERIFY(f.Open(Names(200), 0, QStringLiteral("typed")));
    QVERIFY(!RowOnScreen(f, 150));
    f.form->Document().SetItemIndex(150);
    QVERIFY(RowOnScreen(f, 150));
    QCOMPARE(f.ViewRow(), 150);
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(f.form->BitBtn2, Qt::LeftButton);
    QCOMPARE(f.ItemIndex(), 155);
    QVERIFY(RowOnScreen(f, 155));
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("typed"));
}

// Every command that sets ItemIndex brings its entry back into view, also
// when the user has scrolled away from the selection.
void TestSelection::commandScrollsBackToTheSelection_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("selected");  // ItemIndex after the command
    QTest::newRow("insert_text") << 0 << 150;
    QTest::newRow("remove_file") << 1 << 149;
    QTest::newRow("move_up") << 2 << 149;
    QTest::newRow("move_down") << 3 << 151;
}

void TestSelection::commandScrollsBackToTheSelection()
{
    QFETCH(int, command);
    QFETCH(int, selected);
    MainWindowFixture f;
    QVERIFY(f.Open(Names(200), 150));
    QVERIFY(RowOnScreen(f, 150));
    f.form->ListBox1->verticalScrollBar()->setValue(0);
    QVERIFY(!RowOnScreen(f, 150));
    tovrane::Playlist& playlist = f.form->Document();
    switch (command) {
    case 0: tovrane::InsertText(playlist, "new"); break;
    case 1: tovrane::RemoveFile(playlist); break;
    case 2: tovrane::MoveUp(playlist); break;
    default: tovrane::MoveDown(playlist); break;
    }
    QCOMPARE(f.ItemIndex(), selected);
    QCOMPARE(f.ViewRow(), selected);
    QVERIFY(RowOnScreen(f, selected));
}

// The list scrolls a row at a time: the scroll bar counts rows, the rows
// move with it, and a click hits the row drawn under the pointer.
void TestSelection::scrolling()
{
    MainWindowFixture f;
    QVERIFY(f.Open(Names(200), -1, QStringLiteral("typed")));
    tovrane::ListBox* list = f.form->ListBox1;
    QScrollBar* bar = list->verticalScrollBar();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->maximum(), 200 - 23);
    QCOMPARE(bar->pageStep(), 23);
    QWheelEvent notch(QPointF(20, 20), list->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &notch);
    QCOMPARE(list->TopRow(), QApplication::wheelScrollLines());
    bar->setValue(50);
    QCOMPARE(list->visualRect(list->model()->index(50, 0)).top(), 0);
    QCOMPARE(list->indexAt(QPoint(5, 2 * 13 + 6)).row(), 52);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, 2 * 13 + 6));
    QCOMPARE(f.ItemIndex(), 52);
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("entry 52"));
    f.form->New1->trigger();
    QCOMPARE(list->TopRow(), 0);
    QTRY_VERIFY(!bar->isVisible());
}

// indexAt is visualRect's inverse, as in QListView: a point names the row
// drawn under it, or, above a scrolled list, the row that would be drawn
// there; it names none left or right of the rows, above the first row or
// below the last. 200 rows, 23 on screen, 13 pixels each.
void TestSelection::indexAtNamesOnlyRows_data()
{
    QTest::addColumn<int>("top");         // the row shown at the top
    QTest::addColumn<int>("x");           // from the left edge, or from the right one
    QTest::addColumn<bool>("fromRight");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("row");         // -1: none
    QTest::newRow("first_pixel") << 0 << 0 << false << 0 << 0;
    QTest::newRow("last_pixel_of_the_first_row") << 0 << 0 << false << 12 << 0;
    QTest::newRow("first_pixel_of_the_second_row") << 0 << 0 << false << 13 << 1;
    QTest::newRow("just_above_the_first_row") << 0 << 5 << false << -1 << -1;
    QTest::newRow("a_row_above_the_first_row") << 0 << 5 << false << -13 << -1;
    QTest::newRow("just_above_a_scrolled_list") << 50 << 5 << false << -1 << 49;
    QTest::newRow("a_row_above_a_scrolled_list") << 50 << 5 << false << -13 << 49;
    QTest::newRow("two_rows_above_a_scrolled_list") << 50 << 5 << false << -14 << 48;
    QTest::newRow("just_left_of_the_rows") << 0 << -1 << false << 6 << -1;
    QTest::newRow("last_pixel_of_a_row") << 0 << -1 << true << 6 << 0;
    QTest::newRow("just_right_of_the_rows") << 0 << 0 << true << 6 << -1;
    QTest::newRow("last_pixel_of_the_last_row") << 177 << 5 << false << 23 * 13 - 1 << 199;
    QTest::newRow("just_below_the_last_row") << 177 << 5 << false << 23 * 13 << -1;
}

void TestSelection::indexAtNamesOnlyRows()
{
    QFETCH(int, top);
    QFETCH(int, x);
    QFETCH(bool, fromRight);
    QFETCH(int, y);
    QFETCH(int, row);
    MainWindowFixture f;
    QVERIFY(f.Open(Names(200)));
    tovrane::ListBox* list = f.form->ListBox1;
    list->verticalScrollBar()->setValue(top);
    QCOMPARE(list->TopRow(), top);
    const QPoint point(fromRight ? list->viewport()->width() + x : x, y);
    const QModelIndex index = list->indexAt(point);
    QCOMPARE(index.isValid() ? index.row() : -1, row);
    if (row >= 0)
        QCOMPARE(index.model(), list->model());
}

// Qt moves its current row on removals and clears it on resets; the view
// still shows exactly ItemIndex afterwards.
void TestSelection::viewFollowsEveryChange()
{
    MainWindowFixture f;
    QVERIFY(f.Open({"a", "b", "c", "d"}, 3));
    tovrane::Playlist& playlist = f.form->Document();
    playlist.Delete(3);  // the selected entry: nothing selected
    QCOMPARE(f.ItemIndex(), -1);
    QCOMPARE(f.ViewRow(), -1);
    playlist.SetItemIndex(1);
    playlist.Delete(0);  // before the selection: it moves up with its entry
    QCOMPARE(f.ViewRow(), 0);
    playlist.Insert(0, "new");
    QCOMPARE(f.ViewRow(), 1);
    playlist.Delete(2);  // after it
    QCOMPARE(f.ViewRow(), 1);
    f.form->ClearAll1->trigger();
    QCOMPARE(f.ViewRow(), -1);
    QVERIFY(!f.form->ListBox1->currentIndex().isValid());
    // A bulk change reaches the view as one reset, which takes Qt's
    // selection away; one that the change kept is shown again.
    for (const char* entry : {"x", "y", "z"})
        playlist.Add(entry);
    playlist.SetItemIndex(1);
    {
        tovrane::Playlist::BulkChange bulk(playlist);
        playlist.Add("w");
    }
    QCOMPARE(f.ItemIndex(), 1);
    QCOMPARE(f.ViewRow(), 1);
    QCOMPARE(f.form->ListBox1->currentIndex().row(), 1);
}

// A right click on another entry opens the context menu at the pointer and
// keeps the selection, so Remove File removes the entry selected before.
void TestSelection::rightClick()
{
    MainWindowFixture f;
    QVERIFY(f.Open({"a", "b", "c"}, 0, QStringLiteral("typed")));
    QWidget* viewport = f.form->ListBox1->viewport();
    const QPoint at = f.RowCentre(2);
    QTest::mousePress(viewport, Qt::RightButton, {}, at);
    QVERIFY(!f.form->PopupMenu1->isVisible());
    QCOMPARE(f.ItemIndex(), 0);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
    QTRY_VERIFY(f.form->PopupMenu1->isVisible());
    QCOMPARE(f.form->PopupMenu1->pos(), viewport->mapToGlobal(at));
    QCOMPARE(f.ItemIndex(), 0);
    QCOMPARE(f.ViewRow(), 0);
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("typed"));
    f.form->PopupMenu1->close();
    f.form->Remove1->trigger();
    QCOMPARE(f.Entries(), (Entries{"b", "c"}));
}

// The scroll bar is part of the list: a right click on it opens the list's
// menu at the pointer, never the scroll bar's own menu, and scrolls nothing.
void TestSelection::rightClickOnScrollBar()
{
    MainWindowFixture f;
    QVERIFY(f.Open(Names(200), 0, QStringLiteral("typed")));
    QScrollBar* bar = f.form->ListBox1->verticalScrollBar();
    QVERIFY(bar->isVisible());
    const QPoint at = bar->rect().center();
    // Every menu that comes up is noted and closed, so that one running its
    // own loop cannot hang the test.
    QStringList opened;
    QPoint openedAt;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, this, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            opened.append(popup == f.form->PopupMenu1 ? QStringLiteral("PopupMenu1") : QStringLiteral("another menu"));
            openedAt = popup->pos();
            popup->close();
        }
    });
    closer.start();
    QTest::mousePress(bar, Qt::RightButton, {}, at);
    // What the window system asks for on the press.
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
    QApplication::sendEvent(bar, &request);
    QTest::mouseRelease(bar, Qt::RightButton, {}, at);
    QTRY_COMPARE(opened, QStringList{QStringLiteral("PopupMenu1")});
    QCOMPARE(openedAt, bar->mapToGlobal(at));
    QCOMPARE(bar->value(), 0);
    QCOMPARE(f.ItemIndex(), 0);
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("typed"));
}

// No key, no press alone, no release outside the list and no right click
// elsewhere in the window opens a menu.
void TestSelection::noMenuWithoutRightRelease()
{
    MainWindowFixture f;
    QVERIFY(f.Open({"a", "b"}, 1));
    tovrane::ListBox* list = f.form->ListBox1;
    QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(5, 5), list->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(list, &byKey);
    QContextMenuEvent byMouse(QContextMenuEvent::Mouse, QPoint(5, 5), list->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(list->viewport(), &byMouse);
    QTest::keyClick(list, Qt::Key_Menu);
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, f.RowCentre(0));
    QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, QPoint(-20, -20));
    QTest::mouseClick(f.form->Button2, Qt::RightButton);
    QTest::mouseClick(f.form->GroupBox1, Qt::RightButton);
    QTest::mouseClick(f.form->centralWidget(), Qt::RightButton, {}, QPoint(2, 2));
    tovrane::test::Settle();
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QCOMPARE(f.ItemIndex(), 1);
    QCOMPARE(f.ViewRow(), 1);
}

// Over Edit1 the platform's text-editing menu opens, not the list's.
void TestSelection::editFieldKeepsItsOwnMenu()
{
    MainWindowFixture f;
    QVERIFY(f.Open({"a"}, 0, QStringLiteral("text")));
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), f.form->Edit1->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(f.form->Edit1, &request);
    auto* opened = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(opened != nullptr);
    QVERIFY(opened != f.form->PopupMenu1);
    opened->close();
    QCOMPARE(f.ItemIndex(), 0);
}

QTEST_MAIN(TestSelection)
#include "test_selection.moc"
