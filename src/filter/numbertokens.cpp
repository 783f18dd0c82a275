/*
 * Splits a text into tokens in one scan from left to right. tokens() skips blanks and reads a
 * number wherever startsNumber says one begins; readNumber fills the number's Written record with
 * its sign, groups, decimals, time, fraction, power and suffix. It reads a lower-cased word and
 * looks up its forms once, keeps a few symbols, and lets any other punctuation only mark a pause
 * or a joiner for the next token. Text returns a null character outside the string, so every
 * reader can look ahead without bounds checks. The flags blank, lineStart, pause and joiner carry
 * what stood between two tokens and are reset once a token is stored. Only after the scan does
 * readNumberWords join a number with the word after it: a scale word folds into the value, and am
 * or pm makes a time of day.
 */
#include "numbertokens.h"

#include "numberforms.h"

namespace NumberTokens {

namespace {

using NumberValue::Whole;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isSign(QChar c)
{
    return c == u'-' || c == u'+' || c == u'\u2212';
}

bool isGroupSpace(QChar c)
{
    // The blanks that may separate digit groups of three: space, no-break space, narrow no-break
    // space and thin space.
    return c == u' ' || c == u'\u00a0' || c == u'\u202f' || c == u'\u2009';
}

bool isSymbol(QChar c)
{
    return QStringView(u"$€£¥¢₹₩₽%‰°℃℉²³").contains(c);
}

// The text with a sentinel past its end, so that look-ahead needs no bounds checks.
struct Text {
    const QString &s;
    // A negative or past-the-end index gives the null QChar, so at(i - 1) at the start of the text
    // reads as "nothing before".
    QChar at(qsizetype i) const { return i >= 0 && i < s.size() ? s.at(i) : QChar(); }
    bool digitAt(qsizetype i) const { return isDigit(at(i)); }
    // Exactly three digits, so "1,2345" takes no comma group.
    bool threeDigitsAt(qsizetype i) const { return digitAt(i) && digitAt(i + 1) && digitAt(i + 2) && !digitAt(i + 3); }
    QString digitsFrom(qsizetype &p) const
    {
        const qsizetype start = p;
        while (digitAt(p))
            ++p;
        // p ends on the first non-digit; the result is empty when p starts on one.
        return s.sliced(start, p - start);
    }
};

struct Vulgar {
    char16_t c;
    int numerator;
    int denominator;
};

constexpr Vulgar vulgarFractions[] = {
    {u'½', 1, 2}, {u'⅓', 1, 3}, {u'⅔', 2, 3}, {u'¼', 1, 4}, {u'¾', 3, 4}, {u'⅕', 1, 5}, {u'⅖', 2, 5},
    {u'⅗', 3, 5}, {u'⅘', 4, 5}, {u'⅙', 1, 6}, {u'⅚', 5, 6}, {u'⅛', 1, 8}, {u'⅜', 3, 8}, {u'⅝', 5, 8}, {u'⅞', 7, 8},
};

const Vulgar *vulgar(QChar c)
{
    // Every entry in the table is at or above ¼, so lower characters skip the search.
    if (c.unicode() < u'¼')
        return nullptr;
    for (const Vulgar &v : vulgarFractions) {
        if (c == QChar(v.c))
            return &v;
    }
    return nullptr;
}

int superscriptDigit(QChar c)
{
    switch (c.unicode()) {
    case u'⁰': return 0;
    case u'¹': return 1;
    case u'²': return 2;
    case u'³': return 3;
    case u'⁴': return 4;
    case u'⁵': return 5;
    case u'⁶': return 6;
    case u'⁷': return 7;
    case u'⁸': return 8;
    case u'⁹': return 9;
    default: return -1;
    }
}

// The exponent of "^-3", "^6" or "⁻³" at p; p moves past it when there is one.
// Exponents beyond a hundred are no reading of a spoken number.
std::optional<int> power(const Text &t, qsizetype &p)
{
    qsizetype q = p;
    int sign = 1;
    int exponent = 0;
    int digits = 0;
    if (t.at(q) == u'^') {
        ++q;
        if (isSign(t.at(q)))
            sign = t.at(q++) == u'+' ? 1 : -1;
        for (; t.digitAt(q) && digits < 4; ++q, ++digits)
            exponent = exponent * 10 + (t.at(q).unicode() - u'0');
    } else {
        if (t.at(q) == u'⁻' || t.at(q) == u'⁺')
            sign = t.at(q++) == u'⁺' ? 1 : -1;
        for (; superscriptDigit(t.at(q)) >= 0 && digits < 4; ++q, ++digits)
            exponent = exponent * 10 + superscriptDigit(t.at(q));
    }
    // On failure p is left unchanged. "^12345" stops after four digits, and the fifth digit then
    // rejects the whole exponent.
    if (digits == 0 || exponent > 100 || t.digitAt(q))
        return std::nullopt;
    p = q;
    return sign * exponent;
}

bool startsNumber(const Text &t, qsizetype i)
{
    const QChar c = t.at(i);
    if (isDigit(c) || vulgar(c))
        return true;
    const QChar before = t.at(i - 1);
    // A sign right after a letter, digit, point or comma is a hyphen or a range mark ("GMT-3",
    // "5-3") and is left to the punctuation branch of tokens().
    const bool freeStanding = before.isNull() || !(before.isLetterOrNumber() || before == u'.' || before == u',');
    if (isSign(c))
        return freeStanding && (t.digitAt(i + 1) || (t.at(i + 1) == u'.' && t.digitAt(i + 2)));
    // A leading point starts a number only at the start of the text or after a blank (" .5").
    return c == u'.' && t.digitAt(i + 1) && (before.isNull() || before.isSpace());
}

// Reads the number that starts at i into w; returns the position after it.
qsizetype readNumber(const Text &t, qsizetype i, Written &w)
{
    qsizetype p = i;
    if (isSign(t.at(p)))
        w.value.negative = t.at(p++) != u'+';
    QString whole = t.digitsFrom(p);
    bool grouped = false;
    if (whole.size() >= 1 && whole.size() <= 3) {
        // Comma groups follow only one to three leading digits: "1,234,567" becomes whole
        // "1234567".
        while (t.at(p) == u',' && t.threeDigitsAt(p + 1)) {
            whole += t.s.sliced(p + 1, 3);
            p += 4;
            grouped = true;
        }
        if (!grouped) {
            QStringList groups{whole};
            // Space groups: "20 000" keeps the groups {"20", "000"} and whole "20000". A group
            // followed by a point, colon or slash and a digit is not taken, so "3 100.5" stays two
            // numbers.
            while (isGroupSpace(t.at(p)) && t.threeDigitsAt(p + 1)
                   && !(QStringView(u".,:/").contains(t.at(p + 4)) && t.digitAt(p + 5))) {
                groups.append(t.s.sliced(p + 1, 3));
                p += 4;
            }
            if (groups.size() > 1) {
                w.groups = groups;
                whole = groups.join(QString());
                grouped = true;
            }
        }
    }
    w.value.whole = whole;

    bool shaped = false; // a point, a colon or a slash gave the number its form
    if (t.at(p) == u'.' && t.digitAt(p + 1)) {
        ++p;
        QStringList parts{whole, t.digitsFrom(p)};
        while (t.at(p) == u'.' && t.digitAt(p + 1)) {
            ++p;
            parts.append(t.digitsFrom(p));
        }
        // "2.1.3" becomes a version and "3.14" a decimal; either way value.whole keeps the digits
        // before the first point.
        if (parts.size() >= 3)
            w.versionParts = parts;
        else
            w.value.fraction = parts.at(1);
        shaped = true;
    } else if (!grouped && !whole.isEmpty() && whole.size() <= 2 && whole.toInt() <= 24 && t.at(p) == u':'
               && t.digitAt(p + 1) && t.digitAt(p + 2) && !t.digitAt(p + 3) && t.s.sliced(p + 1, 2).toInt() <= 59) {
        // "9:30" needs an hour of one or two digits up to 24 and exactly two minute digits up to
        // 59. Seconds ("9:30:15") are stepped over but not kept.
        w.hour = whole.toInt();
        w.minute = t.s.sliced(p + 1, 2).toInt();
        p += 3;
        if (t.at(p) == u':' && t.digitAt(p + 1) && t.digitAt(p + 2) && !t.digitAt(p + 3))
            p += 3;
        shaped = true;
    } else if (!grouped && !whole.isEmpty() && t.at(p) == u'/' && t.digitAt(p + 1)) {
        qsizetype q = p + 1;
        const QString below = t.digitsFrom(q);
        // A second slash makes a date, whose parts are read one by one.
        if (!(t.at(q) == u'/' && t.digitAt(q + 1)) && whole.size() <= 9 && below.size() <= 9) {
            // "3/4". When a second slash follows, the number stops before the first slash, and
            // tokens() records that slash as the joiner of the next number.
            w.numerator = whole.toULongLong();
            w.denominator = below.toULongLong();
            p = q;
            shaped = true;
        }
    }
    if (const Vulgar *v = vulgar(t.at(p)); v && !shaped) {
        // "2½" gives numerator 2 × 2 + 1 = 5 and denominator 2. An empty whole, or one of more
        // than nine digits, counts as 0.
        const Whole before = whole.isEmpty() || whole.size() > 9 ? 0 : whole.toULongLong();
        w.numerator = before * Whole(v->denominator) + Whole(v->numerator);
        w.denominator = Whole(v->denominator);
        ++p;
        shaped = true;
    }

    int shift = 0;
    // Only whole numbers and decimals take a power; times, fractions and versions do not.
    if (!shaped || !w.value.fraction.isEmpty()) {
        qsizetype q = p;
        if ((t.at(q) == u'e' || t.at(q) == u'E')
            && (t.digitAt(q + 1) || (isSign(t.at(q + 1)) && t.digitAt(q + 2)))) {
            ++q;
            const bool negative = isSign(t.at(q)) && t.at(q) != u'+';
            if (isSign(t.at(q)))
                ++q;
            const qsizetype digitsStart = q;
            const QString exponent = t.digitsFrom(q);
            // At most three exponent digits, with no letter after them: "1.5e3" shifts by 3 to
            // 1500, while "2e5x" keeps no exponent.
            if (q - digitsStart <= 3 && !t.at(q).isLetter()) {
                shift = (negative ? -1 : 1) * exponent.toInt();
                p = q;
            }
        } else {
            while (t.at(q) == u' ')
                ++q;
            // "6.02 × 10^23" shifts by 23. If no power follows "10", p stays where it was and the
            // blanks and sign are left unread.
            if (QStringView(u"×xX*·").contains(t.at(q))) {
                ++q;
                while (t.at(q) == u' ')
                    ++q;
                if (t.at(q) == u'1' && t.at(q + 1) == u'0') {
                    q += 2;
                    if (const auto exponent = power(t, q)) {
                        shift = *exponent;
                        p = q;
                    }
                }
            } else if (whole == QLatin1String("10") && w.value.fraction.isEmpty()) {
                // Only when the whole is exactly "10": "10^6" or "10⁶" sets the whole to "1" and
                // shifts by 6, giving 1000000.
                if (const auto exponent = power(t, p)) {
                    w.value.whole = QStringLiteral("1");
                    shift = *exponent;
                }
            }
        }
    }

    // Suffixes apply only to numbers without a time, fraction or version form.
    const bool suffixable = w.hour < 0 && w.denominator == 0 && w.versionParts.isEmpty();
    if (suffixable && isAsciiLetter(t.at(p))) {
        qsizetype q = p;
        while (isAsciiLetter(t.at(q)))
            ++q;
        const QString letters = t.s.sliced(p, q - p).toLower();
        // A run of ASCII letters that goes on into another letter is a word, not a suffix.
        if (!t.at(q).isLetter()) {
            // Ordinal endings are dropped without checking that they fit the number.
            if (letters == QLatin1String("st") || letters == QLatin1String("nd") || letters == QLatin1String("rd")
                || letters == QLatin1String("th")) {
                p = q;
            } else if (letters == QLatin1String("s") && whole.endsWith(u'0') && w.value.fraction.isEmpty()) {
                w.decade = true;
                p = q;
            } else if (letters == QLatin1String("k")) {
                shift += 3;
                p = q;
            } else if (letters == QLatin1String("bn") || t.s.sliced(p, q - p) == QLatin1String("B")) {
                shift += 9;
                p = q;
            } else if (t.s.sliced(p, q - p) == QLatin1String("M")) {
                // "5M" is five million; a lower-case m stays a metre.
                shift += 6;
                p = q;
            }
        }
    } else if (suffixable && (t.at(p) == u'\'' || t.at(p) == u'’') && (t.at(p + 1) == u's' || t.at(p + 1) == u'S')
               && !t.at(p + 2).isLetter() && whole.endsWith(u'0')) {
        w.decade = true;
        p += 2;
    }

    // "2.5k": the digits "25" with the point moved to 1 + 3 = 4 give whole "2500".
    if (shift != 0)
        w.value = w.value.shifted(shift);
    w.text = t.s.sliced(i, p - i);
    // True only for bare digits; a sign, separator, power or suffix makes the text differ from
    // whole.
    w.plain = !whole.isEmpty() && w.text == whole;
    // "007" has leading zeros; "05" is too short and "000" is all zeros.
    w.leadingZeros = w.plain && whole.size() >= 3 && whole.startsWith(u'0') && !NumberValue::zerosOnly(whole);
    return p;
}

// Reads the word at i, lower-cased, into word (a buffer reused from word to word).
qsizetype readWord(const Text &t, qsizetype i, QString &word)
{
    qsizetype p = i;
    qsizetype letters = 0;
    while (true) {
        const QChar c = t.at(p);
        if (c.isLetter()) {
            ++letters;
            ++p;
        } else if ((c == u'\'' || c == u'’') && t.at(p + 1).isLetter() && p > i) {
            ++p; // "o'clock", "it's"
        } else {
            break;
        }
    }
    // word is resized to the letter count and then overwritten in place, so one buffer serves
    // every word.
    word.resize(letters);
    QChar *out = word.data();
    for (qsizetype k = i; k < p; ++k) {
        const QChar c = t.s.at(k);
        if (c.isLetter())
            *out++ = c.unicode() < 0x80 ? QChar(char16_t(c.unicode() | (c.unicode() >= u'A' && c.unicode() <= u'Z' ? 0x20 : 0)))
                                        : c.toLower();
    }
    // "a.m." and "p.m." are one word.
    if ((word == QLatin1String("a") || word == QLatin1String("p")) && t.at(p) == u'.'
        && (t.at(p + 1) == u'm' || t.at(p + 1) == u'M') && !t.at(p + 2).isLetter()) {
        // "a.m" and "A.M." work too; the final point is optional.
        word += u'm';
        p += 2;
        if (t.at(p) == u'.')
            ++p;
    }
    return p;
}

// A number followed by a scale word is scaled ("3 million"); one followed by am
// or pm becomes a time of day ("6 pm", "6.30 p.m.").
void readNumberWords(QList<Token> &tokens)
{
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
        Token &token = tokens[i];
        const Token &next = tokens.at(i + 1);
        if (token.kind != Token::Kind::Number || next.kind != Token::Kind::Word)
            continue;
        Written &w = *token.written;
        const NumberForms::NumberWord &scale = next.forms->number;
        if (scale.kind == NumberForms::Kind::Scale && !scale.ordinal && w.versionParts.isEmpty() && w.hour < 0
            && w.denominator == 0) {
            int shift = 0;
            // Counts the factors of ten in the scale value: 1000000 gives 6.
            for (NumberValue::Whole s = scale.value; s > 1; s /= 10)
                ++shift;
            w.value = w.value.shifted(shift);
            w.plain = false;
            w.leadingZeros = false;
            // The text always gets a single space, whatever stood between the two; end grows so
            // that the shown span covers both.
            w.text += u' ' + next.text;
            token.end = next.end;
            tokens.removeAt(i + 1);
            // After the removal, the loop's ++i moves past the merged number, so it is not paired
            // with the word that follows: "3 million pm" gives no time.
            continue;
        }
        if (next.text != QLatin1String("am") && next.text != QLatin1String("pm"))
            continue;
        const auto meridiem = next.text == QLatin1String("am") ? NumberValue::Meridiem::Am : NumberValue::Meridiem::Pm;
        // Only a non-negative whole of one or two digits from 1 to 12 ("09" counts) can be an
        // hour. An empty whole reads as 0 and fails.
        const bool hour = !w.value.negative && w.value.whole.size() <= 2 && w.value.whole.toInt() >= 1
            && w.value.whole.toInt() <= 12 && w.versionParts.isEmpty() && w.denominator == 0 && !w.decade;
        // An already-read time ("9:30 pm", or "15:30 pm") only takes the half of the day.
        if (w.hour >= 0) {
            w.meridiem = meridiem;
        } else if (hour && w.value.fraction.isEmpty()) {
            w.hour = w.value.whole.toInt();
            w.minute = 0;
            w.meridiem = meridiem;
        } else if (hour && w.value.fraction.size() == 2 && w.value.fraction.toInt() <= 59) {
            w.hour = w.value.whole.toInt();
            w.minute = w.value.fraction.toInt();
            w.meridiem = meridiem;
        }
    }
}

} // namespace

