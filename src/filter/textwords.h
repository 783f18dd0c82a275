#pragma once
/// Reads the words of a text in any script, as the novel-word guard compares them:
/// a word is a run of letters and digits (Unicode letter and number categories),
/// with combining marks joined to the letter before them and an apostrophe between
/// two letters kept inside the word. Chinese and Japanese are written without
/// spaces, so each ideograph is a word of its own and each run of kana one word;
/// a change between those and other letters ends a word too.
///
/// Each word comes with its key: the word in NFC, case-folded, without its
/// apostrophes, as UTF-8. Two spellings that differ only in case, in composed or
/// decomposed accents, or in the kind of apostrophe have the same key.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace TextWords {

struct Word {
    qsizetype start = 0; ///< index in the text of the word's first UTF-16 unit
    QByteArrayView key;  ///< valid only during the call that receives the word
};

/// Calls `take` for every word of `text`, in order. Linear in the text's length.
void forEach(const QString &text, const std::function<void(const Word &)> &take);

} // namespace TextWords
