// The main window: the one Playlist, the list that shows it, the edit field,
// the buttons, both menus and the three file dialogs, and the 30 handlers
// that bind each event to one command.
//
// Error contract: every handler runs its command inside Guard (FailureDisplay.h),
// so a Failure is shown by ReportFailure and never leaves a handler.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>

#include "playlist/Playlist.h"
#include "ui/widgets/EditField.h"
#include "ui/widgets/FileDialogs.h"
#include "ui/widgets/WindowFont.h"

class QAction;
class QGroupBox;
class QMenu;
class QMenuBar;
class QPushButton;

namespace tovrane {

class AccessKeys;
class ListBox;
class PlaylistModel;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* owner = nullptr);
    // With a given window scale instead of the screen's (another resolution
    // or face).
    TForm1(QWidget* owner, const WindowScale& scale);
    ~TForm1() override;

    Playlist& Document() { return playlist_; }
    const WindowScale& Scale() const { return scale_; }

    // The FILE of the command line, once the window is shown: loaded as the
    // Load button loads a file confirmed in OpenDialog2, which then offers
    // it. fileName reaches the load byte for byte.
    void LoadGivenFile(const std::string& fileName);

    // Controls.
    ListBox* ListBox1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    EditField* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;

    // Main menu.
    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* New1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* s1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Edit2 = nullptr;
    QAction* AddFile1 = nullptr;
    QAction* RemoveFile1 = nullptr;
    QAction* InsertFile1 = nullptr;
    QAction* N2 = nullptr;
    QAction* MoveUp1 = nullptr;
    QAction* MoveDown1 = nullptr;
    QAction* N3 = nullptr;
    QAction* ClearAll1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* N4 = nullptr;
    QAction* About1 = nullptr;
    QAction* N5 = nullptr;

    // Context menu of ListBox1.
    QMenu* PopupMenu1 = nullptr;
    QAction* AddFile2 = nullptr;
    QAction* InsertFile2 = nullptr;
    QAction* Remove1 = nullptr;
    QAction* N6 = nullptr;
    QAction* LoadPlaylist1 = nullptr;
    QAction* SavePlaylist1 = nullptr;
    QAction* N7 = nullptr;
    QAction* Abouy1 = nullptr;
    QAction* Exit2 = nullptr;

    // File dialogs.
    TFileDialog* OpenDialog1 = nullptr;
    TFileDialog* OpenDialog2 = nullptr;
    TFileDialog* SaveDialog1 = nullptr;

public slots:
    void ListBox1Click();
    void Button1Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void Button7Click();
    void Button8Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void New1Click();
    void Open1Click();
    void s1Click();
    void Exit1Click();
    void AddFile1Click();
    void RemoveFile1Click();
    void InsertFile1Click();
    void MoveUp1Click();
    void MoveDown1Click();
    void ClearAll1Click();
    void About1Click();
    void AddFile2Click();
    void InsertFile2Click();
    void Remove1Click();
    void LoadPlaylist1Click();
    void SavePlaylist1Click();
    void Abouy1Click();
    void Exit2Click();
    // Local files dropped onto ListBox1, added as Add File adds a file.
    void ListBox1DragDrop(const std::vector<std::string>& files);

private:
    // Unit1Layout.cpp: the window's description.
    void CreateControls();
    void CreateMenus();
    void CreateDialogs();
    void BindEvents();

    Playlist playlist_;
    PlaylistModel* model_ = nullptr;
    AccessKeys* accessKeys_ = nullptr;
    WindowScale scale_;
    std::unique_ptr<TFileDialog> dialogs_[3];
};

// The main window of the run, set by the shell at start-up and valid until
// shutdown.
inline TForm1* Form1 = nullptr;

}  // namespace tovrane
