/*
 * Carries out each input action by running the xdotool command and reports whether it started,
 * finished and exited with code 0. run discards xdotool's standard output, forwards its standard
 * error to this process, and waits at most 10 s to start and 10 s to finish, killing a process
 * that hangs.
 */
#include "xdotool.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

bool run(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(10000))
        return false;
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    // A crash or a nonzero exit code both count as failure.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

namespace XDoTool {

bool key(const QString &chord)
{
    // The delay keeps the chord's keys down long enough for a grab to see them together.
    return run({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), chord});
}

// keydown and keyup use the same 50 ms delay between the chord's keys as key.
bool keyDown(const QString &chord)
{
    return run({QStringLiteral("keydown"), QStringLiteral("--delay"), QStringLiteral("50"), chord});
}

bool keyUp(const QString &chord)
{
    return run({QStringLiteral("keyup"), QStringLiteral("--delay"), QStringLiteral("50"), chord});
}

bool moveTo(const QPoint &at)
{
    return run({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

bool click(const QPoint &at, int button)
{
    // The move and the click go in one xdotool call, so the click lands at `at`.
    return run({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                QStringLiteral("click"), QString::number(button)});
}

bool available()
{
    // Only searches PATH for the executable; whether it can reach the display is not checked.
    return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

} // namespace XDoTool
