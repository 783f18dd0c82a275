// A long run of the built tarnik with both engine doubles on the test desktop: many
// dictations in a row, by the shortcut, by "tarnik --toggle" and by the tray menu, in
// toggle and in hold mode, with faults injected between them on a fixed pseudo-random
// schedule (soakfaults.h). Each dictation ends typed once, cancelled, or reported in
// words; anything else is lost. Every 50 dictations the tarnik process is sampled
// (soakprocesses.h). Ends with one block of figures against their goals
// (soakreport.cpp).
//
//   bench_soak [--count N] [--seed S] [--no-memory-goal] [--wayland]
//
// Needs an X display with the test desktop (scripts/lib/desktop-session) and the
// completion server's fixed port free. With --wayland it runs tarnik on a headless
// sway without XWayland instead (so the layer-shell overlay is in the loop), driven by
// "tarnik --toggle" and "tarnik --cancel" as a desktop key would, and also counts the
// shared-memory buffers tarnik holds; sway refuses root, so started as root it runs as
// the account tarnik-wl on a copy of the built files, as the sway tests do
// (waylandaccount.h). Exit status 0 when every judged figure meets its goal, 1
// otherwise, 2 for a wrong command line or a tarnik that never got ready, 77 when
// this machine cannot run it (no display, a tool missing).

#include "soakcommon.h"
#include "soakrun.h"
#include "waylandaccount.h"

#include <QCoreApplication>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int soak(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = 1000;
    quint32 seed = 22;
    bool judgeMemory = true;
    bool wayland = false;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--count") && i + 1 < arguments.size())
            count = arguments[++i].toInt();
        else if (arguments[i] == QLatin1String("--seed") && i + 1 < arguments.size())
            seed = arguments[++i].toUInt();
        else if (arguments[i] == QLatin1String("--no-memory-goal"))
            judgeMemory = false;
        else if (arguments[i] == QLatin1String("--wayland"))
            wayland = true;
        else {
            say(QStringLiteral("usage: bench_soak [--count N] [--seed S] [--no-memory-goal] [--wayland]"));
            return 2;
        }
    }
    if (count < 2) {
        say(QStringLiteral("soak: --count must be at least 2"));
        return 2;
    }
    if (wayland && ::geteuid() == 0) {
        say(QStringLiteral("soak: still root: the account tarnik-wl could not be used"));
        return 2;
    }
    const QString unavailable = wayland ? SwaySession::unavailableReason() : DesktopScene::unavailableReason();
    if (!unavailable.isEmpty()) {
        say(QStringLiteral("soak: cannot run here: ") + unavailable);
        return 77;
    }
    say(QStringLiteral("soak: %1 dictations, seed %2, %3").arg(count).arg(seed)
            .arg(wayland ? QStringLiteral("headless sway without XWayland") : QStringLiteral("X11")));
    Soak run(count, seed, wayland);
    return run.run(judgeMemory);
}

/// Started as root with --wayland: stages the built files and runs as the account.
int soakAsAccount(int argc, char **argv)
{
    namespace fs = std::filesystem;
    const passwd *found = WaylandAccount::find();
    char stageTemplate[] = "/tmp/tarnik-soak-stage.XXXXXX";
    if (!found || !::mkdtemp(stageTemplate))
        return soak(argc, argv);  // says it is still root
    const passwd user = *found;
    const fs::path stage = stageTemplate;
    int status = 2;
    QString stageError;
    if (WaylandAccount::stage(user, stage, {QStringLiteral(UINPUT_PRELOAD)}, &stageError)) {
        ::setenv("TARNIK_TEST_STAGE", stage.c_str(), 1);
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            // Still root when that fails: the run then says so.
            WaylandAccount::become(user);
            ::_exit(soak(argc, argv));
        }
        int waitStatus = 0;
        if (child > 0 && ::waitpid(child, &waitStatus, 0) == child)
            status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 1;
    } else {
        say(QStringLiteral("soak: ") + stageError);
    }
    std::error_code ignored;
    fs::remove_all(stage, ignored);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    bool wayland = false;
    for (int i = 1; i < argc; ++i)
        wayland = wayland || std::strcmp(argv[i], "--wayland") == 0;
    return wayland && ::geteuid() == 0 ? soakAsAccount(argc, argv) : soak(argc, argv);
}
