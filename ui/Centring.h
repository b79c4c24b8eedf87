// Placing a top-level window in the middle of its screen, frame included.
//
// Error contract: nothing here throws.
#pragma once

class QWidget;

namespace tovrane {

// Moves window, frame included, to the centre of its screen's available
// area (the primary screen's when it has none yet).
void CentreOnScreen(QWidget* window);

}  // namespace tovrane
