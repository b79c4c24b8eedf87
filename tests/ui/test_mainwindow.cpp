// The main window as laid out and bound: geometry, captions, menus, the
// glyphs, the font and its scaling, and every binding of a button or menu
// item to its command.
#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "playlist/PlaylistFile.h"
#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/ModalWatcher.h"
#include "ui/base/FailureDisplay.h"
#include "ui/widgets/Glyphs.h"
#include "ui/widgets/WindowFont.h"

using tovrane::TForm1;

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void window();
    void geometry_data();
    void geometry();
    void scaledGeometry();
    void scaleRule_data();
    void scaleRule();
    void windowFont();
    void mainMenu_data();
    void mainMenu();
    void popupMenu();
    void separatorsShow();
    void glyphs_data();
    void glyphs();
    void buttons();
    void dialogs();
    void commands_data();
    void commands();
    void forwardedClicks_data();
    void forwardedClicks();
    void aboutCommands_data();
    void aboutCommands();
    void failureIsShownAndWindowGoesOn();
    void entryBytesRoundTrip();
    void accessibleTexts_data();
    void accessibleTexts();
    void accessibleRows();
    void everyFocusableControlIsNamed();
};

void TestMainWindow::window()
{
    MainWindowFixture f;
    QVERIFY(f.Open());
    TForm1& form = *f.form;
    QCOMPARE(form.windowTitle(), QStringLiteral("T O V R A N E"));
    QCOMPARE(form.objectName(), QStringLiteral("Form1"));
    // The client area is exactly 447 x 427, right below the in-window menu bar.
    QWidget* client = form.centralWidget();
    QVERIFY(!form.MainMenu1->isNativeMenuBar());
    QCOMPARE(client->size(), QSize(447, 427));
    QCOMPARE(client->pos(), QPoint(0, form.MainMenu1->height()));
    QCOMPARE(form.size(), QSize(447, 427 + form.MainMenu1->height()));
    // Fixed size, no maximize button.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    // The window system is told so (a Wayland compositor then offers no
    // maximize): the native window's least and greatest size are its size.
    QVERIFY(form.windowHandle() != nullptr);
    QCOMPARE(form.windowHandle()->minimumSize(), form.size());
    QCOMPARE(form.windowHandle()->maximumSize(), form.size());
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!form.windowIcon().isNull());
    // Starts empty, nothing selected, the list has the focus.
    QCOMPARE(form.Document().Count(), 0);
    QCOMPARE(form.Document().ItemIndex(), -1);
    QVERIFY(form.Edit1->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), form.ListBox1);
}

void TestMainWindow::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("rect");
    const struct {
        const char* name;
        const char* parent;
        int left, top, width, height;
    } rows[] = {
        {"ListBox1", "window", 8, 0, 433, 305},   {"GroupBox1", "window", 8, 308, 433, 73},
        {"Edit1", "GroupBox1", 8, 16, 417, 21},   {"Button1", "GroupBox1", 8, 42, 49, 23},
        {"BitBtn1", "GroupBox1", 61, 42, 25, 23}, {"BitBtn2", "GroupBox1", 90, 42, 25, 23},
        {"Button7", "GroupBox1", 120, 42, 49, 23}, {"Button8", "GroupBox1", 176, 42, 49, 23},
        {"Button2", "window", 8, 389, 81, 33},    {"Button3", "window", 96, 389, 81, 33},
        {"Button4", "window", 184, 389, 81, 33},  {"Button5", "window", 272, 389, 81, 33},
        {"Button6", "window", 360, 389, 81, 33},
    };
    for (const auto& row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << QString::fromLatin1(row.parent)
                                << QRect(row.left, row.top, row.width, row.height);
}

