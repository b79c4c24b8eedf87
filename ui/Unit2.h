// The About window: the program's name, author, version, and two link
// labels that hand the home page and the e-mail address to the desktop.
// One instance, created hidden at start-up and shown modally again and
// again; closing only hides it, so the labels' colours and the window's
// place carry over from one showing to the next.
//
// Error contract: every handler runs inside Guard (FailureDisplay.h); nothing
// unwinds out of the window. An address the desktop cannot open is not
// reported.
#pragma once

#include <QDialog>
#include <QPoint>

#include "ui/widgets/WindowFont.h"

class QLabel;
class QPushButton;

namespace tovrane {

class TAboutfrx : public QDialog {
    Q_OBJECT
public:
    explicit TAboutfrx(QWidget* owner = nullptr);
    // With a given window scale instead of the screen's (another resolution
    // or face).
    TAboutfrx(QWidget* owner, const WindowScale& scale);

    void setVisible(bool visible) override;

    void Label1MouseMove();
    void Label2MouseMove();
    void FormMouseMove();
    void Label1Click();
    void Label2Click();
    void SpeedButton1Click();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void Place();

    QLabel* Panel1 = nullptr;
    QLabel* Panel2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QPushButton* SpeedButton1 = nullptr;

    // Which label a left button went down on, so that only a release over
    // the same label counts as its click.
    QLabel* pressed_ = nullptr;
    bool placed_ = false;
    QPoint lastPosition_;
};

// The About window of the run, set by the shell at start-up right after the
// main window and valid until shutdown.
inline TAboutfrx* Aboutfrx = nullptr;

}  // namespace tovrane
