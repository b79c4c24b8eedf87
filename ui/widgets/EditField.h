// Edit1's field: Qt's own single-line edit field, holding no more than an
// entry may: at most kLongestEntry bytes, counted as EditToEntry
// (EntryText.h) turns the field's text into an entry's bytes.
//
// Text that comes in whole from outside, by a paste (Ctrl+V, Shift+Insert,
// the field's menu, the middle button's selection paste) or a drop, keeps
// only its first line, up to its first CR or LF, as a single-line field
// does; no playlist line can hold a CR. Of that line the field takes what
// fits, cut after a whole character. Typing that would pass the bound is
// refused. Text the program sets (setText) is taken as it is, so an entry
// that holds an LF reaches the field whole.
//
// What a long text costs while the field waits: each blink of the cursor
// (two a second) updates only the cursor's rectangle, but Qt's paint does
// its whole work whatever the area (checked against Qt 6.4.2). It measures
// the bounding box of the whole text, shaping every character afresh, only
// to centre the line (10 ms for 64 KiB), and hands every glyph of its
// cached layout to the painter, which clips them one by one (4 ms). A
// focused field holding 64 KiB so takes 2.5 to 3 % of a core; a short text
// 0.1 %.
//
// Error contract: nothing here throws (beyond std::bad_alloc).
#pragma once

#include <cstddef>

#include <QClipboard>
#include <QLineEdit>

#include "playlist/Playlist.h"

namespace tovrane {

// The start of `text` that a field may take where `room` bytes are left:
// its first line, cut after the last whole character that fits. A pair of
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
