#include "spokenwords.h"

namespace SpokenWords {

QChar folded(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80) {
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
            return c;
        if (u >= u'A' && u <= u'Z')
            return QChar(char16_t(u - u'A' + u'a'));
        return QChar();
    }
    if (!c.isLetterOrNumber())
        return QChar();
    // "é" decomposes canonically into "e" and a combining accent: keep the base.
    if (c.decompositionTag() == QChar::Canonical) {
        const QChar base = c.decomposition().at(0);
        if (base.isLetterOrNumber())
            return base.toLower();
    }
    return c.toLower();
}

Words words(QStringView text)
{
    Words result;
    result.folded.reserve(text.size());
    Word current;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar f = folded(text.at(i));
        if (f.isNull()) {
            if (inWord) {
                current.end = i;
                current.foldEnd = result.folded.size();
                result.list.append(current);
                inWord = false;
            }
            continue;
        }
        if (!inWord) {
            current.start = i;
            current.foldStart = result.folded.size();
            inWord = true;
        }
        result.folded.append(f);
    }
    if (inWord) {
        current.end = text.size();
        current.foldEnd = result.folded.size();
        result.list.append(current);
    }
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
