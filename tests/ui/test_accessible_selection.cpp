// A selection made in ListBox1 by a screen reader, through Qt's
// accessibility interfaces, is the user's selection as a click is: ItemIndex
// follows, ListBox1Click runs once, the edit field is filled, and Remove
// File then removes the entry the screen reader reported as selected.
// Qt's offscreen platform has no screen reader attached, so Qt announces
// nothing here; tests/e2e/screen-reader.sh drives the program through a
// real accessibility bus.
#include <QAccessible>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "tests/ui/MainWindowFixture.h"
#include "ui/base/EntryText.h"

namespace {

QAccessibleInterface* List(const MainWindowFixture& f)
{
    return QAccessible::queryAccessibleInterface(f.form->ListBox1);
}

QAccessibleInterface* Row(const MainWindowFixture& f, int row)
{
    QAccessibleTableInterface* table = List(f)->tableInterface();
    return table != nullptr ? table->cellAt(row, 0) : nullptr;
}

QList<int> RowsReportedSelected(const MainWindowFixture& f)
{
    QList<int> rows;
    for (int row = 0; row < f.form->Document().Count(); ++row)
        if (Row(f, row)->state().selected)
            rows.append(row);
    return rows;
}

// Carries out one way of selecting `row` from outside; false when this Qt
// offers no such way.
bool Select(const MainWindowFixture& f, const QString& how, int row, QString* why)
{
    QAccessibleInterface* cell = Row(f, row);
    if (how == u"row_action_toggle" || how == u"row_action_press") {
        const QString& name = how == u"row_action_toggle" ? QAccessibleActionInterface::toggleAction()
                                                          : QAccessibleActionInterface::pressAction();
        QAccessibleActionInterface* actions = cell->actionInterface();
        if (actions == nullptr || !actions->actionNames().contains(name)) {
            *why = QStringLiteral("this Qt gives a list row no \"%1\" action").arg(name);
            return false;
        }
        actions->doAction(name);
        return true;
    }
    if (how == u"table_select_row")
        return List(f)->tableInterface()->selectRow(row);
    if (how == u"selection_interface_select") {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        QAccessibleSelectionInterface* selection = List(f)->selectionInterface();
        if (selection != nullptr)
            return selection->select(cell);
#endif
        *why = QStringLiteral("this Qt (%1) has no selection interface on a list").arg(QLatin1String(qVersion()));
        return false;
    }
    // Any other way in that bypasses the list's input events.
    if (how == u"selection_model_select") {
        f.form->ListBox1->selectionModel()->select(f.form->ListBox1->model()->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect);
        return true;
    }
    // Two rows added to the selection at once: the first is the user's
    // choice, and the view shows that one alone.
    if (how == u"selection_model_adds_two_rows") {
        QAbstractItemModel* model = f.form->ListBox1->model();
        f.form->ListBox1->selectionModel()->select(QItemSelection(model->index(row, 0), model->index(row + 1, 0)),
                                                   QItemSelectionModel::Select);
        return true;
    }
    *why = QStringLiteral("unknown way ") + how;
    return false;
}

}  // namespace

class TestAccessibleSelection : public QObject {
    Q_OBJECT
private slots:
    void selectRow_data();
    void selectRow();
    void takenAwayComesBack_data();
    void takenAwayComesBack();
    void sameRowAgainRunsNothing();
    void sameRowWithAnotherShowsItAlone();
};

// From a selection of entry 0 (and with none at all), row 2 is selected
// from outside; then Remove File removes that entry.
void TestAccessibleSelection::selectRow_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("from");
    for (const char* how : {"row_action_toggle", "row_action_press", "table_select_row",
                            "selection_interface_select", "selection_model_select", "selection_model_adds_two_rows"}) {
        QTest::addRow("%s", how) << QString::fromLatin1(how) << 0;
        QTest::addRow("%s_with_none_selected", how) << QString::fromLatin1(how) << -1;
    }
}

