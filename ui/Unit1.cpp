#include "ui/Unit1.h"

#include <QPushButton>

#include "playlist/Commands.h"
#include "ui/Unit2.h"
#include "ui/base/EntryText.h"
#include "ui/base/FailureDisplay.h"
#include "ui/widgets/EditField.h"
#include "ui/widgets/ListBox.h"
#include "ui/widgets/LongWork.h"
#include "ui/widgets/PlaylistModel.h"

namespace tovrane {

TForm1::TForm1(QWidget* owner) : TForm1(owner, ScreenWindowScale()) {}

TForm1::TForm1(QWidget* owner, const WindowScale& scale) : QMainWindow(owner), scale_(scale)
{
    model_ = new PlaylistModel(playlist_, this);
    CreateControls();
    CreateMenus();
    CreateDialogs();
    BindEvents();
}

// The view and the model go before the Playlist they read.
TForm1::~TForm1()
{
    delete ListBox1;
    ListBox1 = nullptr;
    delete model_;
    model_ = nullptr;
}

// The whole entry goes into the edit field, so that a Change keeps every
// byte; the cursor goes to its start, so the start shows, as it does in a
// classic edit field after its text is set.
void TForm1::ListBox1Click()
{
    Guard([&] {
        Edit1->setText(EntryToEdit(SelectItem(playlist_)));
        Edit1->setCursorPosition(0);
    });
}

void TForm1::Button1Click()
{
    Guard([&] { ChangeItem(playlist_, EditToEntry(Edit1->text())); });
}

void TForm1::BitBtn1Click()
{
    Guard([&] { MoveUp(playlist_); });
}

void TForm1::BitBtn2Click()
{
    Guard([&] { MoveDown(playlist_); });
}

void TForm1::Button7Click()
{
    Guard([&] { AddText(playlist_, EditToEntry(Edit1->text())); });
}

void TForm1::Button8Click()
{
    Guard([&] { InsertText(playlist_, EditToEntry(Edit1->text())); });
}

void TForm1::Button2Click()
{
    Guard([&] {
        if (OpenDialog1->Execute(this))
            AddFile(playlist_, OpenDialog1->FileNameBytes());
    });
}

void TForm1::ListBox1DragDrop(const std::vector<std::string>& files)
{
    Guard([&] {
        for (const std::string& file : files)
            AddFile(playlist_, file);
    });
}

void TForm1::Button3Click()
{
    Guard([&] { RemoveFile(playlist_); });
}

void TForm1::Button4Click()
{
    Guard([&] {
        if (OpenDialog1->Execute(this))
            InsertFile(playlist_, OpenDialog1->FileNameBytes());
    });
}

void TForm1::Button5Click()
{
    Guard([&] {
        if (OpenDialog2->Execute(this))
            LoadShowingProgress(this, playlist_, OpenDialog2->FileNameBytes());
    });
}

void TForm1::LoadGivenFile(const std::string& fileName)
{
    Guard([&] {
        OpenDialog2->Choose(fileName);
        // The window system may not have activated the new window yet. As
        // after the dialog, it is the active one before the load, so that
        // its keys work at once and a failure box hands the activation back.
        Reactivate(this);
        LoadShowingProgress(this, playlist_, OpenDialog2->FileNameBytes());
    });
}

void TForm1::Button6Click()
{
    Guard([&] {
        if (SaveDialog1->Execute(this))
            SaveShowingProgress(this, playlist_, SaveDialog1->FileNameBytes());
    });
}

void TForm1::New1Click()
{
    Guard([&] { ClearAll(playlist_); });
}

// The menu items that stand for a button click it, so that its handler runs
// exactly as for the mouse, with the button as sender.
void TForm1::Open1Click()
{
    Guard([&] { Button5->click(); });
}

void TForm1::s1Click()
{
    Guard([&] { Button6->click(); });
}

void TForm1::Exit1Click()
{
    Guard([&] { close(); });
}

void TForm1::AddFile1Click()
{
    Guard([&] { Button2->click(); });
}

void TForm1::RemoveFile1Click()
{
    Guard([&] { Button3->click(); });
}

void TForm1::InsertFile1Click()
{
    Guard([&] { Button4->click(); });
}

void TForm1::MoveUp1Click()
{
    Guard([&] { BitBtn1->click(); });
}

void TForm1::MoveDown1Click()
{
    Guard([&] { BitBtn2->click(); });
}

void TForm1::ClearAll1Click()
{
    Guard([&] { ClearAll(playlist_); });
}

void TForm1::About1Click()
{
    Guard([&] {
        if (Aboutfrx != nullptr) {
            Aboutfrx->exec();
            Reactivate(this);
        }
    });
}

void TForm1::AddFile2Click()
{
    Guard([&] { Button2->click(); });
}

void TForm1::InsertFile2Click()
{
    Guard([&] { Button4->click(); });
}

void TForm1::Remove1Click()
{
    Guard([&] { Button3->click(); });
}

void TForm1::LoadPlaylist1Click()
{
    Guard([&] { Button5->click(); });
}

void TForm1::SavePlaylist1Click()
{
    Guard([&] { Button6->click(); });
}

void TForm1::Abouy1Click()
{
    Guard([&] { About1->trigger(); });
}

void TForm1::Exit2Click()
{
    Guard([&] { close(); });
}

}  // namespace tovrane
