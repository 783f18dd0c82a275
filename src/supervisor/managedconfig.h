#pragma once
/// The engine configuration Tarnik writes for VoxType ("config.toml" in the support
/// directory): its template, and the decision whether the file on disk is a default
/// Tarnik may replace or the user's edit that it must keep. The decision compares
/// digests of the text with the support directory taken out, so a default written
/// for this directory by any shipped version is recognised.

#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class EngineLog;

namespace ManagedConfig {

enum class Action {
    Write,      // no file yet, or an unedited default of another version: replace it
    Unchanged,  // already the current template
    Keep,       // the user edited it: leave it and say so in the engine log
};

/// The 51-line configuration for this support directory, no line feed at the end.
QString configTemplate(const QString &support);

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
              const QSet<QString> &shipped = shippedDigests());

/// support + "/config.toml".
QString path(const QString &support);

/// Reads the file, decides and carries the decision out: writes the template
/// atomically, leaves an equal file alone, or keeps an edited one and writes the
/// kept line to the log (when there is one). Throws SystemError when the existing
/// file cannot be read as UTF-8 text or the new one cannot be written.
Action apply(const QString &support, const std::shared_ptr<EngineLog> &log);

/// The engine log line for a kept file, with its line feed.
QString keptLine();

} // namespace ManagedConfig
