// Drives the modal dialogs that a call under test opens. The call blocks in
// each dialog's own event loop, so the steps run from timers: a step waits
// until a visible modal widget of its type is the active one, then acts on
// it. A step that never comes, or a modal widget that no step expects, is
// closed so that the test cannot hang, and is reported by Fault().
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace tovrane::test {

class ModalScript {
public:
    ModalScript() { Schedule(); }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    template <class W, class Act>
    ModalScript& Then(Act act)
    {
        steps_.push_back({
            [](QWidget* w) { return qobject_cast<W*>(w) != nullptr; },
            [act](QWidget* w) { act(qobject_cast<W*>(w)); },
            W::staticMetaObject.className(),
        });
        return *this;
    }

    // Empty when every step ran and nothing else was shown.
    QString Fault() const
    {
        if (!fault_.isEmpty())
            return fault_;
        if (next_ < steps_.size())
            return QStringLiteral("step %1 (%2) never ran").arg(next_ + 1).arg(QLatin1String(steps_[next_].type));
        return {};
    }

private:
    struct Step {
        std::function<bool(QWidget*)> matches;
        std::function<void(QWidget*)> act;
        const char* type;
    };

    // A new single-shot timer for every poll: a step's action may block in
    // a nested dialog, and a running timer does not fire again inside it.
    void Schedule()
    {
        QTimer::singleShot(10, guard_.get(), [this] { Poll(); });
    }

    void Poll()
    {
        Schedule();
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && !modal->isVisible())
            modal = nullptr;
        if (next_ < steps_.size()) {
            if (modal && steps_[next_].matches(modal)) {
                const auto act = steps_[next_++].act;
                deadline_ = QDeadlineTimer(kStepTimeoutMs);
                acting_.push_back(modal);
                act(modal);
                acting_.pop_back();
            } else if (deadline_.hasExpired()) {
                fault_ = QStringLiteral("step %1 (%2) never came").arg(next_ + 1).arg(QLatin1String(steps_[next_].type));
                next_ = steps_.size();
                Close(modal);
            }
            return;
        }
        // A step that waits inside its action still has its own widget open.
        if (modal && std::find(acting_.begin(), acting_.end(), modal) == acting_.end()) {
            if (fault_.isEmpty())
                fault_ = QStringLiteral("unexpected %1 \"%2\"").arg(QLatin1String(modal->metaObject()->className()), modal->windowTitle());
            Close(modal);
        }
    }

    static void Close(QWidget* modal)
    {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else if (modal)
            modal->close();
    }

    static constexpr int kStepTimeoutMs = 5000;

    std::unique_ptr<QObject> guard_ = std::make_unique<QObject>();
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::vector<QWidget*> acting_;
    QDeadlineTimer deadline_{kStepTimeoutMs};
    QString fault_;
};

// Qt's widget file dialog, as a user would work it.

inline QLineEdit* NameEdit(QFileDialog* dialog)
{
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

inline QComboBox* FilterList(QFileDialog* dialog)
{
    return dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
}

// index from 0, as the list counts.
inline void ChooseFilter(QFileDialog* dialog, int index)
{
    QComboBox* list = FilterList(dialog);
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// Puts name into the file-name field and presses Enter there. The text is
// set rather than typed: typing opens the completer's list, which would take
// the Enter key for itself.
inline void TypeAndConfirm(QFileDialog* dialog, const QString& name)
{
    QLineEdit* edit = NameEdit(dialog);
    edit->setFocus();
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Clicks the box's button; a box without it (not the question expected)
// fails the test and is closed.
inline void Answer(QMessageBox* box, QMessageBox::StandardButton button)
{
    if (QAbstractButton* choice = box->button(button)) {
        choice->click();
        return;
    }
    QTest::qFail(qPrintable(QStringLiteral("no such button in \"%1\"").arg(box->text())), __FILE__, __LINE__);
    box->reject();
}

}  // namespace tovrane::test
