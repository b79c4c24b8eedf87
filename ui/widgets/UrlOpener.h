// Hands an address (web page, "mailto:") to the desktop, which starts the
// user's program for it. The opener in use is replaceable so that tests can
// see what was asked without starting a browser or a mail program.
//
// Error contract: OpenUrl reports nothing and returns at once; whether the
// desktop could open the address is not looked at. An opener set by
// SetUrlOpener may throw; that reaches the caller.
#pragma once

#include <functional>

#include <QUrl>

namespace tovrane {

using UrlOpener = std::function<void(const QUrl&)>;

// Asks the opener in use to open url.
void OpenUrl(const QUrl& url);

// Puts opener in place of the one in use and returns the previous one.
// An empty opener brings back the desktop's (QDesktopServices::openUrl).
UrlOpener SetUrlOpener(UrlOpener opener);

}  // namespace tovrane
