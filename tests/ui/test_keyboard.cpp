// The main window's keyboard: tab order, Enter and Space on buttons, access
// keys with and without Alt, the menu keys and the Ctrl shortcuts.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/ModalWatcher.h"

namespace {

QWidget* Named(const MainWindowFixture& f, const QString& name)
{
    return f.form->findChild<QWidget*>(name);
}

// Spies on every button's click, to prove which ones (if any) ran.
struct ClickSpies {
    explicit ClickSpies(tovrane::TForm1& form)
    {
        for (QPushButton* button : form.findChildren<QPushButton*>())
            spies.emplace_back(button->objectName(), std::make_unique<QSignalSpy>(button, &QPushButton::clicked));
    }
    QStringList Clicked() const
    {
        QStringList names;
        for (const auto& [name, spy] : spies)
            for (qsizetype i = 0; i < spy->size(); ++i)
                names.append(name);
        names.sort();
        return names;
    }
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies;
};

}  // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void tabOrder();
    void enteringEditSelectsAll();
    void focusedKeys_data();
    void focusedKeys();
    void lettersElsewhereAreText();
    void menuKeys_data();
    void menuKeys();
    void popupLetters();
    void mouseButtonsAndFocus_data();
    void mouseButtonsAndFocus();
};

void TestKeyboard::tabOrder()
{
    MainWindowFixture f;
    QVERIFY(f.Open({"a"}, 0));
    const QStringList order{"Edit1", "Button1", "BitBtn1", "BitBtn2", "Button7", "Button8", "Button2",
                            "Button3", "Button4", "Button5", "Button6", "ListBox1"};
    QCOMPARE(QApplication::focusWidget(), f.form->ListBox1);
    QStringList forward;
    for (qsizetype i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(forward, order);
    QStringList backward;
    for (qsizetype i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward.prepend(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(backward, QStringList(order.mid(order.size() - 1) + order.mid(0, order.size() - 1)));
    QVERIFY(f.form->Edit1->text().isEmpty());
    QCOMPARE(f.ItemIndex(), 0);
}

void TestKeyboard::enteringEditSelectsAll()
{
    MainWindowFixture f;
    QVERIFY(f.Open({"a"}, 0, QStringLiteral("typed text")));
    QTest::keyClick(f.form->ListBox1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.form->Edit1);
    QCOMPARE(f.form->Edit1->selectedText(), QStringLiteral("typed text"));
    f.form->Button1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.form->Button1, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), f.form->Edit1);
    QCOMPARE(f.form->Edit1->selectedText(), QStringLiteral("typed text"));
}

// A key, with its modifiers, pressed where the focus is, from the entries
// "a" and "b", one of them selected, and "x" in the edit field: the buttons
// it clicks, the entries and the selection it leaves and the windows it
// brings up (a file button's dialog is cancelled). The focus never moves and
// the edit field's text stays.
// - Enter or Space on the focused button clicks it, and only it.
// - Alt+letter clicks its button wherever the focus is; the letter alone
//   does so while a button has the focus.
// - A held key repeats (the window system sends repeated presses and
//   releases, each marked as a repeat): still one click per press, whichever
//   way the key clicks.
// - Ctrl+N, Ctrl+O and Ctrl+S work wherever the focus is.
// - No default or cancel button: Enter off a button, and Escape, run nothing.
void TestKeyboard::focusedKeys_data()
{
    QTest::addColumn<int>("selected");  // to start from
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("held");  // pressed twice, each press repeating
    QTest::addColumn<QStringList>("clicked");  // by each press
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<int>("itemIndex");
    QTest::addColumn<int>("modals");  // windows the key brought up
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    // From the first entry, where each of these buttons changes the list.
    auto onButton = [&](const char* row, const char* button, Qt::Key key, Qt::KeyboardModifiers modifiers,
                        const Entries& entries, int itemIndex) {
        QTest::newRow(row) << 0 << button << int(key) << modifiers << false << QStringList{button} << entries
                           << itemIndex << 0;
    };
    onButton("enter_on_Button7_adds", "Button7", Qt::Key_Return, none, {"a", "b", "x"}, 0);
    onButton("keypad_enter_on_Button8_inserts", "Button8", Qt::Key_Enter, Qt::KeypadModifier, {"x", "a", "b"}, 0);
    onButton("space_on_Button1_changes", "Button1", Qt::Key_Space, none, {"x", "b"}, 0);
    onButton("enter_on_BitBtn2_moves_down", "BitBtn2", Qt::Key_Return, none, {"b", "a"}, 1);
    onButton("space_on_Button3_removes", "Button3", Qt::Key_Space, none, {"b"}, -1);

    const struct {
        int key;
        const char* button;
        Entries entries;
        int itemIndex;
        int modals;
    } accessKeys[] = {
        {Qt::Key_C, "Button1", {"a", "x"}, 1, 0},      {Qt::Key_D, "Button7", {"a", "b", "x"}, 1, 0},
        {Qt::Key_N, "Button8", {"a", "x", "b"}, 1, 0}, {Qt::Key_A, "Button2", {"a", "b"}, 1, 1},
        {Qt::Key_R, "Button3", {"a"}, 0, 0},           {Qt::Key_I, "Button4", {"a", "b"}, 1, 1},
        {Qt::Key_L, "Button5", {"a", "b"}, 1, 1},      {Qt::Key_S, "Button6", {"a", "b"}, 1, 1},
    };
    for (const auto& k : accessKeys) {
        const QString letter = QKeySequence(k.key).toString();
        const QStringList clicked{k.button};
        for (const char* focus : {"ListBox1", "Edit1", "Button6"})
            QTest::addRow("alt_%s_in_%s", qPrintable(letter), focus)
                << 1 << focus << k.key << alt << false << clicked << k.entries << k.itemIndex << k.modals;
        QTest::addRow("%s_on_BitBtn1", qPrintable(letter))
            << 1 << "BitBtn1" << k.key << none << false << clicked << k.entries << k.itemIndex << k.modals;
    }

    auto held = [](const char* row, const char* focus, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::newRow(row) << 1 << focus << int(key) << modifiers << true << QStringList{"Button7"}
                           << Entries{"a", "b", "x", "x"} << 1 << 0;
    };
    held("enter_held_on_Button7", "Button7", Qt::Key_Return, none);
    held("space_held_on_Button7", "Button7", Qt::Key_Space, none);
    held("letter_d_held_on_BitBtn1", "BitBtn1", Qt::Key_D, none);
    held("alt_d_held_on_BitBtn1", "BitBtn1", Qt::Key_D, alt);
    held("alt_d_held_in_Edit1", "Edit1", Qt::Key_D, alt);

    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Entries kept{"a", "b"};
    for (const char* focus : {"ListBox1", "Edit1", "Button1"}) {
        QTest::addRow("ctrl_n_in_%s_clears", focus)
            << 1 << focus << int(Qt::Key_N) << ctrl << false << QStringList{} << Entries{} << -1 << 0;
        QTest::addRow("ctrl_o_in_%s_loads", focus)
            << 1 << focus << int(Qt::Key_O) << ctrl << false << QStringList{"Button5"} << kept << 1 << 1;
        QTest::addRow("ctrl_s_in_%s_saves", focus)
            << 1 << focus << int(Qt::Key_S) << ctrl << false << QStringList{"Button6"} << kept << 1 << 1;
    }

    // Nothing clicked, nothing changed, no window.
    auto nothing = [&](const char* row, const char* focus, Qt::Key key) {
        QTest::addRow(row, focus) << 1 << focus << int(key) << none << false << QStringList{} << kept << 1 << 0;
    };
    for (const char* focus : {"ListBox1", "Edit1"}) {
        nothing("enter_in_%s", focus, Qt::Key_Return);
        nothing("escape_in_%s", focus, Qt::Key_Escape);
    }
    nothing("escape_on_%s", "Button7", Qt::Key_Escape);
}

void TestKeyboard::focusedKeys()
{
    QFETCH(int, selected);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, held);
    QFETCH(QStringList, clicked);
    QFETCH(Entries, entries);
    QFETCH(int, itemIndex);
    QFETCH(int, modals);
    MainWindowFixture f;
    QVERIFY(f.Open({"a", "b"}, selected, QStringLiteral("x")));
    QWidget* focused = Named(f, focus);
    focused->setFocus(Qt::TabFocusReason);
    f.form->Edit1->deselect();
    ClickSpies spies(*f.form);
    ModalWatcher watcher;
    const char ascii = QTest::keyToAscii(Qt::Key(key));
    const QString text = ascii != 0 ? QString(QChar::fromLatin1(ascii)) : QString();
    const int presses = held ? 2 : 1;
    QStringList expected;
    for (int press = 0; press < presses; ++press) {
        QTest::keyPress(focused, Qt::Key(key), modifiers);
        for (int repeat = 0; held && repeat < 5; ++repeat) {
            QTest::simulateEvent(focused, false, key, modifiers, text, true);
            QTest::simulateEvent(focused, true, key, modifiers, text, true);
        }
        QTest::keyRelease(focused, Qt::Key(key), modifiers);
        expected += clicked;
        QCOMPARE(spies.Clicked().size(), expected.size());
    }
    expected.sort();
    QCOMPARE(spies.Clicked(), expected);
    QCOMPARE(f.Entries(), entries);
    QCOMPARE(f.ItemIndex(), itemIndex);
    QCOMPARE(watcher.Seen().size(), modals);
    QCOMPARE(QApplication::focusWidget(), focused);
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("x"));
    QVERIFY(f.form->isVisible());
}

