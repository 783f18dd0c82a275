#pragma once
/// A system tray for the test display, as panels implement it (the freedesktop
/// system-tray protocol over XEmbed): owns the _NET_SYSTEM_TRAY_S<n> selection,
/// announces itself with a MANAGER message on the root window, and docks every icon
/// that asks with SYSTEM_TRAY_REQUEST_DOCK by reparenting it into its own window and
/// mapping it there. A program's tray icon then appears and can be clicked for real.
/// Events are read on the Qt event loop, so the test must keep it running.

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

struct xcb_connection_t;
class QSocketNotifier;
class QTimer;

class TrayHost final : public QObject {
    Q_OBJECT
public:
    explicit TrayHost(QObject *parent = nullptr);
    ~TrayHost() override;

    /// Creates the tray window at the top right of the screen and takes the
    /// selection; false with the reason in error() when another tray holds it or
    /// the display cannot be reached.
    bool start();
    QString error() const { return m_error; }

    quint32 window() const { return m_window; }
    /// The icon windows docked so far and not yet destroyed, in docking order.
    QList<quint32> icons() const { return m_icons; }
    /// An icon's rectangle in root coordinates.
    QRect iconGeometry(quint32 icon) const;

signals:
    void docked(quint32 icon);

private:
    void readEvents();
    void dock(quint32 icon);
    quint32 atom(const char *name) const;

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    quint32 m_window = 0;
    quint32 m_opcode = 0;
    quint32 m_xembed = 0;
    QRect m_frame;
    QList<quint32> m_icons;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_poll = nullptr;
    QString m_error;
};
