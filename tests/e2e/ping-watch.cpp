// Pings a window as a window manager does to see whether its program still
// answers (_NET_WM_PING, the message behind a desktop's "Force Quit"
// offer), every 100 ms for SECONDS, and waits up to LIMIT ms for each
// answer, which comes back to the root window.
//
//   ping-watch WINDOW SECONDS LIMIT_MS
//
// Prints how many pings were answered and the slowest answer; exits 1 when
// one went unanswered within LIMIT_MS.
#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

struct Pinger {
    xcb_connection_t* connection;
    xcb_window_t root;
    xcb_window_t window;
    xcb_atom_t protocols;
    xcb_atom_t ping;

    void Send(uint32_t stamp) const
    {
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = ping;
        message.data.data32[1] = stamp;
        message.data.data32[2] = window;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(connection);
    }

    bool IsAnswer(const xcb_generic_event_t* event, uint32_t stamp) const
    {
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        return message->type == protocols && message->format == 32 && message->data.data32[0] == ping
            && message->data.data32[1] == stamp && message->data.data32[2] == window;
    }

    // True when the answer to `stamp` came before `deadline`.
    bool AwaitAnswer(uint32_t stamp, Clock::time_point deadline) const
    {
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
                if (IsAnswer(event, stamp))
                    return true;
            }
            if (xcb_connection_has_error(connection))
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd fd = {xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left));
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: ping-watch WINDOW SECONDS LIMIT_MS\n");
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "ping-watch: cannot open the display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The answers go to the root window, for the window manager (which
    // redirects its substructure) and for whoever listens to its structure
    // (Qt's choice) or its substructure (the standard's).
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const Pinger pinger{connection, root, static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0)),
                        Atom(connection, "WM_PROTOCOLS"), Atom(connection, "_NET_WM_PING")};
    const auto duration = std::chrono::milliseconds(static_cast<long>(std::atof(argv[2]) * 1000));
    const auto limit = std::chrono::milliseconds(std::atol(argv[3]));

    const auto end = Clock::now() + duration;
    long slowest = 0;
    uint32_t stamp = 0;
    while (Clock::now() < end) {
        ++stamp;
        const auto sent = Clock::now();
        pinger.Send(stamp);
        if (!pinger.AwaitAnswer(stamp, sent + limit)) {
            std::printf("ping %u: no answer within %ld ms\n", stamp, static_cast<long>(limit.count()));
            return 1;
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
        slowest = took > slowest ? took : slowest;
        const auto next = sent + std::chrono::milliseconds(100);
        while (Clock::now() < next)
            pinger.AwaitAnswer(0, next);  // nothing comes with stamp 0: a pause that drains the queue
    }
    std::printf("%u pings answered, the slowest in %ld ms\n", stamp, slowest);
    return 0;
}
