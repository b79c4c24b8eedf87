#include "ui/widgets/AppIcon.h"

#include <QString>

namespace tovrane {

namespace {

// 256 px is left out: the window manager gets every size as raw pixels in
// one property, and no task bar or switcher draws a window icon that large.
// Largest first: the X11 platform asks for the pictures in this order, and
// Qt 6.8 at a scale above 1, once asked for the smallest, hands that one out
// for every larger size asked after it (at twice the scale the window
// manager got seven pictures of 32 px). Asked largest first, both Qt 6.4
// and 6.8 hand out each size.
constexpr int kWindowSizes[] = {128, 64, 48, 32, 24, 22, 16};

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
    // One icon for the application and its windows, so that each picture is
    // decoded once, not once for each (two PNG decodes of every size were a
    // tenth of the start-up). Never destroyed: a pixmap must not be freed
    // after the application object, which ends before static objects do.
    static const QIcon* const icon = [] {
        auto* sizes = new QIcon;
        for (const int size : kWindowSizes)
            sizes->addFile(IconPath(size), QSize(size, size));
        return sizes;
    }();
    return *icon;
}

}  // namespace tovrane