void TestMainWindow::geometry()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, rect);
    MainWindowFixture f;
    QVERIFY(f.Open());
    auto* control = f.form->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QWidget* expectedParent = parent == QStringLiteral("window") ? f.form->centralWidget() : f.form->findChild<QWidget*>(parent);
    QCOMPARE(control->parentWidget(), expectedParent);
    QCOMPARE(control->geometry(), rect);
    QVERIFY(control->isVisible());
    QVERIFY(control->toolTip().isEmpty());
}

// A face whose text height is 16 instead of 13 grows every edge by 16/13.
void TestMainWindow::scaledGeometry()
{
    TForm1 form(nullptr, tovrane::WindowScale{14, 16});
    QCOMPARE(form.centralWidget()->size(), QSize(550, 526));
    QCOMPARE(form.Button6->geometry(), QRect(443, 479, 100, 40));
    QCOMPARE(form.Edit1->geometry(), QRect(10, 20, 513, 26));
    QCOMPARE(form.ListBox1->RowHeight(), 16);
    QCOMPARE(form.font().pixelSize(), 14);
    tovrane::AddText(form.Document(), "one");
    tovrane::AddText(form.Document(), "two");
    QTRY_COMPARE(form.ListBox1->visualRect(form.ListBox1->model()->index(1, 0)), QRect(0, 16, form.ListBox1->viewport()->width(), 16));
}

void TestMainWindow::scaleRule_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<int>("heightAt11");  // the face's text height at 11 pixels
    QTest::addColumn<int>("fontPixels");
    QTest::addColumn<int>("textHeight");
    QTest::addColumn<QRect>("listBox");
    // The face's text height grows a pixel for each pixel of size.
    QTest::newRow("design_96_dpi_height_13") << 96.0 << 13 << 11 << 13 << QRect(8, 0, 433, 305);
    QTest::newRow("other_face_height_14") << 96.0 << 14 << 11 << 14 << QRect(9, 0, 466, 328);
    QTest::newRow("120_dpi") << 120.0 << 13 << 14 << 16 << QRect(10, 0, 533, 375);
    QTest::newRow("144_dpi") << 144.0 << 13 << 17 << 19 << QRect(12, 0, 633, 446);
    QTest::newRow("72_dpi") << 72.0 << 13 << 8 << 10 << QRect(6, 0, 333, 235);
}

void TestMainWindow::scaleRule()
{
    QFETCH(double, dpi);
    QFETCH(int, heightAt11);
    QFETCH(int, fontPixels);
    QFETCH(int, textHeight);
    QFETCH(QRect, listBox);
    QList<int> asked;
    const tovrane::WindowScale scale = tovrane::ComputeWindowScale(dpi, [&](int pixels) {
        asked.append(pixels);
        return pixels + heightAt11 - 11;
    });
    QCOMPARE(asked, QList<int>{fontPixels});
    QCOMPARE(scale.fontPixels, fontPixels);
    QCOMPARE(scale.textHeight, textHeight);
    QCOMPARE(scale.Scale(QRect(8, 0, 433, 305)), listBox);
}

// "MS Sans Serif" is not on this platform: DejaVu Sans at 11 pixels measures
// 13, so the design stands unscaled.
void TestMainWindow::windowFont()
{
    const QFont font = tovrane::WindowFont(11);
    QCOMPARE(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(font.pixelSize(), 11);
    QCOMPARE(tovrane::TextHeight(font), 13);
    const tovrane::WindowScale scale = tovrane::ScreenWindowScale();
    QCOMPARE(scale.fontPixels, 11);
    QCOMPARE(scale.textHeight, 13);
    MainWindowFixture f;
    QVERIFY(f.Open());
    for (QWidget* control : {static_cast<QWidget*>(f.form->ListBox1), static_cast<QWidget*>(f.form->Edit1),
                             static_cast<QWidget*>(f.form->Button6), static_cast<QWidget*>(f.form->GroupBox1)})
        QCOMPARE(control->font(), f.form->font());
    QCOMPARE(f.form->ListBox1->RowHeight(), 13);
}

void TestMainWindow::mainMenu_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("items");  // name=caption=shortcut, or name for a separator
    QTest::newRow("File1") << "File1" << "&File"
                           << QStringList{"New1=&New=Ctrl+N", "Open1=&Open=Ctrl+O", "s1=&Save=Ctrl+S", "N1", "Exit1=E&xit="};
    QTest::newRow("Edit2") << "Edit2" << "&Edit"
                           << QStringList{"AddFile1=&Add File=", "RemoveFile1=&Remove File=", "InsertFile1=&Insert File=", "N2",
                                          "MoveUp1=Move &Up=", "MoveDown1=Move &Down=", "N3", "ClearAll1=&Clear All="};
    QTest::newRow("Help1") << "Help1" << "&Help" << QStringList{"N4", "About1=&About!=", "N5"};
}

