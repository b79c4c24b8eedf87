// Placing a top-level window in the middle of its screen, frame included.
//
// On X11 a window's frame belongs to the window manager, which draws it
// only once the window is mapped; before that its size is unknown and only
// the client area could be centred, leaving the window a half title bar too
// high. So a window is centred when it is about to be shown and once more at
// its first exposure, when the frame is known.
//
// Error contract: nothing here throws.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace tovrane {

// Where the frame's top-left corner goes so that a window of client size
// client, framed by frame, sits in the middle of area. A window larger than
// the area keeps its top-left corner (and so its caption bar) inside it.
QPoint CentredFramePosition(const QSize& client, const QMargins& frame, const QRect& area);

// Moves window, frame included, to the centre of its screen's available
// area (the primary screen's when it has none yet), with the frame as far
// as it is known now.
void CentreOnScreen(QWidget* window);

// CentreOnScreen now, and again once when the window is first exposed,
// unless it was moved in between. For a window that is about to be shown
// for the first time; later showings are left where they are.
void CentreForFirstShowing(QWidget* window);

}  // namespace tovrane
