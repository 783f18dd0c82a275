/*
 * SwaySession runs a private headless sway compositor in a given runtime directory for GUI tests.
 * start writes a config, launches sway with a cleaned environment, then polls the directory until
 * the Wayland socket, the IPC socket and, if asked, the X display appear and a "nop" command
 * succeeds. Every later call depends on that: clientEnvironment points child processes at the
 * session, and run starts them in it. command, tree, focused and waitForFocus use swaymsg; picture
 * captures the output with grim, and click runs the POINTER_CLICK program through stagedPath. The
 * destructor stops sway with SIGTERM, then SIGKILL.
 */
#include "swaysession.h"

#include "stagedpath.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>
#include <csignal>

namespace {

// Searches depth-first through both tiled and floating children and returns the first node marked
// focused, or an empty object if none is.
QJsonObject findFocused(const QJsonObject &node)
{
    if (node.value(QStringLiteral("focused")).toBool())
        return node;
    for (const char *list : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1String(list)).toArray()) {
            const QJsonObject found = findFocused(child.toObject());
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

} // namespace

SwaySession::SwaySession(const QString &runtimeDirectory, bool xwayland)
    : m_runtime(runtimeDirectory), m_xwayland(xwayland)
{
}

SwaySession::~SwaySession()
{
    // SIGTERM comes first so sway can shut down in order; SIGKILL is sent only if it has not
    // exited within 5 seconds.
    if (m_sway.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_sway.processId()), SIGTERM);
    if (!m_sway.waitForFinished(5000)) {
        ::kill(pid_t(m_sway.processId()), SIGKILL);
        m_sway.waitForFinished(5000);
    }
}

QString SwaySession::unavailableReason()
{
    // Returns a message naming the first missing tool, or an empty string when all five are found.
    for (const char *tool : {"sway", "swaymsg", "grim", "foot", "pulseaudio"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("needs %1: run scripts/setup").arg(QString::fromLatin1(tool));
    }
    return QString();
}

bool SwaySession::start()
{
    const QString config = m_runtime + QStringLiteral("/sway.config");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    // The fixed output size matches outputWidth and outputHeight, which click passes on, so
    // absolute coordinates map onto the whole screen.
    file.write(QStringLiteral("output HEADLESS-1 resolution %1x%2\n").arg(outputWidth).arg(outputHeight).toUtf8());
    file.write(m_xwayland ? "xwayland enable\n" : "xwayland disable\n");
    file.write("default_border none\ndefault_floating_border none\n");
    // Asks the session itself which X display its XWayland took.
    if (m_xwayland)
        file.write(QStringLiteral("exec echo \"$DISPLAY\" > %1/xdisplay\n").arg(m_runtime).toUtf8());
    file.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The caller's session variables are removed so that sway and its exec'd commands see only
    // this session.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "I3SOCK"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    // These select the headless backend and the pixman software renderer, and let sway start
    // without any input devices.
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    m_sway.setProcessEnvironment(environment);
    // Standard output and error go to one log file, whose tail is reported if sway fails to come
    // up.
    m_sway.setStandardOutputFile(m_runtime + QStringLiteral("/sway.log"));
    m_sway.setStandardErrorFile(m_runtime + QStringLiteral("/sway.log"));
    m_sway.start(QStringLiteral("sway"), {QStringLiteral("-c"), config});
    if (!m_sway.waitForStarted(10000)) {
        m_error = QStringLiteral("sway did not start");
        return false;
    }

    // Polls every 100 ms, for up to 30 seconds, while sway is still running.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && m_sway.state() == QProcess::Running) {
        const QDir runtime(m_runtime);
        const QStringList sockets = runtime.entryList({QStringLiteral("wayland-*")}, QDir::System);
        for (const QString &name : sockets) {
            // The ".lock" file sits next to the socket, so only the socket name is kept.
            if (!name.endsWith(QLatin1String(".lock")))
                m_waylandDisplay = name;
        }
        const QStringList ipc = runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        if (!ipc.isEmpty())
            m_ipcSocket = runtime.filePath(ipc.constFirst());
        if (m_xwayland) {
            QFile display(m_runtime + QStringLiteral("/xdisplay"));
            if (display.open(QIODevice::ReadOnly))
                m_xDisplay = QString::fromUtf8(display.readAll()).trimmed();
        }
        // The "nop" command succeeds only once sway answers on its IPC socket.
        if (!m_waylandDisplay.isEmpty() && !m_ipcSocket.isEmpty() && (!m_xwayland || !m_xDisplay.isEmpty())
            && command(QStringLiteral("nop")))
            return true;
        QTest::qWait(100);
    }
    QFile log(m_runtime + QStringLiteral("/sway.log"));
    log.open(QIODevice::ReadOnly);
    m_error = QStringLiteral("sway did not come up; its log: ") + QString::fromUtf8(log.readAll().right(3000));
    return false;
}

QProcessEnvironment SwaySession::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
    environment.insert(QStringLiteral("SWAYSOCK"), m_ipcSocket);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    // Without XWayland, DISPLAY is removed so clients cannot reach an X server outside the
    // session.
    if (m_xDisplay.isEmpty())
        environment.remove(QStringLiteral("DISPLAY"));
    else
        environment.insert(QStringLiteral("DISPLAY"), m_xDisplay);
    return environment;
}

QByteArray SwaySession::run(const QString &program, const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.start(program, arguments);
    // After 20 seconds the process is killed. The exit code is -1 after a timeout or an abnormal
    // exit, and only standard output is returned.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

bool SwaySession::command(const QString &text)
{
    int status = -1;
    const QByteArray answer = run(QStringLiteral("swaymsg"), {text}, &status);
    // A zero exit status alone is not enough: the reply is also checked for the exact text
    // "\"success\": false".
    return status == 0 && !answer.contains("\"success\": false");
}

QJsonObject SwaySession::tree()
{
    // "-r" asks swaymsg for raw JSON; if the output does not parse, the result is an empty object.
    return QJsonDocument::fromJson(run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"),
                                                                   QStringLiteral("get_tree")}))
        .object();
}

QJsonObject SwaySession::focused()
{
    return findFocused(tree());
}

// Matches either a Wayland app_id or an XWayland window class. The do-while checks at least once,
// even with a zero timeout.
bool SwaySession::waitForFocus(const QString &appId, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    do {
        const QJsonObject window = focused();
        if (window.value(QStringLiteral("app_id")).toString() == appId
            || window.value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")).toString()
                   == appId)
            return true;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return false;
}

QImage SwaySession::picture(const QString &path)
{
    // With no path given, the image goes to a fixed file in the runtime directory and is
    // overwritten on each call.
    const QString file = path.isEmpty() ? m_runtime + QStringLiteral("/picture.png") : path;
    int status = -1;
    run(QStringLiteral("grim"), {file}, &status);
    if (status != 0)
        return {};
    // If grim failed, an empty image is returned; otherwise the image is converted to RGB32 so
    // pixel checks see one format.
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

bool SwaySession::click(int x, int y)
{
    int status = -1;
    // The helper is given the output size along with x and y, so it can place an absolute position
    // on the output.
    run(stagedPath(QStringLiteral(POINTER_CLICK)),
        {QString::number(x), QString::number(y), QString::number(outputWidth), QString::number(outputHeight)},
        &status);
    return status == 0;
}
