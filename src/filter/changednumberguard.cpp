// Reading the answer's numbers with their forms, and looking them up among the
// values the transcript composes.

#include "changednumberguard.h"

#include "numberforms.h"
#include "numbertokens.h"
#include "saidvalues.h"
#include "spokennumber.h"

namespace ChangedNumberGuard {

namespace {

using NumberTokens::Token;
using NumberTokens::Written;
using NumberValue::Whole;

// A reading of one written number: every requirement must be met, each by any of
// its keys. A number with several readings ("12/25": a fraction, or a date's two
// numbers) is said when one of them is.
using Requirement = QStringList;
using Reading = QList<Requirement>;

QList<Reading> readings(const Written &w)
{
    if (!w.versionParts.isEmpty())
        return {{{NumberValue::versionKey(w.versionParts)}}};
    if (w.hour >= 0) {
        const QStringList matches = NumberValue::timeMatches(w.hour, w.minute, w.meridiem);
        return {{matches.isEmpty() ? QStringList{QStringLiteral("x:")} : matches}};
    }
    if (w.denominator != 0) {
        if (w.numerator == 0)
            return {};
        Requirement fraction;
        if (const auto key = NumberValue::fractionKey(w.numerator, w.denominator))
            fraction.append(*key);
        if (const auto decimal = NumberValue::fractionDecimal(w.numerator, w.denominator))
            fraction.append(NumberValue::numberKey(*decimal));
        QList<Reading> all{{fraction.isEmpty() ? QStringList{QStringLiteral("x:")} : fraction}};
        if (w.text.contains(u'/'))
            all.append(Reading{{NumberValue::numberKey(w.numerator)}, {NumberValue::numberKey(w.denominator)}});
        return all;
    }
    if (w.decade) {
        const Whole decade = w.value.whole.size() <= 6 ? w.value.whole.toULongLong() : 0;
        Requirement keys{NumberValue::decadeKey(decade)};
        if (decade < 100) {
            keys.append(NumberValue::decadeKey(1900 + decade));
            keys.append(NumberValue::decadeKey(2000 + decade));
        } else if (decade >= 1900 && decade < 2100) {
            keys.append(NumberValue::decadeKey(decade % 100));
        }
        return {{keys}};
    }
    if (w.value.isZero() && !w.leadingZeros)
        return {};
    QList<Reading> all{{{w.leadingZeros ? NumberValue::digitStringKey(w.value.whole) : NumberValue::numberKey(w.value)}}};
    if (!w.groups.isEmpty()) {
        Reading parts;
        for (const QString &group : w.groups) {
            if (!NumberValue::zerosOnly(group))
                parts.append({NumberValue::wholeRunKey(group)});
        }
        all.append(parts);
    }
    return all;
}

bool met(const Requirement &requirement, const QSet<QString> &values)
{
    for (const QString &key : requirement) {
        if (values.contains(key))
            return true;
    }
    return false;
}

bool said(const QList<Reading> &all, const QSet<QString> &values)
{
    for (const Reading &reading : all) {
        bool everyOne = true;
        for (const Requirement &requirement : reading)
            everyOne = everyOne && met(requirement, values);
        if (everyOne)
            return true;
    }
    return all.isEmpty();
}

// "2 1/2": a whole number and a fraction below one after it.
std::optional<Requirement> mixedNumber(const Written &whole, const Written &fraction)
{
    if (!whole.plain || whole.value.whole.size() > 9 || fraction.denominator == 0
        || fraction.numerator >= fraction.denominator || !fraction.text.contains(u'/'))
        return std::nullopt;
    const Whole numerator = Whole(whole.value.whole.toULongLong()) * fraction.denominator + fraction.numerator;
    Requirement keys;
    if (const auto key = NumberValue::fractionKey(numerator, fraction.denominator))
        keys.append(*key);
    if (const auto decimal = NumberValue::fractionDecimal(numerator, fraction.denominator))
        keys.append(NumberValue::numberKey(*decimal));
    return keys;
}

// Whether the transcript has a word for what the value word id means.
bool sourced(const QString &id, const QSet<QString> &valueWords)
{
    if (valueWords.contains(id))
        return true;
    if (id == u"£" || id == u"lb")
        return valueWords.contains(QStringLiteral("pound"));
    if (id == u"pound")
        return valueWords.contains(QStringLiteral("£")) || valueWords.contains(QStringLiteral("lb"));
    if (id == u"°")
        return valueWords.contains(QStringLiteral("°c")) || valueWords.contains(QStringLiteral("°f"));
    return false;
}

// A spoken number of the answer is said when the transcript has every one of its
// words, or has its value in any form.
bool spokenSaid(const QList<Token> &tokens, const SpokenNumber::Reading &r, const Said &s)
{
    bool everyWord = true;
    for (qsizetype i = r.first; i < r.end && everyWord; ++i)
        everyWord = s.words.contains(tokens.at(i).text);
    if (everyWord)
        return true;
    if (!r.valid)
        return false;
    if (r.decade
        && (s.values.contains(NumberValue::decadeKey(r.value)) || s.values.contains(NumberValue::decadeKey(1900 + r.value))
            || s.values.contains(NumberValue::decadeKey(2000 + r.value))))
        return true;
    return s.values.contains(NumberValue::numberKey(r.value));
}

QString spokenText(const QList<Token> &tokens, const SpokenNumber::Reading &r)
{
    QStringList words;
    for (qsizetype i = r.first; i < r.end; ++i)
        words.append(tokens.at(i).text);
    return words.join(u' ');
}

// "minus 12" is -12, unless the minus stands between two numbers or in "plus or minus".
Written signedBySign(const QList<Token> &tokens, qsizetype i)
{
    Written w = tokens.at(i).number();
    const QString &before = SpokenNumber::wordAt(tokens, i - 1);
    if ((before == QLatin1String("minus") || before == QLatin1String("negative")) && !w.value.negative
        && !(i >= 2 && (tokens.at(i - 2).kind == Token::Kind::Number
                        || SpokenNumber::formsAt(tokens, i - 2).number.kind != NumberForms::Kind::None
                        || SpokenNumber::wordAt(tokens, i - 2) == QLatin1String("or"))))
        w.value.negative = true;
    return w;
}

} // namespace

QStringList changedNumbers(const QString &answer, const Said &s)
{
    const QList<Token> tokens = NumberTokens::tokens(answer);
    QStringList changed;
    Whole lastListNumber = 0;
    bool afterNumber = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token &token = tokens.at(i);
        if (token.kind == Token::Kind::Number) {
            const Written &w = token.number();
            afterNumber = true;
            // List numbers are formatting only while they count 1, 2, 3 down the lines.
            if (token.listMark && w.value.whole.size() <= 9) {
                const Whole n = w.value.whole.toULongLong();
                if (n == 1 || n == lastListNumber + 1) {
                    lastListNumber = n;
                    afterNumber = false;
                    continue;
                }
            }
            if (i + 1 < tokens.size() && tokens.at(i + 1).kind == Token::Kind::Number && !tokens.at(i + 1).attached) {
                if (const auto mixed = mixedNumber(w, tokens.at(i + 1).number()); mixed && met(*mixed, s.values)) {
                    ++i;
                    continue;
                }
            }
            // After "version", 2.10 is not 2.1.
            const QString &before = SpokenNumber::wordAt(tokens, i - 1);
            const bool version = (before == QLatin1String("version") || before == QLatin1String("v"))
                && !w.value.fraction.isEmpty() && w.versionParts.isEmpty() && w.hour < 0;
            QList<Reading> all = readings(signedBySign(tokens, i));
            if (version) {
                // A version is compared part by part; "version 2.0" still says 2.
                Requirement keys{NumberValue::versionKey({w.value.whole, w.value.fraction})};
                if (NumberValue::zerosOnly(w.value.fraction))
                    keys.append(NumberValue::numberKey(w.value));
                all = {{keys}};
            }
            if (!said(all, s.values))
                changed.append(w.text);
            continue;
        }
        if (token.kind == Token::Kind::Symbol) {
            QString id = NumberForms::currencySymbol(token.text.at(0));
            if (id.isEmpty())
                id = NumberForms::valueWord(token.text, true);
            if (!id.isEmpty() && !sourced(id, s.valueWords))
                changed.append(token.text);
            afterNumber = false;
            continue;
        }
        if (token.forms->plain()) {
            afterNumber = false;
            continue;
        }
        const QString &word = token.text;
        const QString id = (word == QLatin1String("cent") || word == QLatin1String("cents"))
                && SpokenNumber::wordAt(tokens, i - 1) == QLatin1String("per")
            ? QStringLiteral("%")
            : afterNumber && !token.forms->symbol.isEmpty() ? token.forms->symbol : token.forms->name;
        if (!id.isEmpty() && !sourced(id, s.valueWords))
            changed.append(word);
        afterNumber = false;
        if (const auto r = SpokenNumber::read(tokens, i)) {
            // "Oh" alone is an exclamation far more often than a zero.
            if (!(r->digitWord && word == QLatin1String("oh")) && !spokenSaid(tokens, *r, s))
                changed.append(spokenText(tokens, *r));
            afterNumber = true;
            i = r->end - 1;
            continue;
        }
        if (word == QLatin1String("dozen") && !s.words.contains(word))
            changed.append(word);
    }
    // Times, fractions and decimals in words, which may keep every word of the
    // transcript while changing its value: "quarter to nine" for "quarter past
    // nine", "zero point zero five" for "zero point five".
    for (const QString &key : SaidValues::read(tokens, true).values) {
        const bool time = key.startsWith(u"c:") || key.startsWith(u"t:");
        const bool part = key.startsWith(u"f:") || (key.startsWith(u"n:") && key.contains(u'.'));
        if ((time || part) && !s.values.contains(key))
            changed.append(key.sliced(2));
    }
    return changed;
}

QStringList changedNumbers(const QString &answer, const QString &transcript)
{
    return changedNumbers(answer, said(transcript));
}

} // namespace ChangedNumberGuard