QList<Token> tokens(const QString &text)
{
    const Text t{text};
    QList<Token> out;
    out.reserve(text.size() / 4);
    QString word;
    bool lineStart = true;
    bool blank = true;
    bool pause = false;
    QChar joiner;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        // lineStart stays set across leading blanks until the first token of the line is stored.
        if (c == u'\n')
            lineStart = true;
        if (c.isSpace()) {
            blank = true;
            joiner = QChar();
            ++i;
            continue;
        }
        Token token;
        // Punctuation also sets blank, so a token directly after a mark is not attached; the mark
        // is kept in joiner instead.
        token.attached = !blank;
        token.lineStart = lineStart;
        token.pause = pause;
        token.joiner = joiner;
        token.start = int(i);
        if (startsNumber(t, i)) {
            token.kind = Token::Kind::Number;
            token.written = std::make_shared<Written>();
            i = readNumber(t, i, *token.written);
            // "1. Buy": the point after it is then read as punctuation and sets pause for the next
            // token.
            token.listMark = lineStart && token.written->plain && (t.at(i) == u'.' || t.at(i) == u')')
                && (t.at(i + 1) == u' ' || t.at(i + 1) == u'\t');
        } else if (c.isLetter()) {
            token.capital = c.isUpper();
            i = readWord(t, i, word);
            token.forms = &NumberForms::wordForms(word);
            // A word found in no table keeps empty text; its forms pointer is enough.
            if (!token.forms->plain())
                token.text = QString(word.constData(), word.size());
        } else if (isSymbol(c)) {
            token.kind = Token::Kind::Symbol;
            token.text = c;
            ++i;
            // "°C" and "°F" become one symbol, "°c" or "°f".
            if (c == u'°' && (t.at(i).toLower() == u'c' || t.at(i).toLower() == u'f') && !t.at(i + 1).isLetter())
                token.text += t.at(i++).toLower();
        } else {
            // Other punctuation separates tokens; a number right after it is
            // not attached to what came before. A mark the writer put for a pause
            // keeps numbers on either side apart ("room six, twelve chairs").
            if (QStringView(u",;.!?…").contains(c))
                pause = true;
            // A mark between two tokens with no blank on either side joins them ("GMT-3", "14/03").
            joiner = !out.isEmpty() && out.last().end == i && i + 1 < text.size() && !text.at(i + 1).isSpace() ? c : QChar();
            // A mark right after another mark clears joiner, because the last token no longer ends
            // at i.
            blank = true;
            ++i;
            continue;
        }
        // Every flag that described the gap before this token is reset once it is stored.
        token.end = int(i);
        out.append(std::move(token));
        lineStart = false;
        blank = false;
        pause = false;
        joiner = QChar();
    }
    // Runs after the scan because it needs the word token after each number.
    readNumberWords(out);
    return out;
}

} // namespace NumberTokens
