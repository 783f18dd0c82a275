#include "xtesttyping.h"

#include <QList>
#include <QMap>
#include <utility>
#include <chrono>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Between characters, so receivers that read slowly still get every key in order.
constexpr auto kKeyDelay = std::chrono::milliseconds(4);
// Before a borrowed keycode goes back: a receiver reloads its keyboard map when it
// reads the change, which must happen while the borrowed keysyms are still there.
constexpr auto kRestoreDelay = std::chrono::milliseconds(300);

int g_xErrors = 0;

int countError(Display *, XErrorEvent *)
{
    ++g_xErrors;
    return 0;
}

KeySym keysymFor(char32_t c)
{
    if (c == U'\n')
        return XK_Return;
    if (c == U'\t')
        return XK_Tab;
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff))
        return static_cast<KeySym>(c);  // Latin-1 keysyms equal their code points
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c > 0x10ffff)
        return NoSymbol;  // other control characters are not typed
    return static_cast<KeySym>(0x01000000 | c);
}

struct Stroke {
    KeyCode code = 0;
    bool shift = false;
};

class Keyboard {
public:
    explicit Keyboard(Display *display) : m_display(display)
    {
        XDisplayKeycodes(display, &m_min, &m_max);
        m_map = XGetKeyboardMapping(display, static_cast<KeyCode>(m_min), m_max - m_min + 1, &m_width);
        for (int code = m_min; m_map && code <= m_max; ++code) {
            bool empty = true;
            for (int column = 0; column < m_width; ++column)
                empty = empty && at(code, column) == NoSymbol;
            if (empty)
                m_spare.append(static_cast<KeyCode>(code));
        }
        m_shift = XKeysymToKeycode(display, XK_Shift_L);
    }
    ~Keyboard()
    {
        restore();
        if (m_map)
            XFree(m_map);
    }

    KeyCode shift() const { return m_shift; }

    /// The key and shift state that give the keysym, borrowing a spare keycode when
    /// the map has none; a zero code when nothing is left to borrow.
    Stroke find(KeySym keysym)
    {
        if (const auto borrowed = m_borrowed.constFind(keysym); borrowed != m_borrowed.constEnd())
            return {borrowed.value(), false};
        for (int code = m_min; m_map && code <= m_max; ++code) {
            KeySym lower = at(code, 0);
            KeySym upper = m_width > 1 ? at(code, 1) : NoSymbol;
            if (upper == NoSymbol)
                XConvertCase(lower, &lower, &upper);
            if (lower == keysym)
                return {static_cast<KeyCode>(code), false};
            if (upper == keysym && m_shift)
                return {static_cast<KeyCode>(code), true};
        }
        if (m_spare.isEmpty())
            return {};
        const KeyCode code = m_spare.takeFirst();
        KeySym both[2] = {keysym, keysym};
        XChangeKeyboardMapping(m_display, code, 2, both, 1);
        XSync(m_display, False);
        m_borrowed.insert(keysym, code);
        return {code, false};
    }

    /// Gives every borrowed keycode its empty entry back.
    void restore()
    {
        if (m_borrowed.isEmpty())
            return;
        std::this_thread::sleep_for(kRestoreDelay);
        for (const KeyCode code : std::as_const(m_borrowed)) {
            QList<KeySym> original(m_width);
            for (int column = 0; column < m_width; ++column)
                original[column] = at(code, column);
            XChangeKeyboardMapping(m_display, code, m_width, original.data(), 1);
            m_spare.append(code);
        }
        m_borrowed.clear();
        XSync(m_display, False);
    }

    bool exhausted() const { return m_spare.isEmpty(); }

private:
    KeySym at(int code, int column) const { return m_map[(code - m_min) * m_width + column]; }

    Display *m_display;
    int m_min = 0;
    int m_max = 0;
    int m_width = 0;
    KeySym *m_map = nullptr;
    KeyCode m_shift = 0;
    QList<KeyCode> m_spare;
    QMap<KeySym, KeyCode> m_borrowed;
};

} // namespace

int XTestTyping::type(const QString &text, QString &error)
{
    const QByteArray name = qgetenv("DISPLAY");
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        error = QStringLiteral("cannot open the X display \"%1\"; the text was not typed").arg(QString::fromLocal8Bit(name));
        return -1;
    }
    int event = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &errorBase, &major, &minor)) {
        XCloseDisplay(display);
        error = QStringLiteral("the X display \"%1\" has no XTEST extension; the text was not typed")
                    .arg(QString::fromLocal8Bit(name));
        return -1;
    }
    // A refused request must not end the daemon, as Xlib's default handler would.
    g_xErrors = 0;
    XErrorHandler previous = XSetErrorHandler(countError);

    int typed = 0;
    {
        Keyboard keyboard(display);
        for (const char32_t c : text.toUcs4()) {
            const KeySym keysym = keysymFor(c);
            if (keysym == NoSymbol)
                continue;
            if (keyboard.exhausted())
                keyboard.restore();  // every spare keycode is lent out: return them and go on
            const Stroke stroke = keyboard.find(keysym);
            if (!stroke.code)
                continue;
            if (stroke.shift)
                XTestFakeKeyEvent(display, keyboard.shift(), True, CurrentTime);
            XTestFakeKeyEvent(display, stroke.code, True, CurrentTime);
            XTestFakeKeyEvent(display, stroke.code, False, CurrentTime);
            if (stroke.shift)
                XTestFakeKeyEvent(display, keyboard.shift(), False, CurrentTime);
            XSync(display, False);
            ++typed;
            std::this_thread::sleep_for(kKeyDelay);
        }
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    if (g_xErrors)
        error = QStringLiteral("the X server refused %1 request(s) while typing").arg(g_xErrors);
    return typed;
}
