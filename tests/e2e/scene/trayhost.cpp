/*
 * Acts as a system-tray manager on the test display over its own xcb connection. start takes the
 * tray selection, creates a strip window and announces it, then a socket notifier and a 50 ms
 * timer both drain events through readEvents. readEvents docks icons that ask with the tray opcode
 * and forgets icons that are destroyed or moved out of the strip. iconGeometry reads an icon's
 * position back from the server.
 */
#include "trayhost.h"

#include "xcbmessages.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

constexpr quint32 kRequestDock = 0;         // SYSTEM_TRAY_REQUEST_DOCK
constexpr quint32 kEmbeddedNotify = 0;      // XEMBED_EMBEDDED_NOTIFY
// Icons are 24 px square and placed every 28 px, leaving a 4 px gap between them.
constexpr int kIconSize = 24;
constexpr int kIconPitch = 28;

} // namespace

TrayHost::TrayHost(QObject *parent) : QObject(parent) {}

TrayHost::~TrayHost()
{
    delete m_notifier;
    if (m_connection) {
        // Destroying the window gives up the selection; docked icons go back to the root.
        if (m_window)
            xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
        xcb_disconnect(m_connection);
    }
}

quint32 TrayHost::atom(const char *name) const
{
    return Xcb::atom(m_connection, name, true);
}

bool TrayHost::start()
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns a connection object even when it fails, so the error check is what
    // detects an unreachable display.
    if (!m_connection || xcb_connection_has_error(m_connection)) {
        m_error = QStringLiteral("The tray cannot reach the X display named by DISPLAY.");
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // Advances to the screen that DISPLAY selected, e.g. ":1.1" gives the second root.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t *screen = screens.data;
    m_root = screen->root;

    const QByteArray selectionName = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber);
    const quint32 selection = atom(selectionName.constData());
    const quint32 manager = atom("MANAGER");
    m_opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
    m_xembed = atom("_XEMBED");
    const quint32 orientation = atom("_NET_SYSTEM_TRAY_ORIENTATION");

    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
    // Any current owner means another tray manager is running, and this host does not take over
    // from it.
    const bool taken = owner && owner->owner != XCB_NONE;
    std::free(owner);
    if (taken) {
        m_error = QStringLiteral("Another system tray already runs on this display.");
        return false;
    }

    // A strip along the top right of the screen, light so icons show.
    m_frame = QRect(screen->width_in_pixels - 8 * kIconPitch - 8, 0, 8 * kIconPitch + 8, kIconPitch + 4);
    m_window = xcb_generate_id(m_connection);
    // Values follow the mask's bit order, back pixel first and then the event mask; substructure
    // events report icons destroyed or reparented away.
    const quint32 values[] = {screen->white_pixel,
                              XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY
                                  | XCB_EVENT_MASK_PROPERTY_CHANGE};
    // The frame holds eight slots: 8 × 28 + 8 = 232 px wide and 28 + 4 = 32 px tall, flush with
    // the right edge of the screen.
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, int16_t(m_frame.x()),
                      int16_t(m_frame.y()), uint16_t(m_frame.width()), uint16_t(m_frame.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    const quint32 horizontal = 0;
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, orientation, XCB_ATOM_CARDINAL, 32, 1,
                        &horizontal);
    xcb_map_window(m_connection, m_window);

    // Ownership is read back because setting it does not report whether it took effect.
    xcb_set_selection_owner(m_connection, m_window, selection, XCB_CURRENT_TIME);
    owner = xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
    const bool ours = owner && owner->owner == m_window;
    std::free(owner);
    if (!ours) {
        m_error = QStringLiteral("The tray could not take the system-tray selection.");
        return false;
    }

    // Clients that started before the tray learn of it from this message.
    const xcb_client_message_event_t announce =
        Xcb::clientMessage(m_root, manager, {XCB_CURRENT_TIME, selection, m_window});
    xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&announce));
    xcb_flush(m_connection);

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TrayHost::readEvents);
    // Replies read by a request can leave events queued without the socket becoming readable.
    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, &TrayHost::readEvents);
    m_poll->start(50);
    return true;
}

void TrayHost::readEvents()
{
    if (!m_connection)
        return;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        // The top bit marks events delivered by SendEvent, which is how dock requests arrive, so
        // it is masked off before the type is compared.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            // Only 32-bit messages with the dock opcode are handled; their third word is the icon
            // window to embed.
            if (message->type == m_opcode && message->format == 32 && message->data.data32[1] == kRequestDock)
                dock(message->data.data32[2]);
        } else if (type == XCB_DESTROY_NOTIFY) {
            m_icons.removeAll(reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window);
        } else if (type == XCB_REPARENT_NOTIFY) {
            const auto *reparent = reinterpret_cast<xcb_reparent_notify_event_t *>(event);
            // An icon reparented away from the strip, for instance back to the root when its owner
            // leaves, is no longer docked.
            if (reparent->parent != m_window)
                m_icons.removeAll(reparent->window);
        }
        std::free(event);
    }
}

void TrayHost::dock(quint32 icon)
{
    // A repeated request for an icon that is already docked is ignored.
    if (m_icons.contains(icon))
        return;
    // The slot is the number of icons docked so far, so the third icon (slot 2) goes to x = 4 + 2
    // × 28 = 60, y = 4.
    const int slot = int(m_icons.size());
    const int x = 4 + slot * kIconPitch;
    const int y = 4;
    xcb_reparent_window(m_connection, icon, m_window, int16_t(x), int16_t(y));
    const quint32 size[] = {kIconSize, kIconSize};
    xcb_configure_window(m_connection, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);

    // The last word is the XEmbed protocol version.
    const xcb_client_message_event_t notify =
        Xcb::clientMessage(icon, m_xembed, {XCB_CURRENT_TIME, kEmbeddedNotify, 0, m_window, 0});
    // The embedded-notify message goes directly to the icon window with no event mask.
    xcb_send_event(m_connection, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
    xcb_map_window(m_connection, icon);
    xcb_flush(m_connection);
    m_icons << icon;
    emit docked(icon);
}

QRect TrayHost::iconGeometry(quint32 icon) const
{
    if (!m_connection)
        return QRect();
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, icon), nullptr);
    // Translating the icon's origin (0, 0) to the root gives its screen position.
    xcb_translate_coordinates_reply_t *origin = xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, icon, m_root, 0, 0), nullptr);
    QRect rect;
    // If either reply is missing, for example because the icon window is gone, an empty rectangle
    // is returned.
    if (geometry && origin)
        rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(origin);
    return rect;
}
