// Edit1's field: a QLineEdit that takes a text of any length without the
// window stalling or holding many times its size.
//
// Qt's edit field shapes and lays out its whole text whenever the text is
// set, keeps the glyphs of all of it (some 36 bytes for each character), and
// draws every glyph at each paint: for a mebibyte, tenths of a second and
// some 36 MiB. For a text past kLongText characters the field therefore
// keeps the text itself and gives Qt only its start, which is all that shows
// while the cursor is at the start, until the user works in the field: the
// first focus, key, click, context menu or drop hands Qt the whole text,
// cursor at the start, so that what the user then sees and edits is all of
// it. Until then text() is the whole text and nothing is selected.
//
// A long text is also laid out without shaping the scripts that do without
// it (Latin among them), which halves Qt's cost once it has the whole text;
// the ligatures and kerning this drops go unseen in a line of that length.
//
// text() and setText() hide QLineEdit's: through a QLineEdit pointer, and
// in QLineEdit's signals, a long text not yet worked on reads as its start,
// which is also what a screen reader is offered. A change made to that start
// meanwhile (a screen reader's edit, a QLineEdit call) is kept, the rest of
// the text following it, and hands Qt the whole text as work in the field
// does.
//
// Error contract: nothing here throws (beyond std::bad_alloc).
#pragma once

#include <QLineEdit>

namespace tovrane {

class EditField : public QLineEdit {
    Q_OBJECT
public:
    // Texts longer than this are shown by their start until worked on.
    static constexpr qsizetype kLongText = qsizetype(1) << 16;
    // How much of a long text is shown: more than the widest field at any
    // scale holds (a few hundred characters).
    static constexpr qsizetype kShownStart = 4096;

    explicit EditField(QWidget* parent = nullptr);

    QString text() const;
    // The cursor goes to the end, as QLineEdit's does; for a long text it
    // goes to the start, which is all that Qt's field then holds.
    void setText(const QString& text);

    // True while a long text is kept here and only its start is in Qt's field.
    bool ShowsStartOnly() const { return !whole_.isNull(); }

    // These hand Qt the whole text first, unless they keep the cursor at
    // the start. Every other QLineEdit call acts on what Qt's field holds.
    void setCursorPosition(int position);
    void selectAll();

protected:
    // The events by which the user works in the field (the focus, a key, a
    // click, the context menu, a drop, the input method) hand Qt the whole
    // text before Qt handles them.
    bool event(QEvent* event) override;

private:
    void TakeWholeText();
    void UseLongTextFont(bool on);
    void StartChanged(const QString& start);

    QString whole_;  // null unless a long text is shown by its start
    qsizetype shown_ = 0;  // how much of whole_ Qt's field holds
    bool settingStart_ = false;
};

}  // namespace tovrane
