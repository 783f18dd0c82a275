#pragma once
/// When a run of transcript words sounds like a listed word: the recogniser heard
/// "cooper netties" where the speaker said Kubernetes, "cube cuddle" for kubectl.
/// Pure functions of folded words (SpokenWords), no I/O.
///
/// Both sides are reduced to a sound string, word by word: letters to sound classes
/// (b p; d t; g k q and a hard c; s z and a soft c; f v ph; j and a soft g; sh ch;
/// th; l; r; m; n; x is k s), h, w and gh silent, every run of vowels (y included)
/// one vowel mark, repeats merged; several words give their strings in a row, a
/// repeat where two meet merged. Its consonants alone, with a leading vowel kept,
/// are the consonant key. A span sounds like a listed word when
///   - both are letters a to z only (digits and other scripts never sound alike),
///   - neither folded text starts or ends with the other (a word inside another
///     word, a plural or a prefix, is a different word: rust and trust, rusty,
///     Rusty), unless the letters that differ make no sound of their own (jenn);
///   - the span has at most one word more than the listed word (so "keep her in
///     its" is never Kubernetes);
///   - and, for a word of three consonant sounds or more, the consonant keys are
///     equal and the sound strings differ by at most one edit (two for five
///     consonant sounds or more);
///   - or, for a shorter word, the sound strings are equal with the vowels kept as
///     written (Jen and gen, not Jen and Jan, Jira and gira, not Jira and jury).

#include "spokenwords.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace SoundAlike {

/// A key's strings, borrowed.
struct KeyView {
    bool usable = false;
    QByteArrayView sound;
    QByteArrayView consonants;
    QByteArrayView spelled;
    int consonantSounds = 0;

    /// Short words are compared by `spelled`, longer ones by `consonants`.
    bool isShort() const { return consonantSounds < 3; }
};

struct Key {
    bool usable = false;    ///< only letters a to z, at least one word
    QByteArray sound;       ///< sound classes, vowel runs as 'a'
    QByteArray consonants;  ///< sound without vowels; a leading vowel kept as 'A'
    QByteArray spelled;     ///< sound classes with each vowel as written
    int consonantSounds = 0;

    bool isShort() const { return consonantSounds < 3; }
    operator KeyView() const { return {usable, sound, consonants, spelled, consonantSounds}; }
};

/// Appends one folded word's sound string and its string with the vowels as
/// written to the two arrays (repeats merged within the word only). False, with
/// nothing appended, when the word is not letters a to z only.
bool appendSounds(QStringView folded, QByteArray &sound, QByteArray &spelled);

/// The key of a span being built word by word, in fixed space: a loop over a
/// transcript's spans allocates nothing. A span too long for it is not usable.
class SpanKey final {
public:
    void clear() { m_usable = false, m_words = m_soundSize = m_consonantsSize = m_spelledSize = m_consonantSounds = 0; }
    /// Adds the next word: the strings appendSounds gave it, and whether it could.
    void append(QByteArrayView sound, QByteArrayView spelled, bool usable);
    int words() const { return m_words; }
    KeyView view() const
    {
        return {m_usable, QByteArrayView(m_sound, m_soundSize), QByteArrayView(m_consonants, m_consonantsSize),
                QByteArrayView(m_spelled, m_spelledSize), m_consonantSounds};
    }
    Key key() const;

private:
    static constexpr int capacity = 96;
    bool m_usable = false;
    int m_words = 0;
    int m_soundSize = 0;
    int m_consonantsSize = 0;
    int m_spelledSize = 0;
    int m_consonantSounds = 0;
    char m_sound[capacity];
    char m_consonants[capacity + 1];
    char m_spelled[capacity];
};

/// The key of one folded word (SpokenWords: lower-case letters and digits).
Key key(QStringView folded);

/// The key of a text's spoken words (SpokenWords::words) in a row.
Key keyOfWords(QStringView text);
Key keyOfWords(const SpokenWords::Words &words);

/// Whether `span` (the folded words of a transcript span, run together, of
/// `spanWords` words) sounds like the listed word `listed` of `listedWords` words.
bool soundsAlike(QStringView listed, const KeyView &listedKey, int listedWords, QStringView span,
                 const KeyView &spanKey, int spanWords);

/// Edit distance (insertions, deletions, substitutions) of two short strings.
int distance(QByteArrayView a, QByteArrayView b);

} // namespace SoundAlike
