// Prints every startup notification message sent on the X server, one a
// line ("remove: ID=..."), as a launcher that shows a busy cursor sees them:
// client messages to the root window, _NET_STARTUP_INFO_BEGIN and then
// _NET_STARTUP_INFO, 20 bytes each, until a NUL ends the text. Prints
// "ready" first, once it listens; ends when the X server goes away.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

int main()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "startup-watch: cannot open the display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t begin = Atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = Atom(connection, "_NET_STARTUP_INFO");
    // The messages are sent to the root window for PropertyChange listeners.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    std::printf("ready\n");
    std::fflush(stdout);

    std::map<xcb_window_t, std::string> partial;  // by sending window
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            continue;
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message->format != 8 || (message->type != begin && message->type != more))
            continue;
        std::string& text = partial[message->window];
        if (message->type == begin)
            text.clear();
        const char* data = reinterpret_cast<const char*>(message->data.data8);
        const void* end = std::memchr(data, '\0', 20);
        text.append(data, end ? static_cast<const char*>(end) - data : 20);
        if (end) {
            std::printf("%s\n", text.c_str());
            std::fflush(stdout);
            partial.erase(message->window);
        }
    }
    xcb_disconnect(connection);
    return 0;
}
