#include "store/engines.h"

#include "platform/enginelookup.h"
#include "platform/engineversion.h"

namespace {

QString missingSentence(const FoundEngine &engine, const QString &what, const QString &howToGet)
{
    if (engine.badVariable())
        return QStringLiteral("%1 names %2, which is not an executable file. Correct or unset it and restart Tarnik.")
            .arg(engine.variable, engine.variableValue);
    return QStringLiteral("%1 is not installed. %2, or set %3 to its path, then click Start.")
        .arg(what, howToGet, engine.variable);
}

QCoro::Task<QString> line(FoundEngine engine, QString name)
{
    if (engine.badVariable())
        co_return QStringLiteral("%1: not found (%2 names %3, which is not an executable file)")
            .arg(name, engine.variable, engine.variableValue);
    if (!engine.found())
        co_return name + QStringLiteral(": not found");
    const QString version = co_await EngineVersion::ask(engine.path);
    co_return QStringLiteral("%1: %2 (%3)").arg(name, engine.path, version);
}

} // namespace

Engines Engines::find(const QProcessEnvironment &environment, const QString &resources)
{
    Engines engines;
    engines.voxtype = EngineLookup::find(QStringLiteral("voxtype"), QStringLiteral("TARNIK_VOXTYPE"),
                                         resources + QStringLiteral("/bin/voxtype"), environment);
    engines.llamaServer = EngineLookup::find(QStringLiteral("llama-server"), QStringLiteral("TARNIK_LLAMA_SERVER"),
                                             resources + QStringLiteral("/llama/llama-server"), environment);
    return engines;
}

std::optional<QString> Engines::missingText() const
{
    QStringList sentences;
    if (!voxtype.found())
        sentences << missingSentence(voxtype, QStringLiteral("VoxType (the speech engine)"),
                                     QStringLiteral("Install voxtype"));
    if (!llamaServer.found())
        sentences << missingSentence(llamaServer, QStringLiteral("llama-server (the completion server)"),
                                     QStringLiteral("Install llama.cpp's llama-server or build it with "
                                                    "scripts/build-llama-server"));
    if (sentences.isEmpty())
        return std::nullopt;
    return sentences.join(QLatin1Char(' '));
}

QCoro::Task<QString> Engines::report() const
{
    // Copies: the engines may be looked up again while the answers are awaited.
    const FoundEngine speech = voxtype;
    const FoundEngine server = llamaServer;
    const QString first = co_await line(speech, QStringLiteral("VoxType"));
    const QString second = co_await line(server, QStringLiteral("llama-server"));
    co_return first + QLatin1Char('\n') + second;
}
