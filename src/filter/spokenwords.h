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

struct Word {
    qsizetype start = 0;     ///< first character in the text
    qsizetype end = 0;       ///< one past the last character
    qsizetype foldStart = 0; ///< where its folded form starts in Words::folded
    qsizetype foldEnd = 0;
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

/// The character as words compare it: a letter or digit lower-cased, without its
/// accent; a null character for anything that separates words (a lone surrogate
/// half included).
QChar folded(QChar c);

Words words(QStringView text);

/// The folded letters and digits of the text, run together: "Jen Alvarez" is
/// "jenalvarez".
QString joined(QStringView text);

} // namespace SpokenWords
