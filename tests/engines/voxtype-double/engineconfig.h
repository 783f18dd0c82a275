#pragma once
/// The part of the engine configuration the double acts on: where the state file
/// goes, which model it "loads", the speech hint, the corrections and the
/// post-process settings. Read with toml++, so a file the real engine could not
/// parse (a key twice, say) is refused here too.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

struct EngineConfig {
    QString stateFile;        // "auto" resolved to $XDG_RUNTIME_DIR/voxtype/state; empty for none
    QString model;            // [whisper] model
    QString initialPrompt;    // [whisper] initial_prompt; empty for none
    /// [text.replacements]: heard form -> value as written (regex replacement syntax).
    QList<QPair<QString, QString>> replacements;
    QString command;          // [output.post_process] command; empty for none
    int timeoutMs = 30000;
    bool trim = true;
    bool fallbackOnEmpty = true;
    /// [output]: how the words leave. An order of none means the key is not there
    /// (the engine's own default order); an empty one types nowhere.
    QString mode = QStringLiteral("type");
    std::optional<QStringList> driverOrder;
    QString dotoolLayout;
    QString dotoolVariant;
    QString eitypeLayout;
    QString pasteKeys;
    bool restoreClipboard = false;

    /// Parses the file; on failure returns none and sets `error` to a one-line reason.
    static std::optional<EngineConfig> load(const QString &path, const QString &runtimeDirectory, QString &error);

    /// The corrections applied to a transcript as the engine does before the
    /// post-process command: each heard form matched as a whole word whatever its
    /// case and replaced by its value ("$$" standing for "$"); the whole set runs
    /// twice, as the engine runs it before and after spoken punctuation.
    QString corrected(const QString &transcript) const;
};
