#include "ui/widgets/CaptionBar.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

namespace tovrane {

namespace {

// The Motif window manager hints (_MOTIF_WM_HINTS), as window managers
// read them: which of the two fields are given, then the functions the
// manager may offer and the decorations it may draw.
constexpr std::uint32_t kFunctionsGiven = 1u << 0;
constexpr std::uint32_t kDecorationsGiven = 1u << 1;
constexpr std::uint32_t kFunctionMove = 1u << 2;
constexpr std::uint32_t kDecorationBorder = 1u << 1;
constexpr std::uint32_t kDecorationTitle = 1u << 3;

// Five 32-bit items on the wire.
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
    const MotifHints hints{kFunctionsGiven | kDecorationsGiven, kFunctionMove, kDecorationBorder | kDecorationTitle, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->internalWinId()), atom->atom,
                        atom->atom, 32, sizeof hints / sizeof(std::uint32_t), &hints);
    xcb_flush(connection);
}

}  // namespace tovrane
