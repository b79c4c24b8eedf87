#include "ui/widgets/CaptionBar.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

namespace tovrane {

namespace {

// The Motif window manager hints, as window managers read them.
constexpr std::uint32_t kHasFunctions = 1u << 0;
constexpr std::uint32_t kHasDecorations = 1u << 1;
constexpr std::uint32_t kMayMove = 1u << 2;
constexpr std::uint32_t kBorder = 1u << 1;
constexpr std::uint32_t kTitle = 1u << 3;

struct MotifHints {
    std::uint32_t flags;
    std::uint32_t functions;
    std::uint32_t decorations;
    std::int32_t inputMode;
    std::uint32_t status;
};

}  // namespace

void AskForCaptionBarOnly(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (window == nullptr || x11 == nullptr || !window->isWindow() || window->internalWinId() == 0)
        return;
    xcb_connection_t* connection = x11->connection();
    if (connection == nullptr)
        return;
    constexpr char kName[] = "_MOTIF_WM_HINTS";
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, std::strlen(kName), kName);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    if (!atom)
        return;
    const MotifHints hints{kHasFunctions | kHasDecorations, kMayMove, kBorder | kTitle, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->internalWinId()), atom->atom,
                        atom->atom, 32, sizeof hints / 4, &hints);
    xcb_flush(connection);
}

}  // namespace tovrane
