#include "hintecho.h"

#include "spokenwords.h"

#include <QHash>
#include <QSet>

namespace HintEcho {

bool isEcho(const QString &transcript, const QStringList &hintSpellings)
{
    if (hintSpellings.isEmpty())
        return false;
    const SpokenWords::Words said = SpokenWords::words(transcript);
    if (said.isEmpty())
        return false;

    QHash<QString, QSet<int>> entriesOf;
    for (int entry = 0; entry < hintSpellings.size(); ++entry) {
        const SpokenWords::Words words = SpokenWords::words(hintSpellings.at(entry));
        for (const SpokenWords::Word &word : words.list)
            entriesOf[words.fold(word).toString()].insert(entry);
    }
    QSet<int> from;
    for (const SpokenWords::Word &word : said.list) {
        const auto found = entriesOf.constFind(said.fold(word).toString());
        if (found == entriesOf.cend())
            return false;
        from.unite(found.value());
    }
    if (hintSpellings.size() == 1)
        return true;
    // Two words that can stand for two different entries exist exactly when there
    // are two words and, between them all, two entries: a word with two entries
    // pairs with any other word.
    return said.size() >= 2 && from.size() >= 2;
}

} // namespace HintEcho