// Without Alt a letter is text in the edit field and a search in the list.
void TestKeyboard::lettersElsewhereAreText()
{
    MainWindowFixture f;
    QVERIFY(f.Open({"alpha", "delta"}, 0, QString()));
    ClickSpies spies(*f.form);
    f.form->Edit1->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(f.form->Edit1, QStringLiteral("cd"));
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("cd"));
    f.form->ListBox1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.form->ListBox1, Qt::Key_D);
    QCOMPARE(f.ItemIndex(), 1);
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("delta"));
    QCOMPARE(spies.Clicked(), QStringList{});
}

// Alt+F, Alt+E and Alt+H open their menus; an underlined letter there
// chooses its item.
void TestKeyboard::menuKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<int>("letter");
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<int>("modals");  // windows the item brought up
    QTest::newRow("alt_f_then_n_new") << int(Qt::Key_F) << "File1" << int(Qt::Key_N) << Entries{} << 0;
    QTest::newRow("alt_e_then_u_move_up") << int(Qt::Key_E) << "Edit2" << int(Qt::Key_U) << Entries{"b", "a"} << 0;
    QTest::newRow("alt_e_then_r_remove") << int(Qt::Key_E) << "Edit2" << int(Qt::Key_R) << Entries{"a"} << 0;
    QTest::newRow("alt_h_then_a_about") << int(Qt::Key_H) << "Help1" << int(Qt::Key_A) << Entries{"a", "b"} << 1;
}

