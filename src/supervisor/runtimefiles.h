#pragma once
/// The entries Tarnik shares with the engines and Scrivel in the support and
/// runtime directories, and the small file operations the supervisor needs on them:
/// private directories, quiet removals and the tolerant read of the engine state.

#include <QByteArray>
#include <QString>

namespace RuntimeFiles {

inline constexpr const char *engineLog = "engine.log";        // in support
inline constexpr const char *scrivelLink = "Scrivel";         // in support
inline constexpr const char *stateDirectory = "voxtype";      // in runtime
inline constexpr const char *stateFile = "voxtype/state";     // in runtime
inline constexpr const char *cleanupState = "cleanup-state";  // in runtime
inline constexpr const char *lineBreaksOff = "line-breaks-off"; // in runtime
inline constexpr const char *cleanupPaused = "cleanup-paused";// in runtime
inline constexpr const char *dictationCancelled = "dictation-cancelled"; // in runtime
// The completion server's "llama-server.pid" and "llama-key" in runtime are the
// model store's (ModelStore::pidFilePath and keyFilePath).

/// Creates the directory and every missing parent, each new one with mode 0700.
/// Throws SystemError naming the directory and the reason.
void makePrivateDirectories(const QString &path);
/// Sets an existing directory's mode to 0700; throws SystemError.
void makePrivate(const QString &directory);
/// Removes a file or link; a missing entry and every other error are ignored.
void removeQuietly(const QString &path);
/// Creates or replaces a private (0600) file with these bytes; errors are ignored.
void writeQuietly(const QString &path, const QByteArray &bytes);
/// The trimmed UTF-8 content of a state file; empty when it cannot be read.
QString readTrimmed(const QString &path);
/// Replaces whatever is at `link` by a symbolic link to `target`; throws SystemError.
void replaceLink(const QString &link, const QString &target);

} // namespace RuntimeFiles
