// Test support: while alive, closes every modal window that comes up (a
// failure box, a file dialog, the About window) and records what it saw, so
// a test can run a handler that opens one without blocking.
#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

struct SeenModal {
    QPointer<QWidget> widget;
    QString className;
    QString title;
    QString text;  // a message box's text
    QString shownText;  // what its label shows, as an assistive tool reads it
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString iconName;  // what an assistive tool reads for a message box's icon
    QMessageBox::StandardButtons buttons;
    int buttonCount = 0;
    bool hasParent = false;
    QPointer<QWidget> parent;
    int width = 0;  // as shown
    Qt::WindowModality modality = Qt::NonModal;
};

class ModalWatcher : public QObject {
public:
    ModalWatcher()
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start();
    }

    const QList<SeenModal>& Seen() const { return seen_; }
    void Clear() { seen_.clear(); }

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            return;
        SeenModal seen;
        seen.widget = modal;
        seen.className = QString::fromLatin1(modal->metaObject()->className());
        seen.title = modal->windowTitle();
        seen.hasParent = modal->parentWidget() != nullptr;
        seen.parent = modal->parentWidget();
        seen.width = modal->width();
        seen.modality = modal->windowModality();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.text = box->text();
            seen.icon = box->icon();
            seen.buttons = box->standardButtons();
            seen.buttonCount = static_cast<int>(box->buttons().size());
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label))
                    seen.shownText = accessible->text(QAccessible::Name);
            }
            for (QLabel* label : box->findChildren<QLabel*>()) {
                if (label->pixmap().isNull())
                    continue;
                if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label))
                    seen.iconName = accessible->text(QAccessible::Name);
            }
        }
        seen_.append(seen);
        if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr && box->button(QMessageBox::Ok) != nullptr)
            box->button(QMessageBox::Ok)->click();
        else if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }

    QTimer timer_;
    QList<SeenModal> seen_;
};
