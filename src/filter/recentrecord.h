#pragma once
/// Scrivel's side of the last dictations kept for recovery: adds the text of one run
/// to the file named by TARNIK_RECENT (a JSON array of {"time", "text"}, newest
/// first, at most ten), unless the mark "<file>.off" beside it says keeping is off.
/// The file is replaced atomically with mode 0600 in a 0700 directory, under an
/// exclusive lock (flock) on that directory which Tarnik also takes to clear the file
/// or turn keeping off. Every failure is silent: keeping a copy must never change
/// what Scrivel prints or its status.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace RecentRecord {

inline constexpr int kept = 10;

/// The new content of the file: `text` at `time` in front of `existing` (read
/// tolerantly: anything that is not this format counts as no entries), cut to ten,
/// every text without control characters but line breaks and tabs.
QByteArray withEntry(const QByteArray &existing, const QString &text, const QDateTime &time);

/// Adds `text` to the file at `path`; nothing when `path` is empty or keeping is off.
void add(const QByteArray &path, const QString &text, const QDateTime &time = QDateTime::currentDateTimeUtc());

} // namespace RecentRecord
