#include "ui/widgets/AppIcon.h"

#include <QPixmap>

namespace tovrane {

namespace {

const char* const kMainIcon[] = {
"32 32 2 1",
"  c None",
". c #000000",
"                                ",
"   ....................         ",
"   .                  ..        ",
"   .                  . .       ",
"   .                  .  .      ",
"   .                  .   .     ",
"   .  .............   .    .    ",
"   .                  .......   ",
"   .                        .   ",
"   .                        .   ",
"   .  ...................   .   ",
"   .                        .   ",
"   .                        .   ",
"   .                        .   ",
"   .  ...................   .   ",
"   .                 ...    .   ",
"   .                  ...   .   ",
"   .                  . .   .   ",
"   .  .......         . .   .   ",
"   .                  .  .  .   ",
"   .                  .     .   ",
"   .                  .     .   ",
"   .  .......         .     .   ",
"   .               .  .     .   ",
"   .             ......     .   ",
"   .            .......     .   ",
"   .  .......    .....      .   ",
"   .               .        .   ",
"   .                        .   ",
"   .                        .   ",
"   ..........................   ",
"                                "
};

}  // namespace

QImage MainIconImage()
{
    return QImage(kMainIcon).convertToFormat(QImage::Format_ARGB32);
}

QIcon MainIcon()
{
    return QIcon(QPixmap::fromImage(MainIconImage()));
}

}  // namespace tovrane
