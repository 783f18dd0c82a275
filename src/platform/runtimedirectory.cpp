#include "platform/runtimedirectory.h"

#include <QDir>
#include <QStandardPaths>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace RuntimeDirectory {

QString location()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime;
    // Qt checks the stand-in (owner, kind, mode) and gives nothing when it is unfit.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString fallback()
{
    // The same name Qt forms: the user's name, or the number where there is none.
    const uid_t uid = ::geteuid();
    QString name = QString::number(uid);
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        name = QString::fromLocal8Bit(found->pw_name);
    return QDir::tempPath() + QStringLiteral("/runtime-") + name;
}

QString unusableText()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QStringLiteral("The runtime folder %1 named by XDG_RUNTIME_DIR cannot be used. Set XDG_RUNTIME_DIR "
                              "to a folder of your own that only you can open, then start Tarnik again.")
            .arg(runtime);
    return QStringLiteral("XDG_RUNTIME_DIR is not set, and its stand-in %1 cannot be used: it must be a folder of "
                          "your own that only you can open. Set XDG_RUNTIME_DIR or remove %1, then start Tarnik "
                          "again.")
        .arg(fallback());
}

} // namespace RuntimeDirectory
