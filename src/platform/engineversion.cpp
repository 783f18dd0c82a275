#include "platform/engineversion.h"

#include <QCoro/QCoroProcess>
#include <QProcess>

namespace EngineVersion {

QCoro::Task<QString> ask(QString path, std::chrono::milliseconds limit)
{
    QProcess process;
    process.setProgram(path);
    process.setArguments({QStringLiteral("--version")});
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    const bool started = co_await qCoro(process).waitForStarted(limit);
    if (!started)
        co_return QStringLiteral("--version could not be run: %1").arg(process.errorString());

    const bool finished = co_await qCoro(process).waitForFinished(limit);
    if (!finished) {
        process.terminate();
        if (!process.waitForFinished(1000)) {
            process.kill();
            process.waitForFinished(1000);
        }
        co_return QStringLiteral("no answer to --version within %1 seconds")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
    }
    if (process.exitStatus() != QProcess::NormalExit)
        co_return QStringLiteral("--version crashed");
    if (process.exitCode() != 0)
        co_return QStringLiteral("--version failed with exit status %1").arg(process.exitCode());

    const QList<QByteArray> lines = process.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            co_return text.left(200);
    }
    co_return QStringLiteral("--version printed nothing");
}

} // namespace EngineVersion
