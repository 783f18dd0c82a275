#include "platform/gui/desktoppermissionqueries.h"

#include "platform/typingfacts.h"

#include <QAudioDevice>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QUrl>
#include <cstdlib>
#include <unistd.h>
#include <xcb/xcb.h>

DesktopPermissionQueries::DesktopPermissionQueries(const QString &resourceDir, QString uinputPath)
    : m_helpPage(QDir::cleanPath(resourceDir + QStringLiteral("/permissions.html"))),
      m_uinputPath(std::move(uinputPath))
{
}

bool DesktopPermissionQueries::microphoneGranted()
{
    // Qt follows the sound server's device list, so a microphone plugged in or set as
    // the default later shows up on the next call.
    return !QMediaDevices::defaultAudioInput().isNull();
}

bool DesktopPermissionQueries::accessibilityGranted()
{
    const Session current = session();
    const bool xTest = current == Session::X11 && displayHasXTest();
    // On Wayland the desktop's own typing path (wtype on wlroots, eitype on GNOME and
    // KDE) needs no /dev/uinput.
    const bool uinput = current == Session::Wayland
                        && (::access(QFile::encodeName(m_uinputPath).constData(), W_OK) == 0
                            || TypingFacts::desktopDriverInstalled(QProcessEnvironment::systemEnvironment()));
    return typingPossible(current, xTest, uinput);
}

void DesktopPermissionQueries::requestMicrophone(std::function<void(bool granted)> done)
{
    if (!done)
        return;
    QMetaObject::invokeMethod(
        &m_receiver, [this, done = std::move(done)] { done(microphoneGranted()); }, Qt::QueuedConnection);
}

void DesktopPermissionQueries::promptAccessibility()
{
    // Neither grant has a system dialog here, so the page explains both; with both
    // present there is nothing to explain.
    if (microphoneGranted() && accessibilityGranted())
        return;
    openHelpPage();
}

bool DesktopPermissionQueries::openHelpPage() const
{
    if (!QFile::exists(m_helpPage)) {
        qWarning("Tarnik: the permissions help page is missing: %s", qPrintable(m_helpPage));
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(m_helpPage));
}

DesktopPermissionQueries::Session DesktopPermissionQueries::session()
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return Session::Wayland;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return Session::X11;
    return Session::Other;
}

bool DesktopPermissionQueries::typingPossible(Session session, bool displayHasXTest, bool uinputWritable)
{
    switch (session) {
    case Session::X11:
        return displayHasXTest;
    case Session::Wayland:
        return uinputWritable;
    case Session::Other:
        return false;
    }
    return false;
}

bool DesktopPermissionQueries::displayHasXTest()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return false;
    static constexpr char name[] = "XTEST";
    const xcb_query_extension_cookie_t cookie = xcb_query_extension(connection, sizeof name - 1, name);
    xcb_query_extension_reply_t *reply = xcb_query_extension_reply(connection, cookie, nullptr);
    if (!reply)
        return false;
    const bool present = reply->present;
    std::free(reply);
    return present;
}
