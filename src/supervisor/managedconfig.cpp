#include "supervisor/managedconfig.h"

#include "catalogue/errors.h"
#include "store/enginelog.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>
#include <openssl/evp.h>

namespace ManagedConfig {

namespace {

// The digest of the current template without vocabulary, normalised ("{support}"
// for the support path). Kept as a literal so that a change to the template cannot
// slip through unnoticed: a test compares it with digest(configTemplate(...)).
constexpr const char *kCurrentDigest = "875220e73d227725e7e2b6e0df4076843b6c4c726eda589eac2b4e529915f349";
// Templates earlier versions wrote, so an unedited one is brought up to date:
// with fallback_on_empty = true.
constexpr const char *kEarlierDigests[] = {
    "57d5284c50b14681e9a26714fbece36271521486160cc34eb433879988f66c6c",
};

// The vocabulary block's first line. The count and digest cover the lines after it,
// so an edit inside the block (or a line added to it) no longer matches.
const QString kMarker = QStringLiteral("# Your vocabulary, from vocabulary.txt: Tarnik writes the next %1 lines "
                                       "(sha256 %2); change the words in that file.");

QString sha256Hex(const QByteArray &bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), out, &length, EVP_sha256(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), static_cast<int>(length)).toHex());
}

QString sha256Hex(const QString &text)
{
    return sha256Hex(text.toUtf8());
}

// The typing block's first line, in the same form. The block takes the place of the
// template's `mode = "type"` line at the top of [output], since it may set the mode.
const QString kTypingMarker = QStringLiteral("# Typing, chosen for this desktop and keyboard: Tarnik writes the next "
                                             "%1 lines (sha256 %2) and rewrites them when either changes.");
const QString kTemplateMode = QStringLiteral("mode = \"type\"");

QRegularExpression markerPattern(const QString &marker)
{
    const qsizetype count = marker.indexOf(QStringLiteral("%1"));
    const qsizetype sha = marker.indexOf(QStringLiteral("%2"));
    const QString pattern = QRegularExpression::escape(marker.left(count)) + QStringLiteral("([1-9][0-9]{0,5})")
                            + QRegularExpression::escape(marker.mid(count + 2, sha - count - 2))
                            + QStringLiteral("([0-9a-f]{64})") + QRegularExpression::escape(marker.mid(sha + 2));
    return QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'));
}

QStringList markedBlock(const QString &marker, const QStringList &body)
{
    if (body.isEmpty())
        return {};
    return QStringList{marker.arg(body.size()).arg(sha256Hex(body.join(QLatin1Char('\n'))))} + body;
}

/// Finds the one block under this marker whose lines still match its digest: its
/// first line's index and its length, or -1 when there is none (or two).
qsizetype findOwnBlock(const QStringList &lines, const QRegularExpression &marker, qsizetype &length)
{
    qsizetype at = -1;
    QRegularExpressionMatch found;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = marker.match(lines[i]);
        if (!match.hasMatch())
            continue;
        if (at >= 0)
            return -1;  // two blocks: not one Tarnik wrote
        at = i;
        found = match;
    }
    if (at < 0)
        return -1;
    const qsizetype count = found.captured(1).toLongLong();
    if (at + count >= lines.size())
        return -1;
    if (sha256Hex(lines.mid(at + 1, count).join(QLatin1Char('\n'))) != found.captured(2))
        return -1;
    length = count + 1;
    return at;
}

/// The typing block in place of the mode line at the top of [output] (at the end
/// when the file has no such line).
QStringList withTypingBlock(QStringList lines, const QStringList &block)
{
    if (block.isEmpty())
        return lines;
    const qsizetype output = lines.indexOf(QStringLiteral("[output]"));
    qsizetype at = lines.size();
    if (output >= 0 && output + 1 < lines.size() && lines[output + 1] == kTemplateMode) {
        at = output + 1;
        lines.remove(at);
    }
    for (qsizetype i = 0; i < block.size(); ++i)
        lines.insert(at + i, block[i]);
    return lines;
}

/// Where the vocabulary block goes: after the last line of the [whisper] table that
/// is not blank (at the end when there is no such table).
qsizetype blockPlace(const QStringList &lines)
{
    const qsizetype whisper = lines.indexOf(QStringLiteral("[whisper]"));
    if (whisper < 0)
        return lines.size();
    qsizetype at = lines.size();
    for (qsizetype i = whisper + 1; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1Char('['))) {
            at = i;
            break;
        }
    }
    while (at > whisper + 1 && lines[at - 1].trimmed().isEmpty())
        --at;
    return at;
}

QStringList withBlock(QStringList lines, const QStringList &block)
{
    const qsizetype at = blockPlace(lines);
    for (qsizetype i = 0; i < block.size(); ++i)
        lines.insert(at + i, block[i]);
    return lines;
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

QStringList typingBlock(const TypingPlan::Plan &plan)
{
    return markedBlock(kTypingMarker, TypingPlan::outputLines(plan));
}

bool carriesTyping(const QString &text, const TypingPlan::Plan &plan)
{
    const QStringList block = typingBlock(plan);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i + block.size() <= lines.size(); ++i) {
        if (lines.mid(i, block.size()) == block)
            return true;
    }
    return false;
}

