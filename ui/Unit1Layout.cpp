// TForm1's description: its settings, controls, menus, dialogs and the
// binding of every event to its handler.
#include <QAction>
#include <QGroupBox>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>

#include "ui/Unit1.h"
#include "ui/base/FailureDisplay.h"
#include "ui/widgets/AccessKeys.h"
#include "ui/widgets/AppIcon.h"
#include "ui/widgets/DroppedFiles.h"
#include "ui/widgets/EditField.h"
#include "ui/widgets/Glyphs.h"
#include "ui/widgets/GroupBoxStyle.h"
#include "ui/widgets/ListBox.h"
#include "ui/widgets/MenuItemAccess.h"
#include "ui/widgets/MenuStyle.h"
#include "ui/widgets/PlaylistModel.h"

namespace tovrane {

namespace {

// Sizes and rectangles here are design pixels and take effect only through scale_.Scale. At 447 by
// 427 the client leaves narrow margins: the list and the bottom row both end at x = 441 (8 + 433
// and 360 + 81), and the bottom row ends at y = 422 (389 + 33).
constexpr int kClientWidth = 447;
constexpr int kClientHeight = 427;
constexpr int kItemHeight = 13;

// Qt gives the focus to a clicked widget on any mouse button; a classic
// button takes it on the left button only, and a right click leaves the
// focus where it was. So the buttons are tab stops only, and the left
// button's press (or double click) hands them the focus here.
class LeftButtonFocus : public QObject {
public:
    using QObject::QObject;

protected:
    // Runs before the button handles the press itself, so the focus has already moved when the
    // button reacts. The second press of a fast pair arrives as a double click, not as a press, so
    // both types are checked.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            // The cast holds only because MakeButton installs this filter on buttons alone.
            auto* button = static_cast<QWidget*>(watched);
            // An event filter also sees mouse events sent to a disabled widget, hence the test for
            // enabled.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && button->isEnabled())
                button->setFocus(Qt::MouseFocusReason);
        }
        // The event is passed on in every case; returning true would swallow the press, and the
        // button would never click.
        return false;
    }
};

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::TabFocus);
    // The filter is a child of the button it watches, so it is freed together with it.
    button->installEventFilter(new LeftButtonFocus(button));
    return button;
}

// The menu owns the action it returns. Without a shortcut argument the key sequence is empty,
// which means no shortcut.
QAction* MakeItem(QMenu* menu, const char* name, const char* caption, QKeySequence shortcut = {})
{
    QAction* item = menu->addAction(QString::fromLatin1(caption));
    item->setObjectName(QString::fromLatin1(name));
    item->setShortcut(shortcut);
    // The shortcut works wherever the focus is inside the active main window, with the menu
    // closed.
    item->setShortcutContext(Qt::WindowShortcut);
    item->setEnabled(true);
    item->setCheckable(false);
    // Any command may open a modal window, if only a failure box.
    AnswerPressAtOnce(item);
    return item;
}

QAction* MakeSeparator(QMenu* menu, const char* name)
{
    QAction* separator = menu->addSeparator();
    separator->setObjectName(QString::fromLatin1(name));
    return separator;
}

// Every separator shows, also at the top and bottom of a menu.
void ShowEverySeparator(QMenu* menu, QStyle* style)
{
    // Qt otherwise hides separators at either end of a menu and merges neighbouring ones. Help1
    // would then lose both N4 and N5 and show About1 alone.
    menu->setSeparatorsCollapsible(false);
    // QWidget::setStyle does not take ownership, so the caller has to keep the style alive and
    // free it.
    menu->setStyle(style);
}

QMenu* MakeMenu(QMenuBar* bar, const char* name, const char* caption, QStyle* style)
{
    QMenu* menu = bar->addMenu(QString::fromLatin1(caption));
    menu->setObjectName(QString::fromLatin1(name));
    ShowEverySeparator(menu, style);
    return menu;
}

}  // namespace