void TestAccessibleSelection::selectRow()
{
    QFETCH(QString, how);
    QFETCH(int, from);
    MainWindowFixture f;
    QVERIFY(f.Open({"zero", "one", "two\nlines", "three"}, from, QStringLiteral("typed")));
    QSignalSpy clicks(f.form->ListBox1, &tovrane::ListBox::Click);
    QSignalSpy edits(f.form->Edit1, &QLineEdit::textChanged);
    QString why;
    if (!Select(f, how, 2, &why))
        QSKIP(qPrintable(why));
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(edits.size(), 1);
    QCOMPARE(f.ItemIndex(), 2);
    QCOMPARE(f.ViewRow(), 2);
    QCOMPARE(f.form->ListBox1->currentIndex().row(), 2);
    QCOMPARE(f.form->Edit1->text(), tovrane::EntryToEdit("two\nlines"));
    QCOMPARE(RowsReportedSelected(f), QList<int>{2});
    // Nothing is left to settle later.
    QCoreApplication::processEvents();
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(f.ViewRow(), 2);
    QTest::mouseClick(f.form->Button3, Qt::LeftButton);
    QCOMPARE(f.Entries(), (Entries{"zero", "one", "three"}));
}

// A selection taken away from outside, with nothing selected in its place,
// comes back: the user cannot empty the list's selection, and what Remove
// File removes is what shows.
void TestAccessibleSelection::takenAwayComesBack_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("row_action_toggle_on_the_selected_row") << "toggle";
    QTest::newRow("table_unselect_row") << "unselect";
    QTest::newRow("selection_model_cleared") << "clear";
}

void TestAccessibleSelection::takenAwayComesBack()
{
    QFETCH(QString, how);
    MainWindowFixture f;
    QVERIFY(f.Open({"zero", "one", "two"}, 1, QStringLiteral("typed")));
    QSignalSpy clicks(f.form->ListBox1, &tovrane::ListBox::Click);
    if (how == u"toggle")
        Row(f, 1)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    else if (how == u"unselect")
        List(f)->tableInterface()->unselectRow(1);
    else
        f.form->ListBox1->selectionModel()->clearSelection();
    QTRY_COMPARE(f.ViewRow(), 1);
    QCOMPARE(RowsReportedSelected(f), QList<int>{1});
    QCOMPARE(f.ItemIndex(), 1);
    QCOMPARE(clicks.size(), 0);
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("typed"));
    QTest::mouseClick(f.form->Button3, Qt::LeftButton);
    QCOMPARE(f.Entries(), (Entries{"zero", "two"}));
}

// Selecting the row that is selected already is no new selection: the edit
// field keeps what was typed there.
void TestAccessibleSelection::sameRowAgainRunsNothing()
{
    MainWindowFixture f;
    QVERIFY(f.Open({"zero", "one", "two"}, 1, QStringLiteral("typed")));
    QSignalSpy clicks(f.form->ListBox1, &tovrane::ListBox::Click);
    QVERIFY(List(f)->tableInterface()->selectRow(1));
    QCoreApplication::processEvents();
    QCOMPARE(clicks.size(), 0);
    QCOMPARE(f.ItemIndex(), 1);
    QCOMPARE(f.ViewRow(), 1);
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("typed"));
}

// The selection cleared and then the selected row given back together with
// another: the view shows the selected row alone, the one Remove File takes.
void TestAccessibleSelection::sameRowWithAnotherShowsItAlone()
{
    MainWindowFixture f;
    QVERIFY(f.Open({"zero", "one", "two", "three"}, 1, QStringLiteral("typed")));
    QSignalSpy clicks(f.form->ListBox1, &tovrane::ListBox::Click);
    QItemSelectionModel* selection = f.form->ListBox1->selectionModel();
    QAbstractItemModel* model = f.form->ListBox1->model();
    selection->clearSelection();
    selection->select(QItemSelection(model->index(1, 0), model->index(2, 0)), QItemSelectionModel::Select);
    QCOMPARE(RowsReportedSelected(f), QList<int>{1});
    QCoreApplication::processEvents();
    QCOMPARE(RowsReportedSelected(f), QList<int>{1});
    QCOMPARE(clicks.size(), 0);
    QCOMPARE(f.ItemIndex(), 1);
    QTest::mouseClick(f.form->Button3, Qt::LeftButton);
    QCOMPARE(f.Entries(), (Entries{"zero", "two", "three"}));
}

QTEST_MAIN(TestAccessibleSelection)
#include "test_accessible_selection.moc"
