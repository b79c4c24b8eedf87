#include "ui/base/FailureDisplay.h"

#include <QApplication>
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

void ReportFailure(const std::string& message)
{
    const QPointer<QWidget> active = QApplication::activeWindow();
    // No parent: the box belongs to the application and blocks every window.
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kTitle), EntryToEdit(WithPeriod(message)), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    if (active)
        Reactivate(active);
}

void Reactivate(QWidget* window)
{
    if (window == nullptr || !window->isVisible())
        return;
    window->activateWindow();
    QApplication::setActiveWindow(window);
}

}  // namespace tovrane
