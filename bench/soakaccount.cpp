/*
 * Provides the unprivileged account a Wayland soak runs as: it looks the account up and creates it
 * with useradd when absent, copies the built files and the uinput preload into a stage directory
 * owned by that account, then drops root for it. Staging has to come before the switch, because
 * once root is given up the stage can no longer be chowned.
 */
#include "soakaccount.h"

#include "desktopscene.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <grp.h>
#include <unistd.h>

namespace {

constexpr char kAccount[] = "tarnik-wl";

} // namespace

const passwd *waylandAccount()
{
    if (!::getpwnam(kAccount)) {
        QProcess useradd;
        useradd.start(QStringLiteral("useradd"),
                      {QStringLiteral("--system"), QStringLiteral("--user-group"), QStringLiteral("--no-create-home"),
                       QStringLiteral("--home-dir"), QStringLiteral("/nonexistent"), QStringLiteral("--shell"),
                       QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(kAccount)});
        useradd.waitForFinished(30000);
    }
    // The result of useradd is not checked; this second lookup alone decides, and the pointer is
    // getpwnam's static storage, which the next lookup overwrites.
    return ::getpwnam(kAccount);
}

bool stageFor(const passwd &user, const std::filesystem::path &stage)
{
    namespace fs = std::filesystem;
    std::error_code error;
    QStringList paths = DesktopScene::builtPaths();
    paths << QStringLiteral(UINPUT_PRELOAD);
    for (const QString &path : paths) {
        const fs::path from = path.toStdString();
        // relative_path drops the leading slash, so each absolute path is mirrored under the stage
        // instead of the join yielding the absolute path itself.
        const fs::path to = stage / from.relative_path();
        fs::create_directories(to.parent_path(), error);
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        if (error)
            return false;
    }
    if (::lchown(stage.c_str(), user.pw_uid, user.pw_gid) != 0)
        return false;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(stage, error))
        if (::lchown(entry.path().c_str(), user.pw_uid, user.pw_gid) != 0)
            return false;
    return !error;
}

bool becomeAccount(const passwd &user)
{
    // Supplementary groups and the group go first: once setuid has dropped root, the process may
    // no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0)
        return false;
    qputenv("USER", kAccount);
    qputenv("LOGNAME", kAccount);
    qputenv("HOME", "/tmp");
    if (::chdir("/tmp") != 0)
        return false;
    // The shared display and audio server belong to root; the run brings its own.
    qunsetenv("DISPLAY");
    qunsetenv("PULSE_SERVER");
    qunsetenv("XDG_RUNTIME_DIR");
    return true;
}