// The first of the constructor's four building steps; it needs scale_, playlist_ and model_ ready.
// The order matters: CreateMenus hands its popup to ListBox1, and BindEvents reads the control and
// action pointers that the earlier steps have stored.
void TForm1::CreateControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("T O V R A N E"));
    // The spaced caption would be read letter by letter.
    setAccessibleName(QString::fromLatin1(kTitle));
    setWindowIcon(MainIcon());
    // CustomizeWindowHint switches off the default title bar hints, so only those listed remain.
    // There is no maximize button, in keeping with the fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The child widgets inherit this font. Its size comes from the same scale as the geometry, so
    // text and controls change size together.
    setFont(WindowFont(scale_.fontPixels));
    setContextMenuPolicy(Qt::PreventContextMenu);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setFixedSize(scale_.Scale(kClientWidth), scale_.Scale(kClientHeight));
    setCentralWidget(client);
    // The window is held at its layout's size hint, the fixed client plus the menu bar, so the
    // user cannot resize it. The menu bar that CreateMenus adds later enlarges the window and
    // takes nothing from the client.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // Rectangles are relative to the control's parent. Button1 at (8, 42) inside GroupBox1, itself
    // at (8, 308), appears at (16, 350) in the client, before scaling.
    auto place = [this](QWidget* control, const QRect& designed) { control->setGeometry(scale_.Scale(designed)); };

    // Although client is its parent, the list is deleted explicitly in ~TForm1. Qt deletes
    // children in the base class destructor, which runs after the member playlist_ is gone.
    ListBox1 = new ListBox(client);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setAccessibleName(QStringLiteral("Playlist"));
    ListBox1->Bind(playlist_, model_);
    ListBox1->SetRowHeight(scale_.Scale(kItemHeight));
    place(ListBox1, QRect(8, 0, 433, 305));

    GroupBox1 = new QGroupBox(QStringLiteral("Edit Selected Item"), client);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFocusPolicy(Qt::NoFocus);
    // The group box does not own its style; making the window its parent gets it freed.
    auto* groupBoxStyle = new GroupBoxStyle();
    groupBoxStyle->setParent(this);
    GroupBox1->setStyle(groupBoxStyle);
    place(GroupBox1, QRect(8, 308, 433, 73));

    Edit1 = new EditField(GroupBox1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAccessibleName(QStringLiteral("Entry text"));
    place(Edit1, QRect(8, 16, 417, 21));

    // Pointers to members let one loop create each button and store it in its public field.
    // GroupBox1 is copied into the table, so it must exist by now. The access letters C, D, N, A,
    // R, I, L and S are all different and avoid the menu bar's F, E and H; that is why two
    // captions mark a later letter, "A&dd" and "I&nsert".
    const struct {
        QPushButton* TForm1::*button;
        QWidget* parent;
        const char* name;
        const char* caption;  // empty for a glyph
        QRect rect;
    } buttons[] = {
        {&TForm1::Button1, GroupBox1, "Button1", "&Change", {8, 42, 49, 23}},
        {&TForm1::BitBtn1, GroupBox1, "BitBtn1", "", {61, 42, 25, 23}},
        {&TForm1::BitBtn2, GroupBox1, "BitBtn2", "", {90, 42, 25, 23}},
        {&TForm1::Button7, GroupBox1, "Button7", "A&dd", {120, 42, 49, 23}},
        {&TForm1::Button8, GroupBox1, "Button8", "I&nsert", {176, 42, 49, 23}},
        {&TForm1::Button2, client, "Button2", "&Add File", {8, 389, 81, 33}},
        {&TForm1::Button3, client, "Button3", "&Remove File", {96, 389, 81, 33}},
        {&TForm1::Button4, client, "Button4", "&Insert", {184, 389, 81, 33}},
        {&TForm1::Button5, client, "Button5", "&Load", {272, 389, 81, 33}},
        {&TForm1::Button6, client, "Button6", "&Save", {360, 389, 81, 33}},
    };
    for (const auto& [button, parent, name, caption, rect] : buttons) {
        this->*button = MakeButton(parent, name, caption);
        place(this->*button, rect);
    }
    // The list copies the pointers' present values, so this has to come after the loop that
    // creates the buttons. The same goes for the tables below.
    for (const auto& [button, arrow] : {std::pair{BitBtn1, Arrow::Up}, std::pair{BitBtn2, Arrow::Down}}) {
        button->setIcon(ArrowIcon(arrow));
        button->setIconSize(QSize(kGlyphWidth, kGlyphHeight));
    }
    // A glyph says nothing to a screen reader, and both Insert buttons show
    // "Insert": these get a name and a description, each Insert button's
    // name beginning with the caption that a user sees and may say.
    const std::pair<QPushButton*, std::pair<const char*, const char*>> described[] = {
        {BitBtn1, {"Move Up", "Move the selected entry up one place"}},
        {BitBtn2, {"Move Down", "Move the selected entry down one place"}},
        {Button8, {"Insert text", "Insert the edit field's text before the selected entry"}},
        {Button4, {"Insert file", "Insert a file before the selected entry"}},
    };
    for (const auto& [button, texts] : described) {
        button->setAccessibleName(QString::fromLatin1(texts.first));
        button->setAccessibleDescription(QString::fromLatin1(texts.second));
    }

    QWidget* const tabOrder[] = {ListBox1, Edit1, Button1, BitBtn1, BitBtn2, Button7,
                                 Button8, Button2, Button3, Button4, Button5, Button6};
    // Each call places the second widget right after the first, so the calls must run in table
    // order. Twelve widgets take eleven calls, the last one linking Button5 to Button6.
    for (std::size_t i = 0; i + 1 < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);
    // The window is not shown yet; Qt remembers the list as its focus widget and gives it the keys
    // on activation.
    ListBox1->setFocus(Qt::OtherFocusReason);

    accessKeys_ = new AccessKeys(this);
    // A new button has to be entered here as well as in the creation table, the tab order and the
    // table in BindEvents.
    for (QPushButton* button : {Button1, BitBtn1, BitBtn2, Button7, Button8, Button2, Button3, Button4, Button5, Button6})
        accessKeys_->Add(button);
}

