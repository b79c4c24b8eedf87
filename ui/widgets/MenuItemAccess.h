// A menu item as an assistive tool presses it over the accessibility bus.
//
// Qt's own menu item runs the item's command inside the press, and the
// press's D-Bus call is answered only when the command returns: for a
// command that opens a modal window (the About window, a file dialog, a
// failure box) only once the user has closed it, and the tool's call runs
// out before (25 s). A push button answers at once and clicks itself a
// moment later; an item made here does the same: its press is answered and
// the item is triggered just after, from the event loop, as when it is
// chosen in its menu. A press that comes while a modal window blocks the
// item's window is dropped there, as a click on that window would be.
//
// Error contract: nothing here throws; the trigger runs the item's guarded
// handler.
#pragma once

class QAction;

namespace tovrane {

// The press of item, a command item of a menu (no submenu), is answered at
// once. For every command item, since any command can end in a failure box.
// Before the window is shown, so that no accessible interface of the item
// exists yet.
void AnswerPressAtOnce(QAction* item);

}  // namespace tovrane
