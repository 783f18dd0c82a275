#include "platform/displaysession.h"

DisplaySession DisplaySession::from(const QProcessEnvironment &environment)
{
    DisplaySession session;
    session.waylandDisplay = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    session.x11 = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    session.wayland = session.waylandDisplay
        || environment.value(QStringLiteral("XDG_SESSION_TYPE")).compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
    const QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    session.displayless = platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
    return session;
}

DisplaySession DisplaySession::current()
{
    return from(QProcessEnvironment::systemEnvironment());
}

QByteArray DisplaySession::qtPlatform() const
{
    if (displayless)
        return {}; // left as the environment asks
    if (x11)
        return QByteArrayLiteral("xcb");
    if (waylandDisplay)
        return QByteArrayLiteral("wayland");
    return {};
}

const char *DisplaySession::noDisplayMessage()
{
    return "tarnik: no display to show the tray and the overlay on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
           "start it from a desktop session, or use tarnik --hardware or tarnik --prepare-models, which need none.";
}