void TestMainWindow::mainMenu()
{
    QFETCH(QString, menu);
    QFETCH(QString, caption);
    QFETCH(QStringList, items);
    TForm1 form;
    auto* found = form.findChild<QMenu*>(menu);
    QVERIFY(found != nullptr);
    QVERIFY(form.MainMenu1->actions().contains(found->menuAction()));
    QCOMPARE(found->title(), caption);
    const QList<QAction*> actions = found->actions();
    QCOMPARE(actions.size(), items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QStringList parts = items.at(i).split(u'=');
        QCOMPARE(actions.at(i)->objectName(), parts.at(0));
        if (parts.size() == 1) {
            QVERIFY(actions.at(i)->isSeparator());
            continue;
        }
        QCOMPARE(actions.at(i)->text(), parts.at(1));
        QCOMPARE(actions.at(i)->shortcut(), QKeySequence(parts.at(2)));
        QVERIFY(actions.at(i)->isEnabled());
        QVERIFY(!actions.at(i)->isCheckable());
    }
}

void TestMainWindow::popupMenu()
{
    TForm1 form;
    QCOMPARE(form.ListBox1->PopupMenu(), form.PopupMenu1);
    const QStringList expected{"AddFile2=&Add File", "InsertFile2=&Insert File", "Remove1=&Remove File", "N6",
                               "LoadPlaylist1=&Load Playlist", "SavePlaylist1=&Save Playlist", "N7",
                               "Abouy1=&About", "Exit2=E&xit"};
    const QList<QAction*> actions = form.PopupMenu1->actions();
    QCOMPARE(actions.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QStringList parts = expected.at(i).split(u'=');
        QCOMPARE(actions.at(i)->objectName(), parts.at(0));
        if (parts.size() == 1)
            QVERIFY(actions.at(i)->isSeparator());
        else
            QCOMPARE(actions.at(i)->text(), parts.at(1));
    }
}

// Qt would hide the Help menu's leading and trailing separators, and a thin
// one at the very top or bottom would vanish under the menu's frame: each
// must show as a line of its own between the frame and "&About!".
void TestMainWindow::separatorsShow()
{
    MainWindowFixture f;
    QVERIFY(f.Open());
    QMenu* help = f.form->Help1;
    help->popup(f.form->mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(help));
    const QRect above = help->actionGeometry(f.form->N4);
    const QRect item = help->actionGeometry(f.form->About1);
    const QRect below = help->actionGeometry(f.form->N5);
    const QImage image = help->grab().toImage();
    help->close();
    QVERIFY(above.bottom() < item.top());
    QVERIFY(item.bottom() < below.top());
    const int frame = help->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, help);
    const QRgb background = image.pixel(image.width() - frame - 3, item.center().y());
    auto lineIn = [&](int top, int bottom) {
        for (int y = std::max(top, frame + 1); y <= std::min(bottom, image.height() - frame - 2); ++y)
            if (image.pixel(image.width() / 2, y) != background && image.pixel(image.width() / 2, y - 1) == background)
                return true;
        return false;
    };
    QVERIFY(lineIn(above.top(), above.bottom()));
    QVERIFY(lineIn(below.top(), below.bottom()));
}

