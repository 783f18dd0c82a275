/*
 * Folds text into the words the vocabulary checks compare. words writes each folded UTF-16 unit
 * into a buffer the size of the text and records every maximal run of non-null folded units, with
 * its span in the text and in the buffer. joined keeps only the folded units, run together. Both
 * fold through the header's folded, which hands units from U+0080 to foldedBeyondAscii.
 */
#include "spokenwords.h"

#include <limits>

namespace SpokenWords {

QChar foldedBeyondAscii(QChar c)
{
    if (!c.isLetterOrNumber())
        return QChar();
    // "é" decomposes canonically into "e" and a combining accent: keep the base.
    if (c.decompositionTag() == QChar::Canonical) {
        const QChar base = c.decomposition().at(0);
        // When the base of the decomposition is no letter or digit, the character is lower-cased
        // whole instead.
        if (base.isLetterOrNumber())
            return base.toLower();
    }
    return c.toLower();
}

Words words(QStringView text)
{
    Words result;
    // Word keeps its positions as int, so a longer text gives no words at all.
    if (text.size() > std::numeric_limits<int>::max())
        return result;
    // Written through a pointer into room for the whole text: this runs over every
    // transcript and answer.
    result.folded.resize(text.size());
    QChar *const start = result.folded.data();
    QChar *out = start;
    result.list.reserve(text.size() / 5 + 1);
    Word current;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Each input unit gives at most one folded unit, so out never runs past the room sized to
        // the text.
        const QChar f = folded(text[i]);
        if (f.isNull()) {
            if (inWord) {
                current.end = int(i);
                current.foldEnd = int(out - start);
                result.list.append(current);
                inWord = false;
            }
            continue;
        }
        if (!inWord) {
            current.start = int(i);
            current.foldStart = int(out - start);
            inWord = true;
        }
        *out++ = f;
    }
    if (inWord) {
        current.end = int(text.size());
        current.foldEnd = int(out - start);
        result.list.append(current);
    }
    // Drops the room left by the separators.
    result.folded.truncate(out - start);
    return result;
}

QString joined(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        const QChar f = folded(c);
        if (!f.isNull())
            result.append(f);
    }
    return result;
}

} // namespace SpokenWords
