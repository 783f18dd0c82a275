#include "platform/typingdrivers.h"

#include "platform/enginelookup.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

namespace TypingDrivers {

const QStringList &keyboardDrivers()
{
    static const QStringList drivers{QStringLiteral("wtype"), QStringLiteral("eitype"), QStringLiteral("dotool"),
                                     QStringLiteral("ydotool")};
    return drivers;
}

QString find(const QString &name, const QProcessEnvironment &environment)
{
    const QStringList entries = environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'));
    for (const QString &entry : entries) {
        // A relative entry would make the answer depend on the working directory.
        if (!QDir::isAbsolutePath(entry))
            continue;
        const QString candidate = QDir(entry).filePath(name);
        if (EngineLookup::executableFile(candidate))
            return QDir::cleanPath(candidate);
    }
    return {};
}

QSet<QString> installed(const QProcessEnvironment &environment)
{
    QSet<QString> found;
    for (const QString &driver : keyboardDrivers()) {
        if (!find(driver, environment).isEmpty())
            found.insert(driver);
    }
    return found;
}

bool processRunning(const QString &name, const QString &procDirectory)
{
    const QStringList entries = QDir(procDirectory).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile comm(procDirectory + QLatin1Char('/') + entry + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            return true;
    }
    return false;
}

bool writable(const QString &device)
{
    return ::access(QFile::encodeName(device).constData(), W_OK) == 0;
}

} // namespace TypingDrivers