void TestMainWindow::glyphs_data()
{
    QTest::addColumn<int>("arrow");
    QTest::addColumn<QList<int>>("blackPerRow");
    QTest::newRow("up") << int(tovrane::Arrow::Up) << QList<int>{0, 3, 5, 7, 9, 11, 13, 13, 0};
    QTest::newRow("down") << int(tovrane::Arrow::Down) << QList<int>{0, 13, 13, 11, 9, 7, 5, 3, 0};
}

void TestMainWindow::glyphs()
{
    QFETCH(int, arrow);
    QFETCH(QList<int>, blackPerRow);
    const QImage glyph = tovrane::ArrowGlyph(static_cast<tovrane::Arrow>(arrow));
    QCOMPARE(glyph.size(), QSize(15, 9));
    const QImage shown = tovrane::TransparentGlyph(glyph);
    for (int y = 0; y < 9; ++y) {
        const int black = blackPerRow.at(y);
        const int first = (15 - black) / 2;
        for (int x = 0; x < 15; ++x) {
            const bool inTriangle = x >= first && x < first + black;
            QCOMPARE(glyph.pixel(x, y), inTriangle ? qRgb(0, 0, 0) : qRgb(192, 192, 192));
            QCOMPARE(qAlpha(shown.pixel(x, y)), inTriangle ? 255 : 0);
        }
    }
}

