#include "ui/widgets/UrlOpener.h"

#include <utility>

#include <QDesktopServices>

namespace tovrane {
namespace {

void OpenWithDesktop(const QUrl& url)
{
    // The answer is deliberately dropped: with no program registered for
    // the address there is nothing useful to tell the user.
    (void)QDesktopServices::openUrl(url);
}

UrlOpener& OpenerInUse()
{
    static UrlOpener opener = OpenWithDesktop;
    return opener;
}

}  // namespace

void OpenUrl(const QUrl& url)
{
    OpenerInUse()(url);
}

UrlOpener SetUrlOpener(UrlOpener opener)
{
    if (!opener)
        opener = OpenWithDesktop;
    return std::exchange(OpenerInUse(), std::move(opener));
}

}  // namespace tovrane
