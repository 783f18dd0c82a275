#include "platform/gui/x11hotkeyregistrar.h"

#include "shortcut/keycodes.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

constexpr quint32 numLockKeysym = 0xff7f;
constexpr quint32 escapeKeysym = 0xff1b;
// Key repeat sends its release and the next press together; a real release has no
// press following it within this time.
constexpr int kRepeatWindowMs = 40;
constexpr quint16 allModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL
    | XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

struct KeySymbols {
    explicit KeySymbols(xcb_connection_t *connection) : symbols(xcb_key_symbols_alloc(connection)) {}
    ~KeySymbols()
    {
        if (symbols)
            xcb_key_symbols_free(symbols);
    }
    KeySymbols(const KeySymbols &) = delete;
    KeySymbols &operator=(const KeySymbols &) = delete;

    // Every key of the current keyboard mapping that produces `keysym`.
    QList<quint8> keycodes(quint32 keysym) const
    {
        QList<quint8> result;
        if (!symbols)
            return result;
        xcb_keycode_t *found = xcb_key_symbols_get_keycode(symbols, keysym);
        if (!found)
            return result;
        for (xcb_keycode_t *code = found; *code != XCB_NO_SYMBOL; ++code) {
            if (!result.contains(*code))
                result.append(*code);
        }
        free(found);
        return result;
    }

    xcb_key_symbols_t *symbols;
};

QList<xcb_window_t> rootWindows(xcb_connection_t *connection)
{
    QList<xcb_window_t> roots;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it))
        roots.append(it.data->root);
    return roots;
}

} // namespace

std::unique_ptr<X11HotkeyRegistrar> X11HotkeyRegistrar::create()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    return std::make_unique<X11HotkeyRegistrar>(x11->connection());
}

X11HotkeyRegistrar::X11HotkeyRegistrar(xcb_connection_t *connection) : m_connection(connection)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_releaseWait = new QTimer(QCoreApplication::instance());
    m_releaseWait->setSingleShot(true);
    m_releaseWait->setInterval(kRepeatWindowMs);
    QObject::connect(m_releaseWait, &QTimer::timeout, m_releaseWait, [this] {
        m_held = false;
        fireRelease();
    });
}

X11HotkeyRegistrar::~X11HotkeyRegistrar()
{
    // Once the application is gone so is its connection, and the server has released
    // every grab of it.
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        ungrabAll();
        ungrab(m_cancelGrabs);
        delete m_releaseWait;
    }
}

quint16 X11HotkeyRegistrar::xModifiers(quint64 modifiers)
{
    quint16 mask = 0;
    if (modifiers & Shortcut::Control)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Shortcut::Alt)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Shortcut::Shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Shortcut::Super)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

bool X11HotkeyRegistrar::registerShortcut(const Shortcut &shortcut)
{
    ungrabAll();

    const std::optional<quint32> keysym = KeyCodes::keysym(shortcut.keyCode);
    if (!keysym)
        return false;
    const QList<quint8> keycodes = KeySymbols(m_connection).keycodes(*keysym);
    if (keycodes.isEmpty())
        return false;

    const quint16 modifiers = xModifiers(shortcut.modifiers);
    if (!grabKeys(keycodes, modifiers, m_grabs)) {
        // Ungrabbing releases only this client's grabs, never the other client's.
        ungrabAll();
        return false;
    }
    m_keycodes = keycodes;
    m_modifiers = modifiers;
    m_lockMasks = quint16(XCB_MOD_MASK_LOCK | numLockMask());
    m_held = false;
    m_releaseWait->stop();
    // A change in the middle of a dictation: the cancel key is taken again, with the
    // new modifiers.
    if (cancelKeyActive()) {
        setCancelKeyActive(false);
        setCancelKeyActive(true);
    }
    return true;
}

