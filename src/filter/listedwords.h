#pragma once
/// The user's listed words in one Scrivel run: which of them concern a transcript,
/// which the cleanup answer writes, and whether the speaker said each one it writes.
/// Pure functions of text, no I/O; built once per run and indexed by folded text
/// and by sound (each distinct transcript word sounded once, every span looked up
/// by hash after a one-bit sieve), so a long transcript costs a few look-ups per
/// word whatever the length of the list. Digits are never a sound: the list
/// licenses no number, which the number guards judge as ever.
///
/// A listed word occurs in a text where its spelling stands word-bounded, ignoring
/// case, accents and the amount of white space ("kubernetes", "KUBERNETES" and
/// "Kubernetes's" hold Kubernetes; "Kubernetesy" does not; "C" is not "C#").
///
/// The speaker said it where the transcript has a source for it: a span of one to
/// four consecutive words that
///   - is the listed word itself, or its words run together ("git hub" for
///     GitHub); a spelling with symbols other than an apostrophe or a hyphen
///     ("C#", "Node.js") counts only as written, symbols and all;
///   - is one of its heard forms, run together;
///   - or sounds like it (SoundAlike: at most one word more than the listed
///     word), for a listed word of letters only;
///   - or, for an occurrence with a possessive "'s" after it, the word with an "s"
///     after it ("jens" for "Jen's": the possessive without its apostrophe).
/// Each occurrence in the answer needs a source of its own: a transcript word
/// serves one occurrence at most. Sources that are the word or a heard form are
/// given out first, sound-alikes after, each in order of the text.

#include "spokenwords.h"
#include "soundalike.h"

#include "vocabulary/vocabularylist.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

class ListedWords final {
    enum class Kind { Written, Possessive, SoundAlike };
    struct Source {
        int entry = 0;
        int firstWord = 0;
        int wordCount = 0;
        Kind kind = Kind::Written;
    };

public:
    /// `entries`: the accepted entries of the list, in list order.
    explicit ListedWords(const QList<VocabularyEntry> &entries = {});

    bool isEmpty() const { return m_listed.isEmpty(); }

    struct Occurrence {
        int entry = 0;       ///< index into the entries
        qsizetype start = 0; ///< in the text
        qsizetype end = 0;
        bool possessive = false; ///< "'s" follows it
        bool operator==(const Occurrence &other) const = default;
    };

    /// The listed words the text writes, in order; where spellings overlap, the
    /// longest one from the first position.
    QList<Occurrence> occurrences(QStringView text) const;

    /// A transcript with its sources found, once for the request and the check.
    class Transcript {
    public:
        const QString &text() const { return m_text; }

    private:
        friend class ListedWords;
        QString m_text;
        SpokenWords::Words m_words;
        QList<Source> m_sources; // in order of their first word
    };

    Transcript read(const QString &transcript) const;

    struct Concerned {
        QString spelling;
        QStringList heardAs; ///< the transcript's own words where they are not the spelling
        bool operator==(const Concerned &other) const = default;
    };

    /// The entries the transcript has a source for, in the order of their first
    /// source, each once.
    QList<Concerned> concerning(const Transcript &transcript) const;
    QList<Concerned> concerning(const QString &transcript) const { return concerning(read(transcript)); }

    struct Check {
        QList<Occurrence> licensed;   ///< with a source in the transcript
        QList<Occurrence> unlicensed; ///< without one: the answer added them
    };

    /// Which listed words of the answer the speaker said.
    Check check(QStringView answer, const Transcript &transcript) const;
    Check check(QStringView answer, const QString &transcript) const { return check(answer, read(transcript)); }

    /// The answer with every occurrence in `licensed` written as the list spells them.
    QString withListedSpellings(const QString &answer, const QList<Occurrence> &licensed) const;

private:
    struct Listed {
        QString spelling;
        QString joined;                // folded, run together
        int words = 0;                 // spoken words of the spelling
        qsizetype firstWordOffset = 0; // where the first spoken word starts in the spelling
        bool symbolic = false;
        SoundAlike::Key key;
    };

    QList<Occurrence> occurrences(QStringView text, const SpokenWords::Words &words) const;
    QList<Source> sources(QStringView transcript, const SpokenWords::Words &words) const;
    qsizetype matchEnd(QStringView text, qsizetype start, const QString &spelling) const;

    /// A quick "certainly not" before a hash look-up: one bit per hash of a key
    /// (FNV-1a), so most spans of a transcript, which are no key at all, cost a
    /// few multiplications and one memory read.
    class Sieve {
    public:
        Sieve() : m_bits(size_t(1) << (bits - 6), 0) {}
        /// FNV-1a, fed piece by piece: a span's hash grows with it word by word.
        static quint32 start() { return 2166136261u; }
        template<typename View> static quint32 feed(quint32 h, View piece)
        {
            for (const auto c : piece) {
                h ^= quint32(code(c));
                h *= 16777619u;
            }
            return h;
        }
        template<typename View> void add(View key)
        {
            const size_t b = bit(feed(start(), key));
            m_bits[b >> 6] |= quint64(1) << (b & 63);
        }
        template<typename View> bool mayHold(View key) const { return mayHoldHash(feed(start(), key)); }
        bool mayHoldHash(quint32 h) const
        {
            const size_t b = bit(h);
            return m_bits[b >> 6] & (quint64(1) << (b & 63));
        }

    private:
        static constexpr int bits = 16;
        static size_t bit(quint32 h) { return (h ^ (h >> bits)) & ((size_t(1) << bits) - 1); }
        static quint32 code(QChar c) { return c.unicode(); }
        static quint32 code(char c) { return uchar(c); }
        std::vector<quint64> m_bits;
    };

    QList<Listed> m_listed;
    QHash<QString, QList<int>> m_byFirstWord;            // first spoken word of the spelling
    QHash<QString, QList<std::pair<int, Kind>>> m_byJoined; // spelling and heard forms; spelling + "s"
    QHash<QByteArray, QList<int>> m_byConsonants;        // sound-alike candidates, three consonant sounds or more
    QHash<QByteArray, QList<int>> m_bySpelled;           // sound-alike candidates, shorter words
    Sieve m_firstWords;
    Sieve m_joined;
    Sieve m_sounds;         // consonant keys and spelled keys
    Sieve m_soundPrefixes;  // every beginning of a consonant key
    qsizetype m_longestJoined = 0;
    int m_mostConsonants = 0; // of the sound-alike candidates
    int m_mostWords = 0;      // of the sound-alike candidates
    bool m_anySounds = false;
};
