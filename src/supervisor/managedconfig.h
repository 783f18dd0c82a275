#pragma once
/// The engine configuration Tarnik writes for VoxType ("config.toml" in the support
/// directory): its template, and the decision whether the file on disk is a default
/// Tarnik may replace or the user's edit that it must keep. The decision compares
/// digests of the text with the support directory taken out, so a default written
/// for this directory by any shipped version is recognised.
///
/// The user's vocabulary goes in as one block at the end of the [whisper] table: a
/// comment line that carries the number of lines Tarnik wrote after it and their
/// digest, the speech hint (`initial_prompt`) and the corrections
/// (`[text.replacements]`). A block whose lines still match their digest, at that
/// place, is Tarnik's own and is taken out before the file is compared with the
/// shipped defaults; a block edited in any way stays in, so the file counts as the
/// user's.
///
/// How the engine types (the mode, the driver order, the keyboard layout) goes in
/// as a second block of the same kind at the top of [output], in place of the
/// template's mode line; it is taken out the same way.

#include "supervisor/typingplan.h"
#include "vocabulary/enginevocabulary.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class EngineLog;

namespace ManagedConfig {

enum class Action {
    Write,      // no file yet, or an unedited default of another version: replace it
    Unchanged,  // already the current template
    Keep,       // the user edited it: leave it and say so in the engine log
};

/// The configuration for this support directory, vocabulary and typing plan, no
/// line feed at the end: 52 lines when the vocabulary gives the engine nothing and
/// there is no plan (the engine then chooses its drivers itself).
QString configTemplate(const QString &support, const EngineVocabulary::Built &vocabulary = {},
                       const std::optional<TypingPlan::Plan> &typing = std::nullopt);

/// The typing block's lines (its marker comment first).
QStringList typingBlock(const TypingPlan::Plan &plan);

/// Whether this file text holds the plan's typing block unedited.
bool carriesTyping(const QString &text, const TypingPlan::Plan &plan);

/// The text with Tarnik's own, unedited typing block put back to the template's
/// mode line; the text as it is when it holds none (or one that was edited or moved).
QString withoutOwnTyping(const QString &text);

/// The vocabulary block's lines (its marker comment first); empty when there is no
/// speech hint and no correction.
QStringList vocabularyBlock(const EngineVocabulary::Built &vocabulary);

/// The text with Tarnik's own, unedited vocabulary block taken out; the text as it
/// is when it holds none (or one that was edited or moved).
QString withoutOwnVocabulary(const QString &text);

/// Whether this file text gives the engine the vocabulary's speech hint and
/// corrections: true when there are none, or when the text holds their block unedited.
bool carriesVocabulary(const QString &text, const EngineVocabulary::Built &vocabulary);

/// A TOML basic string: backslashes doubled, then double quotes and line feeds escaped.
QString tomlString(const QString &text);
/// A shell single-quoted word: every ' becomes '\'' and the whole is wrapped in '.
QString shellQuoted(const QString &text);

/// SHA-256 (lowercase hex) of the text's UTF-8 bytes after every occurrence of the
/// support path is replaced by "{support}".
QString digest(const QString &text, const QString &support);

/// Digests of every template this application has shipped, the current one included.
const QSet<QString> &shippedDigests();

/// The decision for the file's text (none when there is no file). `shipped` is the
/// set of known defaults; callers other than tests leave it as it is.
Action action(const std::optional<QString> &existing, const QString &support,
              const EngineVocabulary::Built &vocabulary = {}, const QSet<QString> &shipped = shippedDigests(),
              const std::optional<TypingPlan::Plan> &typing = std::nullopt);

/// support + "/config.toml".
QString path(const QString &support);

/// Reads the file, decides and carries the decision out: writes the template
/// atomically, leaves an equal file alone, or keeps an edited one and writes the
/// kept line to the log (when there is one). Throws SystemError when the existing
/// file cannot be read as UTF-8 text or the new one cannot be written.
/// `vocabularyLeftOut`, when given, is set to whether a kept file keeps the
/// vocabulary's hint or corrections from the engine (and the log then says so too).
/// With a typing plan, `typingLeftOut` likewise tells whether a kept file leaves the
/// plan out (and the log says so).
Action apply(const QString &support, const std::shared_ptr<EngineLog> &log,
             const EngineVocabulary::Built &vocabulary = {}, bool *vocabularyLeftOut = nullptr,
             const std::optional<TypingPlan::Plan> &typing = std::nullopt, bool *typingLeftOut = nullptr);

/// The engine log line for a kept file, with its line feed.
QString keptLine();
/// The engine log line for a kept file that leaves the vocabulary out, with its line feed.
QString vocabularyLeftOutLine();
/// The engine log line for a kept file that leaves the typing plan out, with its line feed.
QString typingLeftOutLine();

} // namespace ManagedConfig
