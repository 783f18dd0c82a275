/*
 * Names each injected fault for the report, and takes the test desktop's virtual microphone away
 * and back by driving pactl. Removing finds the remap module whose source_name matches
 * TARNIK_TEST_PULSE_SOURCE and unloads it; restoring loads a new remap of the
 * TARNIK_TEST_PULSE_SINK monitor under that name and makes it the default source.
 */
#include "soakfaults.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

QString faultName(Fault fault)
{
    switch (fault) {
    case Fault::KillSpeechIdle: return QStringLiteral("speech engine killed (9) while idle");
    case Fault::KillSpeechRecording: return QStringLiteral("speech engine killed (9) while recording");
    case Fault::KillSpeechTranscribing: return QStringLiteral("speech engine killed (9) while transcribing");
    case Fault::KillServerIdle: return QStringLiteral("completion server killed (9) while idle");
    case Fault::KillServerAnswering: return QStringLiteral("completion server killed (9) while answering");
    case Fault::CancelEscape: return QStringLiteral("cancel by Escape");
    case Fault::CancelCommand: return QStringLiteral("cancel by tarnik --cancel");
    case Fault::MemoryPressure: return QStringLiteral("memory pressure to warning, critical and back");
    case Fault::MicrophoneRemoved: return QStringLiteral("microphone removed and restored during a recording");
    case Fault::SlowAnswer: return QStringLiteral("cleanup answer slower than Scrivel's limit");
    case Fault::MenuDictation: return QStringLiteral("dictation started and finished from the tray menu");
    case Fault::ClearRecent: return QStringLiteral("\"Clear Recent\" from the tray menu");
    case Fault::ShortcutChanged: return QStringLiteral("shortcut changed in the setup window");
    }
    // Reached only for a value outside the enum's named members, which gets an empty name.
    return QString();
}

namespace {

// Runs pactl with a 10 s limit; a hang is killed and, like a crash, gives -1; otherwise the exit
// code is returned and standard output is handed back when asked for.
int pactl(const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

bool SoakMicrophone::remove()
{
    const QString source = qEnvironmentVariable("TARNIK_TEST_PULSE_SOURCE");
    QByteArray modules;
    // An unset source name or a failed listing leaves the microphone untouched and reports false.
    if (source.isEmpty() || pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &modules) != 0)
        return false;
    for (const QByteArray &line : modules.split('\n'))
        if (line.contains("module-remap-source") && line.contains("source_name=" + source.toUtf8()))
            return pactl({QStringLiteral("unload-module"), QString::fromUtf8(line.split('\t').value(0))}) == 0;
    return false;
}

bool SoakMicrophone::restore()
{
    const QString source = qEnvironmentVariable("TARNIK_TEST_PULSE_SOURCE");
    const QString sink = qEnvironmentVariable("TARNIK_TEST_PULSE_SINK");
    // As scripts/lib/desktop-session makes it.
    return pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                  QStringLiteral("master=%1.monitor").arg(sink), QStringLiteral("source_name=%1").arg(source),
                  QStringLiteral("source_properties=device.description=TarnikMicrophone")}) == 0 &&
           pactl({QStringLiteral("set-default-source"), source}) == 0;
}
