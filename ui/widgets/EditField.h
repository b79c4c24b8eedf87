// Edit1's field: Qt's own single-line edit field, holding no more than an
// entry may: at most kLongestEntry bytes, counted as EditToEntry
// (EntryText.h) turns the field's text into an entry's bytes.
//
// Text that comes in whole from outside, by a paste (Ctrl+V, Shift+Insert,
// the field's menu, the middle button's selection paste) or a drop, keeps
// only its first line, up to its first CR or LF, as a single-line field
// does. It ends as well at a byte 26 or a NUL, which no playlist line can
// hold either (FileCanHold): an entry holding byte 26 would end the saved
// file there. Of that line the field takes what fits, cut after a whole
// character. Typing that would pass the bound is
// refused. Text the program sets (setText) is taken as it is, so an entry
// that holds an LF reaches the field whole.
//
// The bound also keeps a waiting field cheap: Qt lays out and paints the
// whole text at every blink of the cursor, however little of it shows.
//
// Error contract: nothing here throws (beyond std::bad_alloc).
#pragma once

#include <cstddef>

#include <QClipboard>
#include <QLineEdit>

#include "playlist/Playlist.h"

namespace tovrane {

// The start of `text` that a field may take where `room` bytes are left:
// its first line, ended as well by a byte no playlist file can hold, cut
// after the last whole character that fits. A pair of
// UTF-16 units is one character and is never split.
QString IncomingText(const QString& text, std::size_t room);

class EditField : public QLineEdit {
    Q_OBJECT
public:
    explicit EditField(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Paste(QClipboard::Mode mode);
    void EndUndoStep();
    // Bytes left for a text put in at the cursor, the selection given up
    // when it is to be replaced.
    std::size_t Room(bool replacingSelection) const;
};

}  // namespace tovrane
