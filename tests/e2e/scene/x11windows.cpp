/*
 * Reads the X display through an xcb connection of its own, opened in the constructor. If
 * connecting fails or the screen is missing, the object stays unconnected, and windowsOf, grab,
 * focus and inputFocus then return empty, null, false or 0. windowsOf walks the root window's
 * children, keeps those whose _NET_WM_PID matches, and reads each one's attributes, geometry,
 * title and type names. overlayOf and popupMenuOf only filter that list. Every xcb reply is held
 * in Reply, which frees it at scope end.
 */
#include "x11windows.h"

#include "xcbmessages.h"

#include <cstdlib>
#include <xcb/xcb.h>

namespace {

// Owns one malloc'd xcb reply and frees it with std::free when it goes out of scope. Copying is
// deleted so the reply is freed exactly once, and a null reply from a failed request tests false.
template <typename T>
struct Reply {
    T *reply;
    explicit Reply(T *r) : reply(r) {}
    ~Reply() { std::free(reply); }
    Reply(const Reply &) = delete;
    Reply &operator=(const Reply &) = delete;
    T *operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

} // namespace

X11Windows::X11Windows()
{
    int screenNumber = 0;
    // A null display name makes xcb use the DISPLAY environment variable and report the screen
    // number it names.
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    // A failed connect is disconnected here before giving up, leaving m_connection null.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Advances the roots iterator to the chosen screen. Running out of screens leaves rem at 0.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return;
    }
    // m_connection is set only after every check passes, so connected() means a usable screen was
    // found.
    m_connection = connection;
    m_root = screens.data->root;
    m_screenSize = QSize(screens.data->width_in_pixels, screens.data->height_in_pixels);
}

X11Windows::~X11Windows()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

quint32 X11Windows::atom(const char *name) const
{
    return Xcb::atom(m_connection, name, false);
}

QString X11Windows::atomName(quint32 atom) const
{
    // Blocking round trip. The name in the reply is not null-terminated, so its length comes from
    // the reply.
    const Reply reply(xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr));
    if (!reply)
        return QString();
    return QString::fromLatin1(xcb_get_atom_name_name(reply.reply), xcb_get_atom_name_name_length(reply.reply));
}

QList<TopWindow> X11Windows::windowsOf(qint64 pid) const
{
    QList<TopWindow> found;
    if (!m_connection || pid <= 0)
        return found;
    // atom() passes create=false, so an atom the server has never interned comes back as 0.
    const quint32 pidAtom = atom("_NET_WM_PID");
    const quint32 typeAtom = atom("_NET_WM_WINDOW_TYPE");
    const quint32 nameAtom = atom("_NET_WM_NAME");
    const quint32 utf8Atom = atom("UTF8_STRING");
    // The root's children arrive in stacking order, bottom to top, and the result keeps that
    // order.
    const Reply tree(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return found;
    const xcb_window_t *children = xcb_query_tree_children(tree.reply);
    const int count = xcb_query_tree_children_length(tree.reply);
    for (int i = 0; i < count; ++i) {
        const xcb_window_t window = children[i];
        const Reply owner(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        // Expects exactly one 32-bit CARDINAL. Windows without the property, of another type or of
        // another length are skipped.
        if (!owner || xcb_get_property_value_length(owner.reply) != 4
            || *static_cast<const quint32 *>(xcb_get_property_value(owner.reply)) != quint32(pid))
            continue;

        TopWindow top;
        top.id = window;
        const Reply attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        if (!attributes)
            continue; // gone meanwhile
        top.overrideRedirect = attributes->override_redirect;
        // Only VIEWABLE counts as mapped.
        top.mapped = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const Reply geometry(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        if (!geometry)
            continue;
        // x and y are relative to the parent, which for these children is the root, so they are
        // root coordinates.
        top.geometry = QRect(geometry->x, geometry->y, geometry->width, geometry->height);

        // Asks for up to 1024 32-bit units of the UTF-8 title, so a longer title is cut off.
        const Reply name(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, nameAtom, utf8Atom, 0, 1024), nullptr));
        if (name && xcb_get_property_value_length(name.reply) > 0)
            top.title = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(name.reply)),
                                          xcb_get_property_value_length(name.reply));
        const Reply types(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, typeAtom, XCB_ATOM_ATOM, 0, 32), nullptr));
        if (types) {
            const auto *atoms = static_cast<const quint32 *>(xcb_get_property_value(types.reply));
            // The value length is in bytes, so dividing by 4 gives the atom count, capped at 32 by
            // the request. Each name costs one more blocking round trip.
            for (int t = 0; t < xcb_get_property_value_length(types.reply) / 4; ++t)
                top.types << atomName(atoms[t]);
        }
        found << top;
    }
    return found;
}

