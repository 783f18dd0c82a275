#include "soundalike.h"

#include "spokenwords.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace {

bool isVowel(char c)
{
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y';
}

bool softens(char next)
{
    return next == 'e' || next == 'i' || next == 'y';
}

} // namespace

namespace SoundAlike {

bool appendSounds(QStringView folded, QByteArray &sound, QByteArray &spelled)
{
    for (const QChar c : folded) {
        if (c.unicode() < u'a' || c.unicode() > u'z')
            return false;
    }
    // The sound class of each letter on its own; c, g and x, and the pairs with h,
    // are read below. 0: silent.
    static constexpr char classOf[27] = "aPKTeFKhiJKLMNoPKRSTuFwKyS";

    // Written through pointers into room for the most a word can give (x gives
    // two sounds): this runs for every word of a transcript. Repeats merge within
    // the word only; where two words meet, SpanKey::append decides.
    const qsizetype most = 2 * folded.size();
    const qsizetype soundFrom = sound.size();
    const qsizetype spelledFrom = spelled.size();
    if (sound.capacity() < soundFrom + most)
        sound.reserve(2 * (soundFrom + most));
    if (spelled.capacity() < spelledFrom + most)
        spelled.reserve(2 * (spelledFrom + most));
    sound.resize(soundFrom + most);
    spelled.resize(spelledFrom + most);
    char *const soundStart = sound.data() + soundFrom;
    char *const spelledStart = spelled.data() + spelledFrom;
    char *soundOut = soundStart;
    char *spelledOut = spelledStart;
    // One sound: a consonant class (upper case, or '0' for th) or a vowel as written.
    const auto put = [&](char s) {
        if (spelledOut == spelledStart || spelledOut[-1] != s)
            *spelledOut++ = s;
        const char mark = isVowel(s) ? 'a' : s;
        if (soundOut == soundStart || soundOut[-1] != mark)
            *soundOut++ = mark;
    };

    const qsizetype n = folded.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = char(folded[i].unicode());
        const char next = i + 1 < n ? char(folded[i + 1].unicode()) : 0;
        if (next == 'h' && (c == 'p' || c == 's' || c == 'c' || c == 't' || c == 'g')) {
            if (c == 'p')
                put('F');
            else if (c == 's' || c == 'c')
                put('X');
            else if (c == 't')
                put('0');
            ++i; // "gh" is silent
            continue;
        }
        switch (c) {
        case 'h':
        case 'w':
            break;
        case 'c':
            put(softens(next) ? 'S' : 'K');
            break;
        case 'g':
            put(softens(next) ? 'J' : 'K');
            break;
        case 'x':
            put('K');
            put('S');
            break;
        default:
            put(classOf[c - 'a']);
            break;
        }
    }
    sound.truncate(soundOut - sound.constData());
    spelled.truncate(spelledOut - spelled.constData());
    return true;
}

void SpanKey::append(QByteArrayView sound, QByteArrayView spelled, bool usable)
{
    m_usable = (m_words == 0 || m_usable) && usable;
    ++m_words;
    if (!m_usable)
        return;
    if (m_soundSize + sound.size() > capacity || m_spelledSize + spelled.size() > capacity) {
        m_usable = false;
        return;
    }
    // Where two words meet, a repeat merges as it does inside a word.
    qsizetype from = m_soundSize > 0 && !sound.isEmpty() && m_sound[m_soundSize - 1] == sound.front() ? 1 : 0;
    // The consonants of the sound string; a repeat across a vowel stays ("kafka"
    // is K F K), and a leading vowel is kept so that "engine" is not "nginx".
    if (m_soundSize == 0 && !sound.isEmpty() && sound.front() == 'a')
        m_consonants[m_consonantsSize++] = 'A';
    for (qsizetype i = from; i < sound.size(); ++i) {
        const char c = sound[i];
        m_sound[m_soundSize++] = c;
        if (c != 'a') {
            m_consonants[m_consonantsSize++] = c;
            ++m_consonantSounds;
        }
    }
    from = m_spelledSize > 0 && !spelled.isEmpty() && m_spelled[m_spelledSize - 1] == spelled.front() ? 1 : 0;
    std::memcpy(m_spelled + m_spelledSize, spelled.data() + from, size_t(spelled.size() - from));
    m_spelledSize += int(spelled.size() - from);
}

Key SpanKey::key() const
{
    Key key;
    key.usable = m_usable;
    if (!m_usable)
        return key;
    key.sound = QByteArray(m_sound, m_soundSize);
    key.consonants = QByteArray(m_consonants, m_consonantsSize);
    key.spelled = QByteArray(m_spelled, m_spelledSize);
    key.consonantSounds = m_consonantSounds;
    return key;
}

Key key(QStringView folded)
{
    QByteArray sound;
    QByteArray spelled;
    const bool usable = appendSounds(folded, sound, spelled);
    SpanKey span;
    span.append(sound, spelled, usable);
    return span.key();
}

Key keyOfWords(QStringView text)
{
    return keyOfWords(SpokenWords::words(text));
}

Key keyOfWords(const SpokenWords::Words &words)
{
    QByteArray sound;
    QByteArray spelled;
    SpanKey span;
    for (const SpokenWords::Word &word : words.list) {
        sound.truncate(0);
        spelled.truncate(0);
        const bool usable = appendSounds(words.fold(word), sound, spelled);
        span.append(sound, spelled, usable);
    }
    return span.key();
}

bool soundsAlike(QStringView listed, const KeyView &listedKey, int listedWords, QStringView span,
                 const KeyView &spanKey, int spanWords)
{
    if (!listedKey.usable || !spanKey.usable)
        return false;
    // A word inside another word, a plural, a prefix: another word, unless the
    // letters it adds or drops make no sound ("Jenn" for Jen).
    if ((listed.startsWith(span) || listed.endsWith(span) || span.startsWith(listed) || span.endsWith(listed))
        && listedKey.spelled != spanKey.spelled)
        return false;
    if (spanWords > listedWords + 1)
        return false;
    if (listedKey.isShort())
        return listedKey.spelled == spanKey.spelled;
    if (listedKey.consonants != spanKey.consonants)
        return false;
    return distance(listedKey.sound, spanKey.sound) <= (listedKey.consonantSounds >= 5 ? 2 : 1);
}

int distance(QByteArrayView a, QByteArrayView b)
{
    // One row of the table; on the stack for the short strings keys are.
    QVarLengthArray<int, 128> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace SoundAlike
