#include "vocabulary/vocabularylist.h"

// Placeholder: the reader lands in the next commit.
namespace VocabularyList {
Parsed parse(const QString &) { return {}; }
std::optional<VocabularyEntry> parseLine(const QString &, QString *) { return std::nullopt; }
QString lineFor(const VocabularyEntry &entry) { return entry.spelling; }
QString withLineReplaced(const QString &text, int, const QString &) { return text; }
QString withLineRemoved(const QString &text, int) { return text; }
QString withLineAdded(const QString &text, const QString &) { return text; }
QString defaultPath() { return QString(); }
std::optional<QString> read(const QString &, QString *) { return QString(); }
bool write(const QString &, const QString &, QString *) { return false; }
} // namespace VocabularyList
