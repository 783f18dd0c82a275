#pragma once
/// The part of the engine configuration the double acts on: where the state file
/// goes, which model it "loads" and the post-process settings. Read with toml++,
/// so a file the real engine could not parse is refused here too.

#include <QString>
#include <optional>

struct EngineConfig {
    QString stateFile;        // "auto" resolved to $XDG_RUNTIME_DIR/voxtype/state; empty for none
    QString model;            // [whisper] model
    QString command;          // [output.post_process] command; empty for none
    int timeoutMs = 30000;
    bool trim = true;
    bool fallbackOnEmpty = true;

    /// Parses the file; on failure returns none and sets `error` to a one-line reason.
    static std::optional<EngineConfig> load(const QString &path, const QString &runtimeDirectory, QString &error);
};