void TestMainWindow::buttons()
{
    TForm1 form;
    const QList<QPair<QPushButton*, QString>> captions{
        {form.Button1, "&Change"}, {form.BitBtn1, ""}, {form.BitBtn2, ""}, {form.Button7, "A&dd"},
        {form.Button8, "I&nsert"}, {form.Button2, "&Add File"}, {form.Button3, "&Remove File"},
        {form.Button4, "&Insert"}, {form.Button5, "&Load"}, {form.Button6, "&Save"}};
    for (const auto& [button, caption] : captions) {
        QCOMPARE(button->text(), caption);
        QVERIFY(!button->autoDefault());
        QVERIFY(!button->isDefault());
        QVERIFY(button->toolTip().isEmpty());
    }
    QCOMPARE(form.BitBtn1->iconSize(), QSize(15, 9));
    QVERIFY(!form.BitBtn1->icon().isNull());
    QCOMPARE(form.BitBtn1->accessibleName(), QStringLiteral("Move Up"));
    QCOMPARE(form.BitBtn2->accessibleName(), QStringLiteral("Move Down"));
    QCOMPARE(form.GroupBox1->title(), QStringLiteral("Edit Selected Item"));
    QCOMPARE(form.GroupBox1->focusPolicy(), Qt::NoFocus);
    QVERIFY(form.Edit1->maxLength() >= INT_MAX);
    QCOMPARE(form.ListBox1->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(form.ListBox1->uniformItemSizes());
    QCOMPARE(form.ListBox1->textElideMode(), Qt::ElideNone);
    QCOMPARE(form.ListBox1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void TestMainWindow::dialogs()
{
    using tovrane::TFileDialog;
    TForm1 form;
    QCOMPARE(form.OpenDialog1->Title(), QStringLiteral("Add File To Playlist"));
    QCOMPARE(form.OpenDialog1->Filter(), QStringLiteral("Mp3 Files (*.mp3)|*.mp3|Wav Files (*.wav)|*.wav|All Files (*.*)|*.*"));
    QVERIFY(form.OpenDialog1->DefaultExt().isEmpty());
    QCOMPARE(form.OpenDialog1->Options(),
             TFileDialog::ofHideReadOnly | TFileDialog::ofFileMustExist | TFileDialog::ofNameIsEntry);
    QCOMPARE(form.OpenDialog2->Title(), QStringLiteral("Open M3u Playlist"));
    QCOMPARE(form.OpenDialog2->Filter(), QStringLiteral("M3u Playlists (*.m3u)|*.m3u|Text Files (*.txt)|*.txt|All Files (*.*)|*.*"));
    QVERIFY(form.OpenDialog2->DefaultExt().isEmpty());
    QCOMPARE(form.OpenDialog2->Options(), TFileDialog::ofHideReadOnly | TFileDialog::ofPathMustExist | TFileDialog::ofFileMustExist);
    QCOMPARE(form.SaveDialog1->Title(), QStringLiteral("Save Playlist"));
    QCOMPARE(form.SaveDialog1->Filter(), QStringLiteral("M3u Playlists (*.m3u)|*.m3u|Text File (*.txt)|*.txt|All Files (*.*)|*.*"));
    QCOMPARE(form.SaveDialog1->DefaultExt(), QStringLiteral(".m3u"));
    QCOMPARE(form.SaveDialog1->Options(), TFileDialog::ofOverwritePrompt | TFileDialog::ofHideReadOnly);
}

// Each editing binding, from a list "a", "b", "c" with "b" selected and "x"
// in the edit field. A button is clicked with the mouse; a menu item is
// triggered as its menu would. The edit field keeps its text throughout.
void TestMainWindow::commands_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<int>("itemIndex");
    const Entries changed{"a", "x", "c"}, up{"b", "a", "c"}, down{"a", "c", "b"}, removed{"a", "c"};
    QTest::newRow("Button1_change") << "Button1" << changed << 1;
    QTest::newRow("BitBtn1_move_up") << "BitBtn1" << up << 0;
    QTest::newRow("BitBtn2_move_down") << "BitBtn2" << down << 2;
    QTest::newRow("Button7_add_text") << "Button7" << Entries{"a", "b", "c", "x"} << 1;
    QTest::newRow("Button8_insert_text") << "Button8" << Entries{"a", "x", "b", "c"} << 1;
    QTest::newRow("Button3_remove_file") << "Button3" << removed << 0;
    QTest::newRow("New1_clear_all") << "New1" << Entries{} << -1;
    QTest::newRow("ClearAll1_clear_all") << "ClearAll1" << Entries{} << -1;
    QTest::newRow("RemoveFile1_remove_file") << "RemoveFile1" << removed << 0;
    QTest::newRow("Remove1_remove_file") << "Remove1" << removed << 0;
    QTest::newRow("MoveUp1_move_up") << "MoveUp1" << up << 0;
    QTest::newRow("MoveDown1_move_down") << "MoveDown1" << down << 2;
}

void TestMainWindow::commands()
{
    QFETCH(QString, control);
    QFETCH(Entries, entries);
    QFETCH(int, itemIndex);
    MainWindowFixture f;
    QVERIFY(f.Open({"a", "b", "c"}, 1, QStringLiteral("x")));
    ModalWatcher watcher;
    if (auto* button = f.form->findChild<QPushButton*>(control))
        QTest::mouseClick(button, Qt::LeftButton);
    else if (auto* item = f.form->findChild<QAction*>(control))
        item->trigger();
    else
        QFAIL("no such control");
    QCOMPARE(f.Entries(), entries);
    QCOMPARE(f.ItemIndex(), itemIndex);
    QCOMPARE(f.ViewRow(), itemIndex);
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("x"));
    QVERIFY(watcher.Seen().isEmpty());
}

// A menu item that stands for a button clicks it: the button announces the
// click (its handler runs with it as sender), the command is the button's,
// and the focus stays in the edit field.
void TestMainWindow::forwardedClicks_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("button");
    const char* rows[][2] = {
        {"Open1", "Button5"},         {"s1", "Button6"},          {"AddFile1", "Button2"},
        {"RemoveFile1", "Button3"},   {"InsertFile1", "Button4"}, {"MoveUp1", "BitBtn1"},
        {"MoveDown1", "BitBtn2"},     {"AddFile2", "Button2"},    {"InsertFile2", "Button4"},
        {"Remove1", "Button3"},       {"LoadPlaylist1", "Button5"}, {"SavePlaylist1", "Button6"},
    };
    for (const auto& row : rows)
        QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
}

