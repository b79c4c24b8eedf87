// A menu item pressed by an assistive tool, through Qt's accessibility
// interfaces: the press returns before the item's command runs (over the
// bus, its answer goes out then), and the command runs from the event loop,
// exactly once, as when the item is chosen in its menu; a press while a
// modal window is up is dropped, as a click on the blocked window is. The
// item still reads as Qt's own menu items do. tests/e2e/modal-press.sh
// presses them over a real accessibility bus.
#include <QAccessible>
#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/ModalWatcher.h"
#include "ui/widgets/MenuItemAccess.h"

namespace {

// The item as a screen reader reaches it: a child of its menu.
QAccessibleInterface* Accessible(QAction* item)
{
    for (QObject* object : item->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(object))
            return QAccessible::queryAccessibleInterface(menu)->child(static_cast<int>(menu->actions().indexOf(item)));
    }
    return nullptr;
}

void Press(QAction* item)
{
    Accessible(item)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

}  // namespace

class TestMenuPress : public QObject {
    Q_OBJECT
private slots:
    // Every command item, by the window it opens ("" for none): the one
    // press runs the command once, after the press has returned.
    void pressRunsTheCommandAfterTheAnswer_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("window");  // the modal window's title, or empty
        QTest::newRow("About1") << "About1" << "        About The New Tovrane";
        QTest::newRow("Abouy1") << "Abouy1" << "        About The New Tovrane";
        QTest::newRow("Open1") << "Open1" << "Open M3u Playlist";
        QTest::newRow("s1") << "s1" << "Save Playlist";
        QTest::newRow("AddFile1") << "AddFile1" << "Add File To Playlist";
        QTest::newRow("InsertFile1") << "InsertFile1" << "Add File To Playlist";
        QTest::newRow("AddFile2") << "AddFile2" << "Add File To Playlist";
        QTest::newRow("InsertFile2") << "InsertFile2" << "Add File To Playlist";
        QTest::newRow("LoadPlaylist1") << "LoadPlaylist1" << "Open M3u Playlist";
        QTest::newRow("SavePlaylist1") << "SavePlaylist1" << "Save Playlist";
        QTest::newRow("MoveDown1") << "MoveDown1" << "";
        QTest::newRow("RemoveFile1") << "RemoveFile1" << "";
        QTest::newRow("Remove1") << "Remove1" << "";
        QTest::newRow("ClearAll1") << "ClearAll1" << "";
        QTest::newRow("New1") << "New1" << "";
    }
    void pressRunsTheCommandAfterTheAnswer()
    {
        QFETCH(QString, item);
        QFETCH(QString, window);
        MainWindowFixture f;
        QVERIFY(f.Open({"a", "b"}, 0, QStringLiteral("x")));
        auto* action = f.form->findChild<QAction*>(item);
        QVERIFY(action != nullptr);
        QSignalSpy triggered(action, &QAction::triggered);
        ModalWatcher watcher;
        Press(action);
        QCOMPARE(triggered.size(), 0);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QTRY_COMPARE(triggered.size(), 1);
        if (window.isEmpty()) {
            QVERIFY(watcher.Seen().isEmpty());
            QVERIFY(f.Entries() != (Entries{"a", "b"}));
        } else {
            QTRY_COMPARE(watcher.Seen().size(), 1);
            QCOMPARE(watcher.Seen().first().title, window);
            QCOMPARE(f.Entries(), (Entries{"a", "b"}));
        }
        QTest::qWait(0);
        QCOMPARE(triggered.size(), 1);
    }

    // While a modal window is up, the main window takes no input: a press of
    // its item is answered and dropped; once the window has gone, the next
    // press runs the command.
    void pressWhileModalWindowIsUpIsDropped_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("Open1") << "Open1";
        QTest::newRow("About1") << "About1";
        QTest::newRow("LoadPlaylist1") << "LoadPlaylist1";
        QTest::newRow("New1") << "New1";
    }
    void pressWhileModalWindowIsUpIsDropped()
    {
        QFETCH(QString, item);
        MainWindowFixture f;
        QVERIFY(f.Open({"a"}, 0));
        auto* action = f.form->findChild<QAction*>(item);
        QSignalSpy triggered(action, &QAction::triggered);
        {
            QDialog modal(f.form.get());
            modal.setWindowModality(Qt::ApplicationModal);
            modal.show();
            QVERIFY(QTest::qWaitForWindowExposed(&modal));
            QCOMPARE(QApplication::activeModalWidget(), &modal);
            // Closes, and counts, any other modal window that the press
            // would wrongly open over this one.
            QStringList opened;
            QTimer closer;
            connect(&closer, &QTimer::timeout, this, [&] {
                QWidget* top = QApplication::activeModalWidget();
                if (top == nullptr || top == &modal)
                    return;
                opened << top->windowTitle();
                if (auto* dialog = qobject_cast<QDialog*>(top))
                    dialog->reject();
                else
                    top->close();
            });
            closer.start(10);
            Press(action);
            // Everything queued by the press has run once this has.
            QTest::qWait(50);
            QCOMPARE(triggered.size(), 0);
            QCOMPARE(opened, QStringList{});
            QCOMPARE(f.Entries(), Entries{"a"});
        }
        ModalWatcher watcher;
        Press(action);
        QTRY_COMPARE(triggered.size(), 1);
    }

    // The item reads as Qt's own menu items do (a twin in a menu of its own,
    // left to Qt, says how): its caption without the access-key marker, its
    // key, the menu item role, one Press action, the same state; and it has
    // a place in its menu that the menu agrees with.
    void itemReadsAsQtsOwn_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("name");
        QTest::newRow("About1") << "About1" << "Help1" << "About!";
        QTest::newRow("Open1") << "Open1" << "File1" << "Open";
        QTest::newRow("InsertFile2") << "InsertFile2" << "PopupMenu1" << "Insert File";
        QTest::newRow("Exit2") << "Exit2" << "PopupMenu1" << "Exit";
    }
    void itemReadsAsQtsOwn()
    {
        QFETCH(QString, item);
        QFETCH(QString, menu);
        QFETCH(QString, name);
        MainWindowFixture f;
        QVERIFY(f.Open());
        auto* action = f.form->findChild<QAction*>(item);
        auto* owner = f.form->findChild<QMenu*>(menu);
        QMenu twinMenu;
        QAction* twinItem = twinMenu.addAction(action->text());
        twinItem->setShortcut(action->shortcut());
        QAccessibleInterface* accessible = Accessible(action);
        QAccessibleInterface* twin = Accessible(twinItem);
        QVERIFY(accessible != nullptr && accessible->isValid());
        QVERIFY(twin != nullptr && twin->object() == twinItem);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        QCOMPARE(twin->text(QAccessible::Name), name);
        QCOMPARE(accessible->text(QAccessible::Accelerator), twin->text(QAccessible::Accelerator));
        QCOMPARE(accessible->role(), QAccessible::MenuItem);
        QCOMPARE(twin->role(), QAccessible::MenuItem);
        QCOMPARE(accessible->actionInterface()->actionNames(), twin->actionInterface()->actionNames());
        QCOMPARE(accessible->state().invisible, true);  // its menu is closed
        QCOMPARE(accessible->state().invisible, twin->state().invisible);
        QCOMPARE(accessible->state().disabled, twin->state().disabled);
        QCOMPARE(accessible->state().focused, twin->state().focused);
        QCOMPARE(accessible->childCount(), twin->childCount());
        QCOMPARE(accessible->parent(), QAccessible::queryAccessibleInterface(owner));
        const int index = accessible->parent()->indexOfChild(accessible);
        QCOMPARE(index, static_cast<int>(owner->actions().indexOf(action)));
        QCOMPARE(accessible->parent()->child(index), accessible);
    }

    // Any caption reads as on Qt's own item: "&&" is a "&" and marks no
    // access key; the one "&" that is not doubled marks the next letter.
    void captionReadsAsQtsOwn_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::newRow("marked_letter") << "&Open";
        QTest::newRow("doubled_marker_only") << "Save && Quit";
        QTest::newRow("doubled_marker_first") << "&&Both";
        QTest::newRow("doubled_then_marked") << "A && &B";
    }
    void captionReadsAsQtsOwn()
    {
        QFETCH(QString, caption);
        QMenu menu;
        QAction* item = menu.addAction(caption);
        tovrane::AnswerPressAtOnce(item);
        QMenu twinMenu;
        QAction* twinItem = twinMenu.addAction(caption);
        QAccessibleInterface* accessible = Accessible(item);
        QAccessibleInterface* twin = Accessible(twinItem);
        QVERIFY(accessible != nullptr && twin != nullptr);
        QVERIFY(accessible != twin);
        QCOMPARE(accessible->text(QAccessible::Name), twin->text(QAccessible::Name));
        QCOMPARE(accessible->text(QAccessible::Accelerator), twin->text(QAccessible::Accelerator));
    }
};

QTEST_MAIN(TestMenuPress)
#include "test_menu_press.moc"
