#pragma once
/// The words of a text as the vocabulary checks compare them: maximal runs of
/// letters and digits (any script), each folded to lower case with accents
/// dropped ("Zoë" and "zoe" are one word). Everything else separates words, an
/// apostrophe or a hyphen included, so "Jen's" is the words jen and s. Each word
/// keeps where it stands in the text, so a match can be mapped back to it.

#include <QList>
#include <QString>
#include <QStringView>

namespace SpokenWords {

// Positions as int: a transcript is far below 2^31 characters, and a long one's
// words take half the memory.
struct Word {
    int start = 0;     ///< first character in the text
    int end = 0;       ///< one past the last character
    int foldStart = 0; ///< where its folded form starts in Words::folded
    int foldEnd = 0;
};

/// The words, and their folded forms in a row: the folded form of any run of
/// words is one piece of `folded`, with no copy ("jen alvarez" is "jenalvarez").
struct Words {
    QString folded;
    QList<Word> list;

    QStringView fold(const Word &word) const { return QStringView(folded).sliced(word.foldStart, word.foldEnd - word.foldStart); }
    /// The words from `first`, `count` of them, folded and run together.
    QStringView fold(qsizetype first, qsizetype count) const
    {
        const qsizetype from = list.at(first).foldStart;
        return QStringView(folded).sliced(from, list.at(first + count - 1).foldEnd - from);
    }
    qsizetype size() const { return list.size(); }
    bool isEmpty() const { return list.isEmpty(); }
};

QChar foldedBeyondAscii(QChar c);

/// The character as words compare it: a letter or digit lower-cased, without its
/// accent; a null character for anything that separates words (a lone surrogate
/// half included).
inline QChar folded(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 0x80)
        return foldedBeyondAscii(c);
    if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
        return c;
    if (u >= u'A' && u <= u'Z')
        return QChar(char16_t(u - u'A' + u'a'));
    return QChar();
}

Words words(QStringView text);

/// The folded letters and digits of the text, run together: "Jen Alvarez" is
/// "jenalvarez".
QString joined(QStringView text);

} // namespace SpokenWords
