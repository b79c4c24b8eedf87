#include "ui/base/FailureDisplay.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

#include "ui/base/EntryText.h"

namespace tovrane {

std::string WithPeriod(std::string message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message.push_back('.');
    return message;
}

namespace {

// The width a window needs for the window manager to show caption whole in
// its caption bar: the text in the bar's font, which managers draw bold,
// beside up to four buttons (window menu or icon, minimize, maximize,
// close), each a square as high as the bar.
int CaptionBarWidth(const QString& caption)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int bar = metrics.height() * 3 / 2;
    return metrics.horizontalAdvance(caption) + 4 * bar + 2 * metrics.height();
}

// A message box no narrower than its caption needs. QMessageBox fixes its
// size to its text whenever it is shown or its layout changes, allowing
// the caption less room than a caption bar takes ("I/O error 5." showed
// "T... e"); each time, it is widened again here.
class FailureBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    bool event(QEvent* event) override
    {
        const bool result = QMessageBox::event(event);
        if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) {
            const int needed = CaptionBarWidth(windowTitle());
            if (width() < needed)
                setFixedWidth(needed);
        }
        return result;
    }
};

// The error icon tells a screen reader nothing by itself; its label, the one
// that shows a picture, gets a name.
void NameErrorIcon(QMessageBox& box)
{
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            label->setAccessibleName(QStringLiteral("Error"));
    }
}

}  // namespace

void ReportFailure(const std::string& message)
{
    const QPointer<QWidget> active = QApplication::activeWindow();
    // Over the window the user was in, so that the platform places it there
    // and not anywhere on the screen; still modal for every window. On the
    // heap and watched, since a parent destroyed meanwhile takes it along.
    const QPointer<FailureBox> box = new FailureBox(QMessageBox::Critical, QString::fromLatin1(kTitle),
                                                    EntryToEdit(WithPeriod(message)), QMessageBox::Ok, active);
    box->setWindowModality(Qt::ApplicationModal);
    box->setTextFormat(Qt::PlainText);
    NameErrorIcon(*box);
    box->exec();
    delete box.data();
    if (active)
        Reactivate(active);
}

void Reactivate(QWidget* window)
{
    if (window == nullptr || !window->isVisible())
        return;
    window->activateWindow();
    // Deprecated since Qt 6.5 for activateWindow, which only asks the window
    // system; this sets the application's active window now, on every Qt 6.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setActiveWindow(window);
    QT_WARNING_POP
}

}  // namespace tovrane