std::optional<TopWindow> X11Windows::overlayOf(qint64 pid) const
{
    for (const TopWindow &window : windowsOf(pid)) {
        // Returns the lowest-stacked override-redirect utility window, whether mapped or not.
        if (window.overrideRedirect && window.types.contains(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY")))
            return window;
    }
    return std::nullopt;
}

std::optional<TopWindow> X11Windows::popupMenuOf(qint64 pid) const
{
    // Qt marks a menu without a parent as an ordinary window; what sets it apart from
    // the program's other windows is that it bypasses the window manager and is not
    // the overlay (a utility window).
    for (const TopWindow &window : windowsOf(pid)) {
        // Unlike overlayOf, this requires the window to be mapped, so a hidden popup is ignored.
        // The lowest-stacked match wins.
        if (window.mapped && window.overrideRedirect
            && !window.types.contains(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY")))
            return window;
    }
    return std::nullopt;
}

QImage X11Windows::grab(const QRect &area) const
{
    if (!m_connection || area.isEmpty())
        return QImage();
    // Clipping to the screen lets a partly visible rectangle still be read, but the image is then
    // smaller than asked.
    const QRect clipped = area.intersected(QRect(QPoint(0, 0), m_screenSize));
    if (clipped.isEmpty())
        return QImage();
    const Reply image(xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(clipped.x()), int16_t(clipped.y()),
                      uint16_t(clipped.width()), uint16_t(clipped.height()), ~0u),
        nullptr));
    // The test display is 24 bits deep, stored as 32 bits a pixel.
    if (!image || image->depth != 24
        || xcb_get_image_data_length(image.reply) != clipped.width() * clipped.height() * 4)
        return QImage();
    // The QImage only wraps the reply's bytes. copy() detaches it before Reply frees the buffer on
    // return.
    const QImage view(xcb_get_image_data(image.reply), clipped.width(), clipped.height(), clipped.width() * 4,
                      QImage::Format_RGB32);
    return view.copy();
}

bool X11Windows::focus(quint32 window) const
{
    if (!m_connection)
        return false;
    // True only if the server already reports the window focused on the next query; there is no
    // retry.
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    return inputFocus() == window;
}

quint32 X11Windows::inputFocus() const
{
    if (!m_connection)
        return 0;
    const Reply reply(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return reply ? reply->focus : 0;
}

bool X11Windows::askToClose(quint32 window) const
{
    // What a window manager's close button does: a WM_DELETE_WINDOW message.
    const quint32 protocols = atom("WM_PROTOCOLS");
    const quint32 deleteWindow = atom("WM_DELETE_WINDOW");
    // atom() does not create atoms, so if either is unknown to the server the call fails without
    // sending.
    if (!protocols || !deleteWindow)
        return false;
    const xcb_client_message_event_t message =
        Xcb::clientMessage(window, protocols, {deleteWindow, XCB_CURRENT_TIME});
    const xcb_void_cookie_t sent = xcb_send_event_checked(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char *>(&message));
    // Blocks until the server has handled the send. An error, for instance a window that no longer
    // exists, makes the result false.
    xcb_generic_error_t *error = xcb_request_check(m_connection, sent);
    std::free(error);
    return error == nullptr;
}