QString withoutOwnTyping(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    static const QRegularExpression marker = markerPattern(kTypingMarker);
    qsizetype length = 0;
    const qsizetype at = findOwnBlock(lines, marker, length);
    if (at < 0)
        return text;
    const QStringList block = lines.mid(at, length);
    QStringList rest = lines;
    rest.remove(at, length);
    rest.insert(at, kTemplateMode);
    // Moved elsewhere, the same lines mean something else.
    if (withTypingBlock(rest, block) != lines)
        return text;
    return rest.join(QLatin1Char('\n'));
}

QStringList vocabularyBlock(const EngineVocabulary::Built &vocabulary)
{
    QStringList body;
    if (!vocabulary.hint.isEmpty())
        body << QStringLiteral("initial_prompt = ") + tomlString(vocabulary.hint);
    if (!vocabulary.replacements.isEmpty()) {
        body << QString() << QStringLiteral("[text.replacements]");
        QSet<QString> written;
        for (const auto &[heard, spelling] : vocabulary.replacements) {
            // A key twice makes the whole file unreadable for the engine.
            if (written.contains(heard))
                continue;
            written.insert(heard);
            body << tomlString(heard) + QStringLiteral(" = ")
                        + tomlString(EngineVocabulary::replacementValue(spelling));
        }
    }
    return markedBlock(kMarker, body);
}

QString withoutOwnVocabulary(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    static const QRegularExpression marker = markerPattern(kMarker);
    qsizetype length = 0;
    const qsizetype at = findOwnBlock(lines, marker, length);
    if (at < 0)
        return text;
    const QStringList block = lines.mid(at, length);
    QStringList rest = lines;
    rest.remove(at, length);
    // Moved elsewhere (into another table, say), the same lines mean something else.
    if (withBlock(rest, block) != lines)
        return text;
    return rest.join(QLatin1Char('\n'));
}

bool carriesVocabulary(const QString &text, const EngineVocabulary::Built &vocabulary)
{
    const QStringList block = vocabularyBlock(vocabulary);
    if (block.isEmpty())
        return true;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i + block.size() <= lines.size(); ++i) {
        if (lines.mid(i, block.size()) == block)
            return true;
    }
    return false;
}

QString configTemplate(const QString &support, const EngineVocabulary::Built &vocabulary,
                       const std::optional<TypingPlan::Plan> &typing)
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
        QStringLiteral("# Scrivel prints nothing only for a cancelled dictation, no words, or Whisper echoing the "
                       "speech hint; a failed or late Scrivel still types the transcript."),
        QStringLiteral("fallback_on_empty = false"),
    };
    const QStringList withVocabulary = withBlock(lines, vocabularyBlock(vocabulary));
    return (typing ? withTypingBlock(withVocabulary, typingBlock(*typing)) : withVocabulary).join(QLatin1Char('\n'));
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
    static const QSet<QString> digests = [] {
        QSet<QString> all{QString::fromLatin1(kCurrentDigest)};
        for (const char *earlier : kEarlierDigests)
            all.insert(QString::fromLatin1(earlier));
        return all;
    }();
    return digests;
}

Action action(const std::optional<QString> &existing, const QString &support,
              const EngineVocabulary::Built &vocabulary, const QSet<QString> &shipped,
              const std::optional<TypingPlan::Plan> &typing)
{
    if (!existing)
        return Action::Write;
    if (digest(*existing, support) == digest(configTemplate(support, vocabulary, typing), support))
        return Action::Unchanged;
    // A default of any version, with or without vocabulary and typing blocks of Tarnik's own.
    if (shipped.contains(digest(withoutOwnVocabulary(withoutOwnTyping(*existing)), support)))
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

QString vocabularyLeftOutLine()
{
    return QStringLiteral("config.toml was edited, so the speech engine does not get your vocabulary; delete or "
                          "restore config.toml and restart Tarnik to use it.\n");
}

QString typingLeftOutLine()
{
    return QStringLiteral("config.toml was edited, so Tarnik does not choose how the speech engine types; delete or "
                          "restore config.toml and restart Tarnik to use the Typing settings.\n");
}

Action apply(const QString &support, const std::shared_ptr<EngineLog> &log, const EngineVocabulary::Built &vocabulary,
             bool *vocabularyLeftOut, const std::optional<TypingPlan::Plan> &typing, bool *typingLeftOut)
{
    if (vocabularyLeftOut)
        *vocabularyLeftOut = false;
    if (typingLeftOut)
        *typingLeftOut = false;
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

    const Action decision = action(existing, support, vocabulary, shippedDigests(), typing);
    switch (decision) {
    case Action::Write: {
        QSaveFile output(file);
        const QByteArray bytes = configTemplate(support, vocabulary, typing).toUtf8();
        // Unbuffered, so a short write (a full disk) shows here; through the buffer it
        // could be committed cut short.
        if (!output.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || output.write(bytes) != bytes.size()
            || !output.commit())
            throw SystemError(QStringLiteral("The engine configuration %1 could not be written: %2.")
                                  .arg(file, output.errorString()));
        break;
    }
    case Action::Unchanged:
        break;
    case Action::Keep: {
        const bool leftOut = !carriesVocabulary(*existing, vocabulary);
        if (vocabularyLeftOut)
            *vocabularyLeftOut = leftOut;
        const bool typingOut = typing && !carriesTyping(*existing, *typing);
        if (typingLeftOut)
            *typingLeftOut = typingOut;
        if (log)
            log->write(keptLine() + (leftOut ? vocabularyLeftOutLine() : QString())
                       + (typingOut ? typingLeftOutLine() : QString()));
        break;
    }
    }
    return decision;
}

} // namespace ManagedConfig
