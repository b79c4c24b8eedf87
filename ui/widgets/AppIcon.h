// MAINICON, the program's only icon: 32 x 32, a black drawing (a list sheet
// with a note) on a transparent ground, drawn for this program and kept as
// XPM text in the source, so nothing is loaded at run time.
//
// Error contract: nothing here throws.
#pragma once

#include <QIcon>
#include <QImage>

namespace tovrane {

inline constexpr int kIconSize = 32;

QImage MainIconImage();
QIcon MainIcon();

}  // namespace tovrane
