#include "isolatedaccount.h"

#include "waylandaccount.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace IsolatedAccount {

namespace {

QString skipped;
QString failed;

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

/// Runs as root in the child, which has no threads yet (a mount namespace needs that).
bool enterNamespaces(bool hideSystemd)
{
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        failed = systemError("cannot make a network and mount namespace");
        return false;
    }
    // What is mounted here stays here.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        failed = systemError("cannot make the mounts private");
        return false;
    }
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = socket >= 0 && ::ioctl(socket, SIOCGIFFLAGS, &request) == 0
                    && (request.ifr_flags |= IFF_UP, ::ioctl(socket, SIOCSIFFLAGS, &request) == 0);
    if (socket >= 0)
        ::close(socket);
    if (!up) {
        failed = systemError("cannot bring the loopback interface up");
        return false;
    }
    // Without systemd's folder the desktop does not look for a login manager it
    // cannot reach; a machine without systemd has nothing to hide.
    if (hideSystemd && std::filesystem::is_directory("/run/systemd")
        && ::mount("tmpfs", "/run/systemd", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755") != 0) {
        failed = systemError("cannot mount a tmpfs over /run/systemd");
        return false;
    }
    return true;
}

/// The processes whose parent is this one, that is the orphans of the child's run that
/// came to this process (a child subreaper).
QList<pid_t> adoptedChildren()
{
    QList<pid_t> children;
    std::error_code error;
    for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        QFile stat(QString::fromStdString(entry.path().string() + "/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the fields after the last closing parenthesis.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == ::getpid())
            children << pid_t(std::stoi(name));
    }
    return children;
}

/// Ends what the child's run left behind when it could not stop it itself (it was
/// aborted, say by the test watchdog): its orphans, which come to this process, get
/// signal 15 and, after the grace period, 9. Bounded.
void endOrphans()
{
    for (int round = 0; round < 100; ++round) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        const QList<pid_t> orphans = adoptedChildren();
        if (orphans.isEmpty())
            return;
        // Three seconds of grace, then the hard way.
        for (const pid_t orphan : orphans)
            ::kill(orphan, round < 30 ? SIGTERM : SIGKILL);
        ::usleep(100 * 1000);
    }
}

} // namespace

QString skipReason()
{
    return skipped;
}

QString failure()
{
    return failed;
}

int main(int argc, char *argv[], const Run &run)
{
    namespace fs = std::filesystem;
    if (::geteuid() != 0) {
        skipped = QStringLiteral(
            "needs root (as CTest in CI runs it) to give the desktop a network namespace of its own");
        return run.runTests(argc, argv);
    }
    const passwd *found = WaylandAccount::find();
    char stageTemplate[] = "/tmp/tarnik-desktop-stage.XXXXXX";
    if (!found || !::mkdtemp(stageTemplate)) {
        failed = QStringLiteral("the account %1 could not be made").arg(QString::fromLatin1(WaylandAccount::name));
        return run.runTests(argc, argv);
    }
    const passwd user = *found;
    const fs::path stage = stageTemplate;
    const fs::path output = run.outputDirectory.toStdString();
    int status = 1;
    std::error_code error;
    fs::create_directories(stage / output.relative_path(), error);
    // The run's temporary folders go inside the stage too, so that they go with it even
    // when the run is aborted before it could remove them.
    fs::create_directories(stage / "tmp", error);
    QString stageError;
    if (WaylandAccount::stage(user, stage, run.extraPaths, &stageError)) {
        ::setenv("TARNIK_TEST_STAGE", stage.c_str(), 1);
        ::setenv("TMPDIR", (stage / "tmp").c_str(), 1);
        // Whatever the run leaves behind comes to this process, which ends it.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            if (enterNamespaces(run.hideSystemd) && !WaylandAccount::become(user))
                failed = QStringLiteral("cannot continue as %1").arg(QString::fromLatin1(WaylandAccount::name));
            ::_exit(run.runTests(argc, argv));
        }
        int waitStatus = 0;
        if (child > 0 && ::waitpid(child, &waitStatus, 0) == child)
            status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 1;
        endOrphans();
        fs::create_directories(output, error);
        for (const fs::directory_entry &entry : fs::directory_iterator(stage / output.relative_path(), error))
            fs::copy_file(entry.path(), output / entry.path().filename(), fs::copy_options::overwrite_existing, error);
    } else {
        std::fprintf(stderr, "%s: %s\n", run.testName, qPrintable(stageError));
    }
    std::error_code ignored;
    fs::remove_all(stage, ignored);
    return status;
}

} // namespace IsolatedAccount
