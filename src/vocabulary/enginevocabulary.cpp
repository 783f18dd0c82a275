#include "vocabulary/enginevocabulary.h"

// Placeholder: the rules land in the next commit.
namespace EngineVocabulary {
Built build(const QList<VocabularyEntry> &) { return {}; }
QStringList hintSpellings(const Built &) { return {}; }
QString replacementValue(const QString &spelling) { return spelling; }
} // namespace EngineVocabulary