void TForm1::CreateMenus()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // Inside the window, so the client area stays below it.
    MainMenu1->setNativeMenuBar(false);
    // One style serves the three menus of the bar and the popup; the window owns it.
    auto* menuStyle = new MenuStyle();
    menuStyle->setParent(this);

    File1 = MakeMenu(MainMenu1, "File1", "&File", menuStyle);
    // Only New1, Open1 and s1 have shortcuts. Qt treats one key on two active actions of a window
    // as ambiguous and triggers neither, so LoadPlaylist1 and SavePlaylist1, which click the same
    // buttons as Open1 and s1, go without.
    New1 = MakeItem(File1, "New1", "&New", QKeySequence(Qt::CTRL | Qt::Key_N));
    Open1 = MakeItem(File1, "Open1", "&Open", QKeySequence(Qt::CTRL | Qt::Key_O));
    s1 = MakeItem(File1, "s1", "&Save", QKeySequence(Qt::CTRL | Qt::Key_S));
    N1 = MakeSeparator(File1, "N1");
    Exit1 = MakeItem(File1, "Exit1", "E&xit");

    Edit2 = MakeMenu(MainMenu1, "Edit2", "&Edit", menuStyle);
    AddFile1 = MakeItem(Edit2, "AddFile1", "&Add File");
    RemoveFile1 = MakeItem(Edit2, "RemoveFile1", "&Remove File");
    InsertFile1 = MakeItem(Edit2, "InsertFile1", "&Insert File");
    N2 = MakeSeparator(Edit2, "N2");
    MoveUp1 = MakeItem(Edit2, "MoveUp1", "Move &Up");
    MoveDown1 = MakeItem(Edit2, "MoveDown1", "Move &Down");
    N3 = MakeSeparator(Edit2, "N3");
    ClearAll1 = MakeItem(Edit2, "ClearAll1", "&Clear All");

    Help1 = MakeMenu(MainMenu1, "Help1", "&Help", menuStyle);
    N4 = MakeSeparator(Help1, "N4");
    About1 = MakeItem(Help1, "About1", "&About!");
    N5 = MakeSeparator(Help1, "N5");

    // This menu hangs on no menu bar, so it is made without MakeMenu and needs its own call to
    // ShowEverySeparator.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    ShowEverySeparator(PopupMenu1, menuStyle);
    AddFile2 = MakeItem(PopupMenu1, "AddFile2", "&Add File");
    InsertFile2 = MakeItem(PopupMenu1, "InsertFile2", "&Insert File");
    Remove1 = MakeItem(PopupMenu1, "Remove1", "&Remove File");
    N6 = MakeSeparator(PopupMenu1, "N6");
    LoadPlaylist1 = MakeItem(PopupMenu1, "LoadPlaylist1", "&Load Playlist");
    SavePlaylist1 = MakeItem(PopupMenu1, "SavePlaylist1", "&Save Playlist");
    N7 = MakeSeparator(PopupMenu1, "N7");
    Abouy1 = MakeItem(PopupMenu1, "Abouy1", "&About");
    Exit2 = MakeItem(PopupMenu1, "Exit2", "E&xit");
    // The list only keeps the pointer; the window owns the menu. ~TForm1 deletes the list first,
    // so the pointer never outlives the menu.
    ListBox1->SetPopupMenu(PopupMenu1);
}