bool X11HotkeyRegistrar::grabKeys(const QList<quint8> &keycodes, quint16 modifiers, QList<Grab> &grabs)
{
    const quint16 numLock = numLockMask();
    const std::array<quint16, 4> lockVariants{0, XCB_MOD_MASK_LOCK, numLock,
                                              quint16(XCB_MOD_MASK_LOCK | numLock)};

    // Checked requests: a combination another client holds answers BadAccess. All are
    // sent first and checked afterwards, so the whole registration costs one round trip.
    QList<QPair<Grab, xcb_void_cookie_t>> requests;
    for (xcb_window_t root : rootWindows(m_connection)) {
        for (quint8 keycode : keycodes) {
            for (quint16 lock : lockVariants) {
                const Grab grab{root, keycode, quint16(modifiers | lock)};
                if (std::any_of(requests.cbegin(), requests.cend(), [&](const auto &request) {
                        return request.first.root == grab.root && request.first.keycode == grab.keycode
                            && request.first.modifiers == grab.modifiers;
                    }))
                    continue; // NumLock may share a mask with CapsLock on odd mappings
                requests.append({grab, xcb_grab_key_checked(m_connection, 0, root, grab.modifiers, keycode,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
            }
        }
    }
    bool accepted = true;
    for (const auto &[grab, cookie] : requests) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            accepted = false;
            free(error);
        } else {
            grabs.append(grab);
        }
    }
    return accepted;
}

void X11HotkeyRegistrar::ungrab(QList<Grab> &grabs)
{
    for (const Grab &grab : std::as_const(grabs))
        xcb_ungrab_key(m_connection, grab.keycode, grab.root, grab.modifiers);
    if (!grabs.isEmpty())
        xcb_flush(m_connection);
    grabs.clear();
}

void X11HotkeyRegistrar::setCancelKeyActive(bool active)
{
    HotkeyRegistrar::setCancelKeyActive(active);
    if (!active) {
        ungrab(m_cancelGrabs);
        m_cancelKeycodes.clear();
        return;
    }
    if (!m_cancelGrabs.isEmpty())
        return;
    // Escape alone, in every lock state. Another client holding it costs only the
    // cancel key; whatever was granted still works.
    m_cancelKeycodes = KeySymbols(m_connection).keycodes(escapeKeysym);
    m_lockMasks = quint16(XCB_MOD_MASK_LOCK | numLockMask());
    grabKeys(m_cancelKeycodes, 0, m_cancelGrabs);
    // Also with the shortcut's modifiers, for Escape pressed while still holding them.
    if (m_modifiers != 0)
        grabKeys(m_cancelKeycodes, m_modifiers, m_cancelGrabs);
}

void X11HotkeyRegistrar::ungrabAll()
{
    ungrab(m_grabs);
    m_keycodes.clear();
    m_modifiers = 0;
    m_held = false;
    if (m_releaseWait)
        m_releaseWait->stop();
}

quint16 X11HotkeyRegistrar::numLockMask() const
{
    const QList<quint8> numLockKeys = KeySymbols(m_connection).keycodes(numLockKeysym);
    quint16 mask = 0;
    xcb_get_modifier_mapping_reply_t *reply =
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
    if (reply) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                if (code != 0 && numLockKeys.contains(code)) {
                    mask = quint16(1 << modifier);
                    break;
                }
            }
        }
        free(reply);
    }
    // Mod2 is where every common keyboard mapping puts NumLock.
    return mask ? mask : quint16(XCB_MOD_MASK_2);
}

bool X11HotkeyRegistrar::isHotkey(quint8 keycode, quint16 state) const
{
    return m_keycodes.contains(keycode) && (state & allModifiers & ~m_lockMasks) == m_modifiers;
}

bool X11HotkeyRegistrar::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<xcb_generic_event_t *>(message);
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_KEY_RELEASE) {
        const auto *release = reinterpret_cast<const xcb_key_release_event_t *>(event);
        if (m_keycodes.contains(release->detail) && m_held) {
            m_releaseTime = release->time;
            m_releaseWait->start();
        }
        return false;
    }
    if (type != XCB_KEY_PRESS)
        return false;
    const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
    const quint16 modifiers = press->state & allModifiers & ~m_lockMasks;
    if (!m_cancelGrabs.isEmpty() && m_cancelKeycodes.contains(press->detail)
        && (modifiers == 0 || modifiers == m_modifiers)) {
        fireCancel();
        return true;
    }
    if (m_keycodes.isEmpty() || !isHotkey(press->detail, press->state))
        return false;
    // A repeat arrives either as a press without release (detectable auto-repeat) or
    // as a release and a press with the same time stamp, close together.
    const bool repeatAfterRelease = m_releaseWait->isActive() && press->time == m_releaseTime;
    const bool repeat = (m_held && !m_releaseWait->isActive()) || repeatAfterRelease;
    if (m_releaseWait->isActive() && !repeatAfterRelease) {
        // A new press right after a real release: the release counts first.
        m_releaseWait->stop();
        fireRelease();
    }
    m_releaseWait->stop();
    m_held = true;
    if (!repeat)
        firePress();
    return true;
}
