#pragma once
/// What the desktop tests share: the built tarnik (a DesktopScene) placed in a real
/// session as a user's login would start it, the speech double's commands, the probe
/// window's events, and the overlay found in a picture of the output.

#include "desktopscene.h"
#include "desktopsession.h"
#include "stagedpath.h"

#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QPair>

namespace DesktopTest {

inline constexpr int launchMs = 90000;
inline constexpr int overlayBottomMargin = 65;
inline constexpr int overlayWidth = 360;
inline const QString ready = QStringLiteral("Ready · Control-Alt-X to dictate");

/// The scene's tarnik in the session: its displays, bus and desktop name, the
/// platform left to tarnik, typing allowed through the (preloaded) device, the test's
/// own audio server, what the shell and the overlay log.
inline void placeInSession(DesktopScene &scene, const DesktopSession &session, const QString &pulseAddress)
{
    const QProcessEnvironment environment = session.clientEnvironment();
    for (const char *name : {"WAYLAND_DISPLAY", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP",
                             "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR"})
        scene.setEnvironment(QString::fromLatin1(name), environment.value(QString::fromLatin1(name)));
    if (!session.xAuthority().isEmpty())
        scene.setEnvironment(QStringLiteral("XAUTHORITY"), session.xAuthority());
    scene.unsetEnvironment(QStringLiteral("QT_QPA_PLATFORM"));
    scene.unsetEnvironment(QStringLiteral("VOXTYPE_DOUBLE_XTEST"));
    scene.setEnvironment(QStringLiteral("PULSE_SERVER"), pulseAddress);
    scene.setEnvironment(QStringLiteral("LD_PRELOAD"), stagedPath(QStringLiteral(UINPUT_PRELOAD)));
    scene.setEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                         QStringLiteral("tarnik.shell.info=true;tarnik.overlay.info=true"));
}

/// Whether a line of `output` starts with `start`.
inline bool hasLineStarting(const QByteArray &output, const QString &start)
{
    for (const QByteArray &line : output.split('\n')) {
        if (QString::fromUtf8(line).startsWith(start))
            return true;
    }
    return false;
}

/// The recording commands the speech double received after the first `skip` events,
/// as "command@state before it".
inline QStringList recordingCommands(const DesktopScene &scene, qsizetype skip = 0)
{
    static const QStringList commands{QStringLiteral("toggle"), QStringLiteral("start"), QStringLiteral("stop"),
                                      QStringLiteral("cancel")};
    QStringList seen;
    for (const QJsonObject &event : scene.voxtypeEvents().mid(skip)) {
        const QString name = event.value(QLatin1String("event")).toString();
        if (commands.contains(name))
            seen << name + QLatin1Char('@') + event.value(QLatin1String("state")).toString();
    }
    return seen;
}

/// The lines the probe window wrote.
inline QStringList windowEvents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

/// The probe window's last line ("active" while it has the focus), or empty.
inline QString lastWindowEvent(const QString &path)
{
    const QStringList lines = windowEvents(path);
    return lines.isEmpty() ? QString() : lines.constLast();
}

inline bool dark(QRgb pixel)
{
    return qRed(pixel) < 110 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
}

/// The overlay in a picture of the output over a light window: the dark run in the
/// row a little above its bottom margin, as (left, right), or (-1, -1).
inline QPair<int, int> overlayRow(const QImage &picture)
{
    if (picture.isNull())
        return {-1, -1};
    // Above the rounded corners.
    const int y = picture.height() - (overlayBottomMargin + 24);
    int left = -1, right = -1;
    for (int x = 0; x < picture.width(); ++x) {
        if (dark(picture.pixel(x, y))) {
            if (left < 0)
                left = x;
            right = x;
        }
    }
    return {left, right};
}

/// The lowest dark row in a column near the overlay's left edge: its bottom edge.
inline int overlayBottom(const QImage &picture)
{
    const int x = picture.width() / 2 - (overlayWidth / 2 - 30);
    for (int y = picture.height() - 1; y >= 0; --y) {
        if (dark(picture.pixel(x, y)))
            return y;
    }
    return -1;
}

/// Why the overlay in `picture` is not at the bottom centre of a 1280x800 output (360
/// wide, its bottom edge 65 above the output's), or empty.
inline QString overlayPlacementProblem(const QImage &picture)
{
    const QPair<int, int> row = overlayRow(picture);
    if (row.first < 0)
        return QStringLiteral("no overlay at the bottom of the output");
    const int left = DesktopSession::outputWidth / 2 - overlayWidth / 2;
    if (qAbs(row.first - left) > 2 || qAbs(row.second - (left + overlayWidth - 1)) > 2)
        return QStringLiteral("the overlay spans %1..%2, not %3..%4")
            .arg(row.first)
            .arg(row.second)
            .arg(left)
            .arg(left + overlayWidth - 1);
    const int bottom = overlayBottom(picture);
    if (qAbs(bottom - (DesktopSession::outputHeight - overlayBottomMargin - 1)) > 2)
        return QStringLiteral("the overlay ends at row %1").arg(bottom);
    return QString();
}

} // namespace DesktopTest
