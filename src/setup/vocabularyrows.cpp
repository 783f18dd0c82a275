#include "setup/vocabularyrows.h"

#include "vocabulary/vocabularylist.h"

namespace VocabularyRows {

QList<VocabularyRow> fromText(const QString &text)
{
    QList<VocabularyRow> rows;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Each line read on its own, by the file's own reader, so what counts as a
        // comment or a broken line is decided in one place.
        const VocabularyList::Parsed parsed = VocabularyList::parse(lines[i]);
        const int line = int(i) + 1;
        if (!parsed.entries.isEmpty())
            rows.append({line, VocabularyList::lineFor(parsed.entries.constFirst()), false});
        else if (!parsed.problems.isEmpty())
            rows.append({line, lines[i].trimmed(), true});
    }
    return rows;
}

} // namespace VocabularyRows