void TestMainWindow::forwardedClicks()
{
    QFETCH(QString, item);
    QFETCH(QString, button);
    MainWindowFixture f;
    QVERIFY(f.Open({"a", "b", "c"}, 1, QStringLiteral("x")));
    f.form->Edit1->setFocus();
    auto* target = f.form->findChild<QPushButton*>(button);
    QSignalSpy clicked(target, &QPushButton::clicked);
    ModalWatcher watcher;  // cancels a file dialog, should one come up
    f.form->findChild<QAction*>(item)->trigger();
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(QApplication::focusWidget(), f.form->Edit1);
    QCOMPARE(f.form->Edit1->text(), QStringLiteral("x"));
}

void TestMainWindow::aboutCommands_data()
{
    QTest::addColumn<QString>("item");
    QTest::newRow("About1") << "About1";
    QTest::newRow("Abouy1") << "Abouy1";
}

// Both About commands show the one About window modally, over and over.
void TestMainWindow::aboutCommands()
{
    QFETCH(QString, item);
    MainWindowFixture f;
    QVERIFY(f.Open({"a"}, 0, QStringLiteral("x")));
    QSignalSpy aboutTriggered(f.form->About1, &QAction::triggered);
    ModalWatcher watcher;
    for (int time = 1; time <= 2; ++time) {
        f.form->findChild<QAction*>(item)->trigger();
        QCOMPARE(watcher.Seen().size(), time);
        QCOMPARE(watcher.Seen().last().widget.data(), static_cast<QWidget*>(tovrane::Aboutfrx));
    }
    QCOMPARE(aboutTriggered.size(), 2);
    QVERIFY(!tovrane::Aboutfrx->isVisible());
    QCOMPARE(f.Entries(), Entries{"a"});
}

// A command that fails shows the failure box; the list keeps what the
// command did before failing, and the next command works.
void TestMainWindow::failureIsShownAndWindowGoesOn()
{
    MainWindowFixture f;
    QVERIFY(f.Open({"a", "b"}, 1, QStringLiteral("x")));
    QTemporaryDir dir;
    ModalWatcher watcher;
    const std::string missing = (dir.path() + QStringLiteral("/missing.m3u")).toStdString();
    // The load's own failure, as its handler would meet it after the dialog.
    tovrane::Guard([&] { tovrane::LoadPlaylist(f.form->Document(), missing); });
    QCOMPARE(watcher.Seen().size(), 1);
    QCOMPARE(watcher.Seen().first().title, QStringLiteral("Tovrane"));
    QCOMPARE(watcher.Seen().first().text, QStringLiteral("File not found."));
    QCOMPARE(f.Entries(), Entries{});
    // The main window is the active one again, so its keys work at once.
    QCOMPARE(QApplication::activeWindow(), f.form.get());
    QTest::mouseClick(f.form->Button7, Qt::LeftButton);
    QCOMPARE(f.Entries(), Entries{"x"});
    QVERIFY(f.form->isVisible());
}

// An entry with Latin-1 bytes and a line feed goes select, Change, save and
// reaches the file byte for byte.
void TestMainWindow::entryBytesRoundTrip()
{
    const std::string entry = "C:\\M\xfcsik\\caf\xe9\nzwei.mp3";
    MainWindowFixture f;
    QVERIFY(f.Open({"first", entry}, -1));
    QTest::mouseClick(f.form->ListBox1->viewport(), Qt::LeftButton, {}, f.RowCentre(1));
    QCOMPARE(f.ItemIndex(), 1);
    QVERIFY(f.form->Edit1->text().contains(u'\n'));
    QTest::mouseClick(f.form->Button1, Qt::LeftButton);
    QCOMPARE(f.Entries(), (Entries{"first", entry}));
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/out.m3u");
    tovrane::SavePlaylist(f.form->Document(), file.toStdString());
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll().toStdString(), "first\r\n" + entry + "\r\n");
}

