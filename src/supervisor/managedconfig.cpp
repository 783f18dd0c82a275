#include "supervisor/managedconfig.h"

#include "catalogue/errors.h"
#include "store/enginelog.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>
#include <openssl/evp.h>

namespace ManagedConfig {

namespace {

// The digest of the current template, normalised ("{support}" for the support path).
// Kept as a literal so that a change to the template cannot slip through unnoticed:
// a test compares it with digest(configTemplate(...)).
constexpr const char *kCurrentDigest = "57d5284c50b14681e9a26714fbece36271521486160cc34eb433879988f66c6c";

QString sha256Hex(const QByteArray &bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), out, &length, EVP_sha256(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), static_cast<int>(length)).toHex());
}

} // namespace

QString tomlString(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            escaped += QLatin1String("\\\\");
        else if (c == QLatin1Char('"'))
            escaped += QLatin1String("\\\"");
        else if (c == QLatin1Char('\n'))
            escaped += QLatin1String("\\n");
        else if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7f)
            // Other control characters may not appear raw in a TOML string; a
            // path holding one would otherwise make the whole file unreadable.
            escaped += QStringLiteral("\\u") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        else
            escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString shellQuoted(const QString &text)
{
    QString inner = text;
    inner.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString configTemplate(const QString &support)
{
    const QString model = support + QStringLiteral("/whisper.bin");
    const QString command = QStringLiteral("exec ") + shellQuoted(support + QStringLiteral("/Scrivel"));
    const QStringList lines = {
        QStringLiteral("# Tarnik managed VoxType configuration. Edit, then quit and restart Tarnik."),
        QStringLiteral("engine = \"whisper\""),
        QStringLiteral("state_file = \"auto\""),
        QString(),
        QStringLiteral("[hotkey]"),
        QStringLiteral("# Tarnik owns the global shortcut; the built-in hotkey would need Input Monitoring."),
        QStringLiteral("enabled = false"),
        QString(),
        QStringLiteral("[osd]"),
        QStringLiteral("# Tarnik draws its own overlay."),
        QStringLiteral("enabled = false"),
        QString(),
        QStringLiteral("[audio]"),
        QStringLiteral("device = \"default\""),
        QStringLiteral("sample_rate = 16000"),
        QStringLiteral("max_duration_secs = 120"),
        QString(),
        QStringLiteral("[whisper]"),
        QStringLiteral("mode = \"local\""),
        QStringLiteral("model = ") + tomlString(model),
        QStringLiteral("language = \"en\""),
        QStringLiteral("translate = false"),
        QStringLiteral("flash_attention = true"),
        QStringLiteral("# A window sized to the clip is 2-3x faster up to 10 s, but Whisper then repeats sentences "
                       "on about 1 clip in 10."),
        QStringLiteral("context_window_optimization = false"),
        QStringLiteral("gpu_isolation = false"),
        QStringLiteral("on_demand_loading = false"),
        QStringLiteral("max_loaded_models = 1"),
        QStringLiteral("cold_model_timeout_secs = 0"),
        QString(),
        QStringLiteral("[vad]"),
        QStringLiteral("# Whisper invents a sentence (\"Thank you.\") from silence; skip recordings with no speech."),
        QStringLiteral("enabled = true"),
        QStringLiteral("backend = \"energy\""),
        QString(),
        QStringLiteral("[output]"),
        QStringLiteral("mode = \"type\""),
        QStringLiteral("fallback_to_clipboard = true"),
        QStringLiteral("auto_submit = false"),
        QString(),
        QStringLiteral("[output.notification]"),
        QStringLiteral("# Upstream defaults to a desktop notification containing the transcript. Keep dictation "
                       "private."),
        QStringLiteral("on_recording_start = false"),
        QStringLiteral("on_recording_stop = false"),
        QStringLiteral("on_transcription = false"),
        QString(),
        QStringLiteral("[output.post_process]"),
        QStringLiteral("command = ") + tomlString(command),
        QStringLiteral("timeout_ms = 60000"),
        QStringLiteral("trim = true"),
        QStringLiteral("fallback_on_empty = true"),
    };
    return lines.join(QLatin1Char('\n'));
}

QString digest(const QString &text, const QString &support)
{
    QString normalised = text;
    if (!support.isEmpty())
        normalised.replace(support, QStringLiteral("{support}"));
    return sha256Hex(normalised.toUtf8());
}

const QSet<QString> &shippedDigests()
{
    static const QSet<QString> digests{QString::fromLatin1(kCurrentDigest)};
    return digests;
}

Action action(const std::optional<QString> &existing, const QString &support, const QSet<QString> &shipped)
{
    if (!existing)
        return Action::Write;
    const QString found = digest(*existing, support);
    if (found == digest(configTemplate(support), support))
        return Action::Unchanged;
    if (shipped.contains(found))
        return Action::Write;
    return Action::Keep;
}

QString path(const QString &support)
{
    return support + QStringLiteral("/config.toml");
}

QString keptLine()
{
    return QStringLiteral("config.toml was edited, so it was kept without this version's VoxType defaults.\n");
}

Action apply(const QString &support, const std::shared_ptr<EngineLog> &log)
{
    const QString file = path(support);
    const QFileInfo info(file);
    std::optional<QString> existing;
    if (info.exists() || info.isSymLink()) {
        QFile input(file);
        if (!info.isFile() || !input.open(QIODevice::ReadOnly))
            throw SystemError(QStringLiteral("The engine configuration %1 could not be read: %2.")
                                  .arg(file, info.isFile() ? input.errorString()
                                                           : QStringLiteral("it is not a regular file")));
        const QByteArray bytes = input.readAll();
        if (input.error() != QFileDevice::NoError)
            throw SystemError(QStringLiteral("The engine configuration %1 could not be read: %2.")
                                  .arg(file, input.errorString()));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        QString text = decoder(bytes);
        if (decoder.hasError())
            throw SystemError(
                QStringLiteral("The engine configuration %1 could not be read: it is not UTF-8 text.").arg(file));
        existing = std::move(text);
    }

    const Action decision = action(existing, support);
    switch (decision) {
    case Action::Write: {
        QSaveFile output(file);
        const QByteArray bytes = configTemplate(support).toUtf8();
        if (!output.open(QIODevice::WriteOnly) || output.write(bytes) != bytes.size() || !output.commit())
            throw SystemError(QStringLiteral("The engine configuration %1 could not be written: %2.")
                                  .arg(file, output.errorString()));
        break;
    }
    case Action::Unchanged:
        break;
    case Action::Keep:
        if (log)
            log->write(keptLine());
        break;
    }
    return decision;
}

} // namespace ManagedConfig
