/*
 * Provides the unprivileged account for the sway runs, which refuse root. find looks the account
 * up and creates it with useradd when missing, stage copies built files into a folder and hands
 * the whole tree to the account, and become turns a child process into that account. The order is
 * find, then stage while still root, since lchown needs privilege, then become in the child, after
 * which the process can no longer change owners.
 */
#include "waylandaccount.h"

#include "desktopscene.h"

#include <QProcess>
#include <grp.h>
#include <unistd.h>

namespace WaylandAccount {

// The useradd result is not checked; the second lookup decides, returning null if the account
// still does not exist.
const passwd *find()
{
    if (!::getpwnam(name)) {
        QProcess useradd;
        useradd.start(QStringLiteral("useradd"),
                      {QStringLiteral("--system"), QStringLiteral("--user-group"), QStringLiteral("--no-create-home"),
                       QStringLiteral("--home-dir"), QStringLiteral("/nonexistent"), QStringLiteral("--shell"),
                       QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(name)});
        useradd.waitForFinished(30000);
    }
    return ::getpwnam(name);
}

bool stage(const passwd &user, const std::filesystem::path &stage, const QStringList &extraPaths, QString *error)
{
    namespace fs = std::filesystem;
    std::error_code failure;
    const QStringList paths = DesktopScene::builtPaths() + extraPaths;
    for (const QString &path : paths) {
        const fs::path from = path.toStdString();
        // relative_path drops the leading root, so /build/bin lands at stage/build/bin and the
        // tree mirrors the absolute paths.
        const fs::path to = stage / from.relative_path();
        fs::create_directories(to.parent_path(), failure);
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, failure);
        if (failure) {
            *error = QStringLiteral("cannot stage %1: %2").arg(path, QString::fromStdString(failure.message()));
            return false;
        }
    }
    const auto giveAway = [&](const fs::path &path) {
        // lchown acts on a symbolic link itself rather than on its target.
        if (::lchown(path.c_str(), user.pw_uid, user.pw_gid) == 0)
            return true;
        *error = QStringLiteral("cannot give %1 to %2").arg(QString::fromStdString(path.string()), QString::fromLatin1(name));
        return false;
    };
    if (!giveAway(stage))
        return false;
    // The stage root is given away first, then every entry beneath it; an iterator error lands in
    // failure, ends the loop and becomes the returned reason.
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(stage, failure))
        if (!giveAway(entry.path()))
            return false;
    if (failure)
        *error = QStringLiteral("cannot read the stage: ") + QString::fromStdString(failure.message());
    return !failure;
}

bool become(const passwd &user)
{
    // Supplementary groups and the group must be dropped before the user id, because after setuid
    // the process may no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0)
        return false;
    qputenv("USER", name);
    qputenv("LOGNAME", name);
    qputenv("HOME", "/tmp");
    // The compositor and what it starts inherit the working folder, which may be in the
    // unreachable build.
    if (::chdir("/tmp") != 0)
        return false;
    // The shared display and audio server belong to root; the run brings its own.
    qunsetenv("DISPLAY");
    qunsetenv("PULSE_SERVER");
    qunsetenv("XDG_RUNTIME_DIR");
    return true;
}

} // namespace WaylandAccount
