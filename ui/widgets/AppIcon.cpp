#include "ui/widgets/AppIcon.h"

#include <QString>

namespace tovrane {

namespace {

// 256 px is left out: the window manager gets every size as raw pixels in
// one property, and no task bar or switcher draws a window icon that large.
constexpr int kWindowSizes[] = {16, 22, 24, 32, 48, 64, 128};

QString IconPath(int size)
{
    return QStringLiteral(":/icons/%1x%1/apps/org.example.Tovrane.png").arg(size);
}

}  // namespace

QImage MainIconImage()
{
    return QImage(IconPath(kIconSize)).convertToFormat(QImage::Format_ARGB32);
}

QIcon MainIcon()
{
    QIcon icon;
    for (const int size : kWindowSizes)
        icon.addFile(IconPath(size), QSize(size, size));
    return icon;
}

}  // namespace tovrane