void TestKeyboard::menuKeys()
{
    QFETCH(int, key);
    QFETCH(QString, menu);
    QFETCH(int, letter);
    QFETCH(Entries, entries);
    QFETCH(int, modals);
    MainWindowFixture f;
    QVERIFY(f.Open({"a", "b"}, 1, QStringLiteral("x")));
    f.form->Edit1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.form->Edit1, Qt::Key(key), Qt::AltModifier);
    auto* opened = f.form->findChild<QMenu*>(menu);
    QTRY_VERIFY(opened->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), opened);
    QCOMPARE(f.Entries(), (Entries{"a", "b"}));
    ModalWatcher watcher;
    QTest::keyClick(opened, Qt::Key(letter));
    QTRY_VERIFY(!opened->isVisible());
    QTRY_COMPARE(watcher.Seen().size(), modals);
    QCOMPARE(f.Entries(), entries);
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("x"));
    QTRY_COMPARE(QApplication::focusWidget(), f.form->Edit1);
}

// "&Add File" and "&About" share A in the context menu: A highlights them
// in turn and Enter chooses the highlighted one.
void TestKeyboard::popupLetters()
{
    MainWindowFixture f;
    QVERIFY(f.Open({"a"}, 0, QStringLiteral("x")));
    QMenu* menu = f.form->PopupMenu1;
    menu->popup(f.form->mapToGlobal(QPoint(20, 40)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QTest::keyClick(menu, Qt::Key_A);
    QCOMPARE(menu->activeAction(), f.form->AddFile2);
    QTest::keyClick(menu, Qt::Key_A);
    QCOMPARE(menu->activeAction(), f.form->Abouy1);
    ModalWatcher watcher;
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_COMPARE(watcher.Seen().size(), 1);
    QCOMPARE(watcher.Seen().first().widget.data(), static_cast<QWidget*>(tovrane::Aboutfrx));
}

// A right click on a button neither clicks it nor takes the focus, also
// twice in a row; the left button does both.
void TestKeyboard::mouseButtonsAndFocus_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("mouse");
    QTest::addColumn<bool>("doubleClick");
    for (const char* button : {"Button1", "BitBtn1", "BitBtn2", "Button7", "Button8", "Button2", "Button3", "Button4",
                               "Button5", "Button6"}) {
        QTest::addRow("right_click_on_%s_from_the_list", button) << "ListBox1" << button << int(Qt::RightButton) << false;
        QTest::addRow("right_double_click_on_%s_from_the_edit", button)
            << "Edit1" << button << int(Qt::RightButton) << true;
    }
    QTest::newRow("right_click_from_another_button") << "Button6" << "Button7" << int(Qt::RightButton) << false;
    QTest::newRow("middle_click_on_Button7") << "ListBox1" << "Button7" << int(Qt::MiddleButton) << false;
    QTest::newRow("left_click_on_Button7_takes_the_focus") << "ListBox1" << "Button7" << int(Qt::LeftButton) << false;
    QTest::newRow("left_click_on_BitBtn2_takes_the_focus") << "Edit1" << "BitBtn2" << int(Qt::LeftButton) << false;
}

void TestKeyboard::mouseButtonsAndFocus()
{
    QFETCH(QString, focus);
    QFETCH(QString, button);
    QFETCH(int, mouse);
    QFETCH(bool, doubleClick);
    MainWindowFixture f;
    QVERIFY(f.Open({"a", "b"}, 1, QStringLiteral("x")));
    QWidget* focused = Named(f, focus);
    focused->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), focused);
    auto* target = qobject_cast<QPushButton*>(Named(f, button));
    QVERIFY(target != nullptr);
    ClickSpies spies(*f.form);
    ModalWatcher watcher;  // a file button's dialog is cancelled
    QTest::mouseClick(target, Qt::MouseButton(mouse));
    if (doubleClick)
        QTest::mouseDClick(target, Qt::MouseButton(mouse));
    const bool left = mouse == Qt::LeftButton;
    QCOMPARE(spies.Clicked(), left ? QStringList{button} : QStringList{});
    QCOMPARE(QApplication::focusWidget(), left ? static_cast<QWidget*>(target) : focused);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
}

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