void TForm1::CreateDialogs()
{
    using Kind = TFileDialog::Kind;
    // Button2 and Button4 share this dialog, and its file name becomes an entry of the playlist.
    dialogs_[0] = std::make_unique<TFileDialog>(Kind::Open, QStringLiteral("Add File To Playlist"),
        QStringLiteral("Mp3 Files (*.mp3)|*.mp3|Wav Files (*.wav)|*.wav|All Files (*.*)|*.*"), QString(),
        TFileDialog::ofHideReadOnly | TFileDialog::ofFileMustExist | TFileDialog::ofNameIsEntry);
    // Button5 and LoadGivenFile share this one, so a file named on the command line is also the
    // dialog's current choice.
    dialogs_[1] = std::make_unique<TFileDialog>(Kind::Open, QStringLiteral("Open M3u Playlist"),
        QStringLiteral("M3u Playlists (*.m3u)|*.m3u|Text Files (*.txt)|*.txt|All Files (*.*)|*.*"), QString(),
        TFileDialog::ofHideReadOnly | TFileDialog::ofPathMustExist | TFileDialog::ofFileMustExist);
    dialogs_[2] = std::make_unique<TFileDialog>(Kind::Save, QStringLiteral("Save Playlist"),
        QStringLiteral("M3u Playlists (*.m3u)|*.m3u|Text File (*.txt)|*.txt|All Files (*.*)|*.*"),
        QStringLiteral(".m3u"), TFileDialog::ofOverwritePrompt | TFileDialog::ofHideReadOnly);
    // The public pointers only borrow; dialogs_ owns the three dialogs and frees them with the
    // window.
    OpenDialog1 = dialogs_[0].get();
    OpenDialog2 = dialogs_[1].get();
    SaveDialog1 = dialogs_[2].get();
}

// Comes last because the tables copy the pointers: a control or action created later would be
// bound as null. Ten buttons, eighteen menu items and the list's click and drop account for the 30
// handlers.
void TForm1::BindEvents()
{
    connect(ListBox1, &ListBox::Click, this, &TForm1::ListBox1Click);
    // Drops land on the list's viewport, where its rows are.
    new FileDropTarget(ListBox1->viewport(), [this](const std::vector<std::string>& files) { ListBox1DragDrop(files); });
    const std::pair<QPushButton*, void (TForm1::*)()> buttons[] = {
        {Button1, &TForm1::Button1Click}, {BitBtn1, &TForm1::BitBtn1Click}, {BitBtn2, &TForm1::BitBtn2Click},
        {Button7, &TForm1::Button7Click}, {Button8, &TForm1::Button8Click}, {Button2, &TForm1::Button2Click},
        {Button3, &TForm1::Button3Click}, {Button4, &TForm1::Button4Click}, {Button5, &TForm1::Button5Click},
        {Button6, &TForm1::Button6Click},
    };
    for (const auto& [button, handler] : buttons)
        connect(button, &QPushButton::clicked, this, handler);
    // Many of these handlers click a button in turn: Ctrl+O runs Open1Click, which clicks Button5,
    // which runs Button5Click. A disabled button ignores click(), so disabling one also silences
    // its menu items. The separators have no handler and are left out.
    const std::pair<QAction*, void (TForm1::*)()> items[] = {
        {New1, &TForm1::New1Click}, {Open1, &TForm1::Open1Click}, {s1, &TForm1::s1Click},
        {Exit1, &TForm1::Exit1Click}, {AddFile1, &TForm1::AddFile1Click},
        {RemoveFile1, &TForm1::RemoveFile1Click}, {InsertFile1, &TForm1::InsertFile1Click},
        {MoveUp1, &TForm1::MoveUp1Click}, {MoveDown1, &TForm1::MoveDown1Click},
        {ClearAll1, &TForm1::ClearAll1Click}, {About1, &TForm1::About1Click},
        {AddFile2, &TForm1::AddFile2Click}, {InsertFile2, &TForm1::InsertFile2Click},
        {Remove1, &TForm1::Remove1Click}, {LoadPlaylist1, &TForm1::LoadPlaylist1Click},
        {SavePlaylist1, &TForm1::SavePlaylist1Click}, {Abouy1, &TForm1::Abouy1Click},
        {Exit2, &TForm1::Exit2Click},
    };
    for (const auto& [item, handler] : items)
        connect(item, &QAction::triggered, this, handler);
}

}  // namespace tovrane
