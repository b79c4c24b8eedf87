// MAINICON, the program's only icon: a playlist sheet with notes on a blue
// tile, the installed theme icon's own PNGs compiled into the program, so
// the window carries every size a task bar or switcher may want and nothing
// is looked up at run time.
//
// Error contract: nothing here throws.
#pragma once

#include <QIcon>
#include <QImage>

namespace tovrane {

// The size the About window shows the icon at.
inline constexpr int kIconSize = 32;

// The icon at kIconSize, in ARGB32.
QImage MainIconImage();
// The icon at every size the window offers the window system.
QIcon MainIcon();

}  // namespace tovrane
