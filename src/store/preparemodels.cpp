#include "store/preparemodels.h"

#include "catalogue/errors.h"
#include "store/processvalues.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

void printLine(std::FILE *stream, const QString &line)
{
    const QByteArray text = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stream);
    std::fflush(stream);
}

// Creates the directory and every missing one above it, each private to the user.
// Directories that already exist are left as they are.
void makePrivateDirectory(const QString &path)
{
    QStringList missing;
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString &directory : std::as_const(missing)) {
        const QByteArray name = QFile::encodeName(directory);
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            throw SystemError(QStringLiteral("Could not create %1: %2")
                                  .arg(directory, QString::fromLocal8Bit(std::strerror(errno))));
        // The umask may have taken bits away; 0700 is meant exactly.
        ::chmod(name.constData(), 0700);
    }
    if (!QFileInfo(path).isDir())
        throw SystemError(QStringLiteral("Could not create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(ENOTDIR))));
}

// Prints a progress line only when it differs from the one printed last, so a
// stalled download prints nothing until data arrives again.
class ProgressPrinter final {
public:
    void operator()(const QString &text, std::optional<double> fraction)
    {
        QString line = text;
        if (fraction)
            line += QString::asprintf("  (%.0f%%)", *fraction * 100.0);
        if (line == m_last)
            return;
        printLine(stdout, line);
        m_last = line;
    }

private:
    QString m_last;
};

QCoro::Task<> prepare(ProcessValues &values, int &status)
{
    try {
        makePrivateDirectory(values.runtime);
        ModelStore &models = *values.models;
        models.checkDiskSpace();

        auto printer = std::make_shared<ProgressPrinter>();
        const ModelStore::Report report = [printer](const QString &text, std::optional<double> fraction) {
            (*printer)(text, fraction);
        };

        if (models.whisperReady())
            printLine(stdout, QStringLiteral("Speech model: ready"));
        else
            co_await models.fetchWhisper(report);

        if (models.cleanupReady())
            printLine(stdout, models.tier.label + QStringLiteral(" model: ready"));
        else
            co_await models.fetchCleanup(report);

        printLine(stdout, QStringLiteral("Models ready in ") + values.support);
    } catch (const std::exception &error) {
        printLine(stderr, QStringLiteral("error: ") + describe(error));
        status = 1;
    } catch (...) {
        printLine(stderr, QStringLiteral("error: An unexpected failure ended the preparation."));
        status = 1;
    }
}

} // namespace

int prepareModelsHeadless(ProcessValues &values)
{
    int status = 0;
    // The preparation runs as a coroutine on this thread's event loop; waitFor blocks
    // here until it is done. It catches everything itself, so it always finishes.
    QCoro::waitFor(prepare(values, status));
    return status;
}
