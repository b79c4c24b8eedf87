// What a window asks the window manager to draw around it.
//
// Error contract: nothing here throws; where the request cannot be made
// (no X11, no connection) the window keeps what the platform gives it.
#pragma once

class QWidget;

namespace tovrane {

// Asks for a caption bar and a border only: no window menu, no minimize,
// maximize or close button, and no resizing. Qt has no flags for this: for
// a title bar without buttons it writes only the allowed functions to the
// Motif hints and leaves the decorations out, so window managers that judge
// by decorations (openbox among them) draw every button. Call it whenever
// window gets a new native window (QEvent::WinIdChange): the request
// belongs to that X window and is read when it is mapped.
void AskForCaptionBarOnly(QWidget* window);

}  // namespace tovrane
