/*
 * Checks that the test audio server and both tools are present, turns a sentence into a WAV file
 * with espeak-ng, and plays that file with paplay into the sink named by TARNIK_TEST_PULSE_SINK.
 */
#include "speech.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace Speech {

QString unavailableReason()
{
    // Both variables are required: paplay reaches the server through PULSE_SERVER, and the sink
    // name becomes its --device.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || qEnvironmentVariableIsEmpty("TARNIK_TEST_PULSE_SINK"))
        return QStringLiteral("needs the test audio server: run under scripts/test (PULSE_SERVER and "
                              "TARNIK_TEST_PULSE_SINK are not set)");
    for (const char *program : {"espeak-ng", "paplay"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return QStringLiteral("needs %1: run scripts/setup").arg(QString::fromLatin1(program));
    }
    return QString();
}

bool synthesize(const QString &text, const QString &wavPath, QString *error)
{
    QProcess process;
    // Merging the channels lets readAll below return espeak-ng's messages from both outputs as one
    // text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // "--" keeps a sentence that starts with a dash from being read as an option.
    process.start(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wavPath, QStringLiteral("--"), text});
    // Allows 10 s to start and 30 s to finish; on a timeout the process is killed and reaped
    // before returning.
    if (!process.waitForStarted(10000) || !process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        if (error)
            *error = QStringLiteral("espeak-ng did not finish");
        return false;
    }
    // An empty WAV file counts as a failure even when the exit code is 0.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || QFileInfo(wavPath).size() == 0) {
        if (error)
            *error = QStringLiteral("espeak-ng failed: ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

std::unique_ptr<QProcess> play(const QString &wavPath, QString *error)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QStringLiteral("paplay"),
                   {QStringLiteral("--device=") + qEnvironmentVariable("TARNIK_TEST_PULSE_SINK"), wavPath});
    // Only the start is awaited; the returned process is still playing and now belongs to the
    // caller.
    if (!process->waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("paplay did not start: ") + process->errorString();
        return nullptr;
    }
    return process;
}

} // namespace Speech
