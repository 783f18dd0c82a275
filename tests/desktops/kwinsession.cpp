/*
 * Starts a real KWin for one test and gives the test ways to drive it and look at it. start()
 * copies kwin_wayland into the session folder, writes a small script that KWin runs once XWayland
 * is up, and starts the session bus. It then launches the compositor on a virtual output and
 * waits, within shared deadlines, for the X display, the Wayland socket and two bus names; it
 * starts the portal only when asked. holdKeys and pressKeys run a fake-keys helper as a session
 * client. picture asks ScreenShot2 over its own bus connection and reads the pixels through a
 * pipe.
 */
#include "kwinsession.h"

#include "stagedpath.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

KwinSession::KwinSession(const QProcessEnvironment &user, bool portal)
    : DesktopSession(user, QStringLiteral("KDE")), m_portal(portal)
{
}

QString KwinSession::unavailableReason(bool portal)
{
    // Each tool is looked up on PATH, and the first missing one becomes the reason, so only one
    // missing tool is named per call.
    for (const char *tool : {"kwin_wayland", "Xwayland", "dbus-daemon", "pulseaudio"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("needs %1: run scripts/setup").arg(QString::fromLatin1(tool));
    }
    // Only when the portal is wanted: the system service files for both the KDE backend and the
    // portal frontend must name a program.
    if (portal && (serviceExecutable(QStringLiteral("org.freedesktop.impl.portal.desktop.kde")).isEmpty()
                   || serviceExecutable(QStringLiteral("org.freedesktop.portal.Desktop")).isEmpty()))
        return QStringLiteral("needs xdg-desktop-portal and xdg-desktop-portal-kde: run scripts/setup");
    return QString();
}

bool KwinSession::start()
{
    // The installed binary carries a file capability that an unprivileged account in
    // a container may not be allowed to take up, so it would not start at all; a copy
    // has none and KWin runs without it.
    const QString kwin = m_folder + QStringLiteral("/kwin_wayland");
    // Any earlier copy is removed first because QFile::copy will not overwrite an existing file.
    QFile::remove(kwin);
    if (!QFile::copy(QStandardPaths::findExecutable(QStringLiteral("kwin_wayland")), kwin)
        || !QFile::setPermissions(kwin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return fail(QStringLiteral("cannot copy kwin_wayland into %1").arg(m_folder));

    // KWin starts this once XWayland is up, with the session's DISPLAY and XAUTHORITY.
    const QString displayFile = m_folder + QStringLiteral("/xdisplay");
    // The script writes a ".new" file and then renames it, so the loop below finds either no file
    // or one with both lines complete.
    const QString reporter = m_folder + QStringLiteral("/report-display");
    QFile script(reporter);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("cannot write %1").arg(reporter));
    // First line XAUTHORITY, second DISPLAY, matching lines.value(0) and lines.value(1) below.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n%s\\n' \"$XAUTHORITY\" \"$DISPLAY\" > '%1.new'\n"
                                "mv '%1.new' '%1'\n")
                     .arg(displayFile)
                     .toUtf8());
    script.close();
    // It must be executable because it is passed to KWin after --xwayland.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // kglobalaccel is KWin's own here, and the portal is there only when the test
    // starts it.
    if (!startBus())
        return false;

    const QString socket = QStringLiteral("kwin-test");
    QProcessEnvironment environment = sessionEnvironment();
    // The environment is a copy, so these variables reach only the compositor and not the clients
    // started later with sessionEnvironment().
    environment.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    const QString log = m_folder + QStringLiteral("/kwin.log");
    QProcess *compositor = m_processes.start(
        kwin,
        {QStringLiteral("--virtual"), QStringLiteral("--width"), QString::number(outputWidth),
         QStringLiteral("--height"), QString::number(outputHeight), QStringLiteral("--socket"), socket,
         QStringLiteral("--no-lockscreen"), QStringLiteral("--no-kactivities"), QStringLiteral("--xwayland"), reporter},
        environment, log);
    if (!compositor)
        return fail(QStringLiteral("kwin_wayland did not start"));

    // One 30-second budget covers both the display wait and the Wayland socket wait, which gets
    // whatever time remains; each bus-name wait then has its own 10 s.
    const QDeadlineTimer deadline(30000);
    // The loop also ends if KWin exits, so a crash does not use up the whole 30 s.
    while (m_xDisplay.isEmpty() && !deadline.hasExpired() && compositor->state() == QProcess::Running) {
        QFile display(displayFile);
        if (display.open(QIODevice::ReadOnly)) {
            const QStringList lines = QString::fromUtf8(display.readAll()).split(QLatin1Char('\n'));
            m_xAuthority = lines.value(0);
            m_xDisplay = lines.value(1);
        }
        if (m_xDisplay.isEmpty())
            QTest::qWait(50);
    }
    if (m_xDisplay.isEmpty() || !waitForWaylandSocket(socket, int(deadline.remainingTime()))
        || !waitForBusName(m_busAddress, QStringLiteral("org.kde.kglobalaccel"), 10000)
        || !waitForBusName(m_busAddress, QStringLiteral("org.kde.KWin.ScreenShot2"), 10000))
        return fail(QStringLiteral("KWin did not come up; its log: ") + logTail(log));
    // Without a portal the start succeeds here; otherwise the result is startKdePortal's.
    return !m_portal || startKdePortal();
}

