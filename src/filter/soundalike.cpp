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

void push(QByteArray &out, char c)
{
    if (out.isEmpty() || out.back() != c)
        out.append(c);
}

} // namespace

namespace SoundAlike {

Key key(QStringView folded)
{
    Key key;
    key.words = 1;
    if (folded.isEmpty())
        return key;
    // Called for every word of a transcript: working space on the stack.
    QVarLengthArray<char, 64> letters(folded.size());
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const char16_t u = folded.at(i).unicode();
        if (u < u'a' || u > u'z')
            return key;
        letters[i] = char(u);
    }
    key.usable = true;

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

    key.spelled.reserve(sounds.size());
    key.sound.reserve(sounds.size());
    for (const char s : std::as_const(sounds)) {
        push(key.spelled, s);
        push(key.sound, isVowel(s) ? 'a' : s);
    }
    // The consonants of the sound string; a repeat across a vowel stays ("kafka"
    // is K F K), and a leading vowel is kept so that "engine" is not "nginx".
    for (qsizetype i = 0; i < key.sound.size(); ++i) {
        const char s = key.sound.at(i);
        if (s != 'a')
            key.consonants.append(s);
        else if (i == 0)
            key.consonants.append('A');
    }
    key.consonantSounds = int(std::count_if(key.consonants.cbegin(), key.consonants.cend(), [](char c) { return c != 'A'; }));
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
    span.usable = (span.words == 0 || span.usable) && word.usable;
    ++span.words;
    if (!span.usable)
        return;
    qsizetype from = 0;
    if (!span.sound.isEmpty() && !word.sound.isEmpty() && span.sound.back() == word.sound.front())
        from = 1;
    for (qsizetype i = from; i < word.sound.size(); ++i) {
        const char s = word.sound.at(i);
        if (s != 'a') {
            span.consonants.append(s);
            ++span.consonantSounds;
        } else if (span.sound.isEmpty()) {
            span.consonants.append('A');
        }
        span.sound.append(s);
    }
    const bool joinSpelled = !span.spelled.isEmpty() && !word.spelled.isEmpty() && span.spelled.back() == word.spelled.front();
    span.spelled.append(QByteArrayView(word.spelled).sliced(joinSpelled ? 1 : 0));
}

Key keyOfWords(QStringView text)
{
    Key result;
    for (const SpokenWords::Word &word : SpokenWords::words(text)) {
        append(result, key(word.folded));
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
    if (listedKey.isShort())
        return listedKey.spelled == spanKey.spelled;
    if (listedKey.consonants != spanKey.consonants)
        return false;
    const int allowed = spanWords - listedWords > 1 ? 0 : listedKey.consonantSounds >= 5 ? 2 : 1;
    return distance(listedKey.sound, spanKey.sound) <= allowed;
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
