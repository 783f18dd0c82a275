#pragma once
/// The last dictations Scrivel keeps for recovery, as Tarnik reads and clears them.
/// The file lives in the user's runtime directory ("tarnik/recent", gone at logout)
/// and is a JSON array of {"time": ISO 8601 UTC, "text": ...}, newest first, at most
/// ten. Scrivel writes it; a mark beside it ("recent.off") tells Scrivel to keep
/// nothing. Both sides replace the file atomically, so it is read whole or not at all,
/// and both change it only under an exclusive lock (flock) on its directory.

#include <QDateTime>
#include <QList>
#include <QString>

namespace RecentDictations {

struct Entry {
    QDateTime time;
    QString text;
    friend bool operator==(const Entry &, const Entry &) = default;
};

inline constexpr int kept = 10;
inline constexpr int previewLength = 60;

/// $XDG_RUNTIME_DIR/tarnik/recent (Qt's runtime location when the variable is
/// unset); empty when there is no runtime directory at all.
QString defaultPath();
/// The mark that turns keeping off.
QString offMark(const QString &path);

/// The entries, newest first; none when the file is missing or not in this format.
/// Their texts hold no control character but line feeds and tabs (nor bidirectional
/// overrides), whoever wrote the file: `tarnik --last` prints them to a terminal and
/// the tray menu puts them on the clipboard.
QList<Entry> read(const QString &path);
/// Empties the file (an existing one only). False when it could not be written.
bool clear(const QString &path);
/// Keeping on: removes the mark. Off: removes the file and places the mark.
void setKeeping(const QString &path, bool keep);

/// One line for a menu: the first 60 characters, line breaks as spaces, "…" when cut.
QString preview(const QString &text);

} // namespace RecentDictations
