#pragma once
/// Looking at the X display from outside a program: its top-level windows (found by
/// _NET_WM_PID), which of them is the status overlay or an open popup menu, whether
/// one is mapped, its pixels grabbed from the root window, and the input focus. One
/// xcb connection of its own per object, so it works whatever the test's Qt does.

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

struct xcb_connection_t;

struct TopWindow {
    quint32 id = 0;
    /// In root coordinates (the test display runs no window manager, so a top-level
    /// window's position is its own).
    QRect geometry;
    bool overrideRedirect = false;
    bool mapped = false;
    QString title;
    /// Names of its _NET_WM_WINDOW_TYPE atoms, e.g. "_NET_WM_WINDOW_TYPE_UTILITY".
    QStringList types;
};

class X11Windows final {
public:
    /// Connects to DISPLAY; connected() tells whether that worked.
    X11Windows();
    ~X11Windows();
    X11Windows(const X11Windows &) = delete;
    X11Windows &operator=(const X11Windows &) = delete;

    bool connected() const { return m_connection != nullptr; }
    quint32 root() const { return m_root; }
    QSize screenSize() const { return m_screenSize; }

    /// Every child of the root window whose _NET_WM_PID is `pid`, bottom to top.
    QList<TopWindow> windowsOf(qint64 pid) const;
    /// The status overlay: the override-redirect utility window of that process.
    std::optional<TopWindow> overlayOf(qint64 pid) const;
    /// A mapped popup menu of that process (its tray menu once opened): an
    /// override-redirect window that is not the overlay.
    std::optional<TopWindow> popupMenuOf(qint64 pid) const;

    /// The pixels of a rectangle of the root window (what is on the screen there);
    /// a null image when it cannot be read.
    QImage grab(const QRect &area) const;

    /// Asks a window to close, as a window manager's close button does; true when the
    /// request was delivered.
    bool askToClose(quint32 window) const;

    /// Gives the window the input focus; true once the server reports it has it.
    bool focus(quint32 window) const;
    quint32 inputFocus() const;

private:
    quint32 atom(const char *name) const;
    QString atomName(quint32 atom) const;

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    QSize m_screenSize;
};
