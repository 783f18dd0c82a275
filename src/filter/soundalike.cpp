#include "soundalike.h"

#include "spokenwords.h"

#include <QVarLengthArray>

#include <algorithm>
#include <vector>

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
    if (folded.isEmpty())
        return true;
    // Called for every word of a transcript: working space on the stack.
    QVarLengthArray<char, 64> letters(folded.size());
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const char16_t u = folded.at(i).unicode();
        if (u < u'a' || u > u'z')
            return false;
        letters[i] = char(u);
    }

    // Sounds: one upper-case letter or '0' (th) per consonant sound; vowels as written.
    QVarLengthArray<char, 80> sounds;
    const qsizetype n = letters.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = letters.at(i);
        const char next = i + 1 < n ? letters.at(i + 1) : 0;
        if (isVowel(c)) {
            sounds.append(c);
            continue;
        }
        if (next == 'h' && (c == 'p' || c == 's' || c == 'c' || c == 't' || c == 'g')) {
            if (c == 'p')
                sounds.append('F');
            else if (c == 's' || c == 'c')
                sounds.append('X');
            else if (c == 't')
                sounds.append('0');
            ++i; // "gh" is silent
            continue;
        }
        switch (c) {
        case 'h':
        case 'w':
            break;
        case 'b':
        case 'p':
            sounds.append('P');
            break;
        case 'd':
        case 't':
            sounds.append('T');
            break;
        case 'c':
            sounds.append(softens(next) ? 'S' : 'K');
            break;
        case 'g':
            sounds.append(softens(next) ? 'J' : 'K');
            break;
        case 'k':
        case 'q':
            sounds.append('K');
            break;
        case 'f':
        case 'v':
            sounds.append('F');
            break;
        case 's':
        case 'z':
            sounds.append('S');
            break;
        case 'x':
            sounds.append('K');
            sounds.append('S');
            break;
        default: // j l m n r
            sounds.append(char(c - 'a' + 'A'));
            break;
        }
    }

    // Repeats merge within the word only; where two words meet, append decides.
    const qsizetype soundFrom = sound.size();
    const qsizetype spelledFrom = spelled.size();
    sound.resize(soundFrom + sounds.size());
    spelled.resize(spelledFrom + sounds.size());
    char *const soundStart = sound.data() + soundFrom;
    char *const spelledStart = spelled.data() + spelledFrom;
    char *soundOut = soundStart;
    char *spelledOut = spelledStart;
    for (const char s : std::as_const(sounds)) {
        if (spelledOut == spelledStart || spelledOut[-1] != s)
            *spelledOut++ = s;
        const char mark = isVowel(s) ? 'a' : s;
        if (soundOut == soundStart || soundOut[-1] != mark)
            *soundOut++ = mark;
    }
    sound.truncate(soundOut - sound.constData());
    spelled.truncate(spelledOut - spelled.constData());
    return true;
}

Key key(QStringView folded)
{
    Key key;
    QByteArray sound;
    QByteArray spelled;
    const bool usable = appendSounds(folded, sound, spelled);
    append(key, sound, spelled, usable);
    return key;
}

void clear(Key &key)
{
    key.usable = false;
    key.words = 0;
    key.sound.truncate(0);
    key.consonants.truncate(0);
    key.spelled.truncate(0);
    key.consonantSounds = 0;
}

void append(Key &span, const Key &word)
{
    append(span, word.sound, word.spelled, word.usable);
}

void append(Key &span, QByteArrayView sound, QByteArrayView spelled, bool usable)
{
    span.usable = (span.words == 0 || span.usable) && usable;
    ++span.words;
    if (!span.usable)
        return;
    // Written through raw pointers: this runs for every span of a transcript.
    const qsizetype from = !span.sound.isEmpty() && !sound.isEmpty() && span.sound.back() == sound.front() ? 1 : 0;
    const qsizetype soundAt = span.sound.size();
    const qsizetype consonantsAt = span.consonants.size();
    span.sound.resize(soundAt + sound.size() - from);
    span.consonants.resize(consonantsAt + sound.size() - from + 1);
    char *soundOut = span.sound.data() + soundAt;
    char *consonantOut = span.consonants.data() + consonantsAt;
    // The consonants of the sound string; a repeat across a vowel stays ("kafka"
    // is K F K), and a leading vowel is kept so that "engine" is not "nginx".
    if (soundAt == 0 && sound.size() > 0 && sound.front() == 'a')
        *consonantOut++ = 'A';
    for (qsizetype i = from; i < sound.size(); ++i) {
        const char c = sound.at(i);
        *soundOut++ = c;
        if (c != 'a') {
            *consonantOut++ = c;
            ++span.consonantSounds;
        }
    }
    span.consonants.truncate(consonantOut - span.consonants.constData());

    const qsizetype join = !span.spelled.isEmpty() && !spelled.isEmpty() && span.spelled.back() == spelled.front() ? 1 : 0;
    span.spelled.append(spelled.sliced(join));
}

Key keyOfWords(QStringView text)
{
    Key result;
    const SpokenWords::Words words = SpokenWords::words(text);
    for (const SpokenWords::Word &word : words.list) {
        append(result, key(words.fold(word)));
        if (!result.usable)
            return Key();
    }
    return result;
}

bool soundsAlike(QStringView listed, const Key &listedKey, int listedWords, QStringView span, const Key &spanKey,
                 int spanWords)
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
    std::vector<int> row(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min({above + 1, row[size_t(j) - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[size_t(b.size())];
}

} // namespace SoundAlike
