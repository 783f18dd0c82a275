#pragma once
/// Small xcb pieces the scene's X clients share: atoms by name, and the 32-bit
/// client messages of the tray, XEmbed and window-manager protocols.

#include <QtGlobal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <xcb/xcb.h>

namespace Xcb {

/// The atom called `name`; made when `create` is set, else 0 when the server has none.
inline quint32 atom(xcb_connection_t *connection, const char *name, bool create)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, create ? 0 : 1, uint16_t(std::strlen(name)), name), nullptr);
    const quint32 value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
}

/// A client message of `type` about `window` in 32-bit format, with up to five data words.
inline xcb_client_message_event_t clientMessage(quint32 window, quint32 type, std::initializer_list<quint32> data)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    int i = 0;
    for (const quint32 word : data) {
        if (i < 5)
            message.data.data32[i++] = word;
    }
    return message;
}

} // namespace Xcb
