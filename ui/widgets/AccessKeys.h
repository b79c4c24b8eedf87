// The buttons' keyboard behaviour in the main window:
//   - Alt with a button's underlined letter clicks that button wherever the
//     focus is, and the focus stays where it was;
//   - while any button has the focus, the letter alone does the same;
//   - Enter or Space clicks the focused button (Space is the button's own).
// Qt's own mnemonic shortcut would move the focus to the button and click it
// later with an animation, so it is replaced.
//
// Error contract: nothing here throws; the clicks run the buttons' guarded
// handlers.
#pragma once

#include <QChar>
#include <QList>
#include <QObject>

class QAbstractButton;
class QWidget;

namespace tovrane {

class AccessKeys : public QObject {
    Q_OBJECT
public:
    explicit AccessKeys(QWidget* window);

    // A button whose text carries an access key ("&Change"), or none.
    void Add(QAbstractButton* button);

    // The button whose access key is letter, or nullptr.
    QAbstractButton* ButtonFor(QChar letter) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Key {
        QChar letter;
        QAbstractButton* button;
    };
    QWidget* window_;
    QList<Key> keys_;
};

// The access letter of a caption ("A&dd" -> 'D'), or a null QChar.
QChar AccessLetter(const QString& caption);

}  // namespace tovrane