QProcess *KwinSession::holdKeys(const QList<int> &codes, int holdMs)
{
    // The helper gets the hold time first and then the codes in order, e.g. codes {29, 56, 45}
    // held 60 ms give "60 29 56 45".
    QStringList arguments{QString::number(holdMs)};
    for (const int code : codes)
        arguments << QString::number(code);
    return startClient(stagedPath(QStringLiteral(FAKE_KEYS)), arguments, clientEnvironment(),
                       QStringLiteral("fakekeys.log"));
}

bool KwinSession::pressKeys(const QList<int> &codes, int holdMs)
{
    QProcess *keys = holdKeys(codes, holdMs);
    // The wait allows the hold time plus 10 s; a helper that has not finished by then counts as a
    // failure.
    if (!keys || !keys->waitForFinished(holdMs + 10000))
        return false;
    // Only a normal exit with code 0 counts as the keys having been taken.
    return keys->exitStatus() == QProcess::NormalExit && keys->exitCode() == 0;
}

QImage KwinSession::picture(const QString &path)
{
    int pipe[2];
    // O_CLOEXEC keeps both pipe ends out of the child processes this test starts.
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return {};
    // A uniquely named connection to the session's private bus, which is dropped again at the end
    // of each capture.
    const QString connectionName = QUuid::createUuid().toString();
    QImage image;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, connectionName);
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
            QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureActiveScreen"));
        // The write end travels in the message as a Unix file descriptor for KWin to write the
        // pixels into.
        call << QVariantMap{{QStringLiteral("native-resolution"), true}}
             << QVariant::fromValue(QDBusUnixFileDescriptor(pipe[1]));
        // Asynchronous, with a 15 s timeout, so the loop below can drain the pipe while the reply
        // is still pending; the local write end is closed right after.
        QDBusPendingReply<QVariantMap> reply = bus.asyncCall(call, 15000);
        ::close(pipe[1]);

        // KWin writes the pixels from a thread of its own while the reply tells their
        // size, so both are awaited together; the message keeps a copy of the write
        // end open, so the end of the pixels is told by their size, not by EOF.
        QByteArray pixels;
        qsizetype expected = -1;
        QVariantMap results;
        const QDeadlineTimer deadline(20000);
        // The loop ends on the 20 s deadline, once the expected byte count has been read, on end
        // of file, or on an error reply.
        while (!deadline.hasExpired() && (expected < 0 || pixels.size() < expected)) {
            pollfd readable{pipe[0], POLLIN, 0};
            // Polling for 20 ms at a time lets the event loop run between reads.
            if (::poll(&readable, 1, 20) > 0) {
                char buffer[65536];
                const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
                if (got > 0)
                    pixels.append(buffer, got);
                else if (got == 0)
                    break;
            }
            // Processing events is what lets the pending reply arrive on this thread.
            QCoreApplication::processEvents();
            if (expected < 0 && reply.isFinished()) {
                if (reply.isError())
                    break;
                results = reply.value();
                // The size comes from the reply, e.g. stride 5120 and height 800 give 4,096,000
                // bytes to read.
                expected = qsizetype(results.value(QStringLiteral("stride")).toUInt())
                           * results.value(QStringLiteral("height")).toUInt();
            }
        }
        // Short or missing data leaves the image null.
        if (expected > 0 && pixels.size() >= expected) {
            image = QImage(reinterpret_cast<const uchar *>(pixels.constData()),
                           results.value(QStringLiteral("width")).toInt(),
                           results.value(QStringLiteral("height")).toInt(),
                           results.value(QStringLiteral("stride")).toInt(),
                           QImage::Format(results.value(QStringLiteral("format")).toUInt()))
                        .convertToFormat(QImage::Format_RGB32);
        }
    }
    ::close(pipe[0]);
    // This runs only after the inner scope has destroyed the connection object.
    QDBusConnection::disconnectFromBus(connectionName);
    if (!image.isNull() && !path.isEmpty())
        image.save(path);
    return image;
}