namespace {

QString Accessible(QWidget* control, QAccessible::Text which)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    return face != nullptr ? face->text(which) : QStringLiteral("<no accessible interface>");
}

}  // namespace

// What a screen reader says for each control: the list and the edit field
// have names, the glyph buttons name their direction, and the two Insert
// buttons are told apart by their names, each beginning with the caption.
void TestMainWindow::accessibleTexts_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::newRow("list") << "ListBox1" << "Playlist" << "";
    QTest::newRow("edit_field") << "Edit1" << "Entry text" << "";
    QTest::newRow("up_arrow") << "BitBtn1" << "Move Up" << "Move the selected entry up one place";
    QTest::newRow("down_arrow") << "BitBtn2" << "Move Down" << "Move the selected entry down one place";
    QTest::newRow("insert_text") << "Button8" << "Insert text" << "Insert the edit field's text before the selected entry";
    QTest::newRow("insert_file") << "Button4" << "Insert file" << "Insert a file before the selected entry";
    // Not its spaced caption, which would be read letter by letter.
    QTest::newRow("window") << "Form1" << "Tovrane" << "";
    QTest::newRow("caption_without_its_ampersand") << "Button3" << "Remove File" << "";
}

void TestMainWindow::accessibleTexts()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, description);
    TForm1 form;
    auto* widget = control == form.objectName() ? &form : form.findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    QCOMPARE(Accessible(widget, QAccessible::Name), name);
    QCOMPARE(Accessible(widget, QAccessible::Description), description);
}

// A row reaches a screen reader as the list draws it: a control byte as its
// picture, a byte that is not UTF-8 as U+FFFD (UTF-8 cannot carry the
// list's escape, which would arrive as "?").
void TestMainWindow::accessibleRows()
{
    MainWindowFixture f;
    QVERIFY(f.Open({"caf\xe9.mp3", "caf\xc3\xa9.mp3", "a\nb"}));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.form->ListBox1);
    QVERIFY(list != nullptr);
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* row = list->child(i);
        if (row != nullptr && row->role() == QAccessible::ListItem)
            names << row->text(QAccessible::Name);
    }
    QCOMPARE(names, (QStringList{QString::fromUtf8("caf\uFFFD.mp3"), QString::fromUtf8("caf\u00e9.mp3"),
                                 QString::fromUtf8("a\u240Ab")}));
}

// Every control the focus can reach, by Tab or by a click, has a name, and
// no two in a window read alike; the About window holds the focus itself,
// by its title.
void TestMainWindow::everyFocusableControlIsNamed()
{
    MainWindowFixture f;
    QVERIFY(f.Open({"a", "b"}, 0, QStringLiteral("x")));
    auto namedStops = [](QWidget* window) {
        QStringList stops;
        QStringList spoken;
        QList<QWidget*> controls = window->findChildren<QWidget*>();
        controls.prepend(window);
        for (QWidget* control : controls) {
            if (control->focusPolicy() == Qt::NoFocus || control->window() != window)
                continue;
            const QString name = Accessible(control, QAccessible::Name).trimmed();
            if (name.isEmpty())
                return QStringList{control->objectName() + " has no accessible name"};
            const QString said = name + " / " + Accessible(control, QAccessible::Description);
            if (spoken.contains(said))
                return QStringList{control->objectName() + " reads as another control: " + said};
            spoken.append(said);
            stops.append(control->objectName());
        }
        stops.sort();
        return stops;
    };
    QStringList expected{"ListBox1", "Edit1", "Button1", "BitBtn1", "BitBtn2", "Button7",
                         "Button8", "Button2", "Button3", "Button4", "Button5", "Button6"};
    expected.sort();
    QCOMPARE(namedStops(f.form.get()), expected);
    QCOMPARE(namedStops(tovrane::Aboutfrx), QStringList{"Aboutfrx"});
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
