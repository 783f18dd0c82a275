#include "valuewords.h"

#include "numberforms.h"
#include "spokennumber.h"

#include <QSet>

namespace ValueWords {

namespace {

using NumberTokens::Token;
using SpokenNumber::wordAt;

bool isLength(const QString &id)
{
    static const QSet<QString> lengths{QStringLiteral("nm"), QStringLiteral("µm"), QStringLiteral("mm"), QStringLiteral("cm"),
                                       QStringLiteral("m"),  QStringLiteral("km"), QStringLiteral("in"), QStringLiteral("ft"),
                                       QStringLiteral("yd"), QStringLiteral("mi")};
    return lengths.contains(id);
}

// The id of one token alone: a currency or unit symbol, or a word of the tables.
QString single(const QList<Token> &tokens, qsizetype i, bool afterNumber, bool longSymbols)
{
    if (i < 0 || i >= tokens.size())
        return {};
    const Token &token = tokens.at(i);
    if (token.kind == Token::Kind::Symbol) {
        const QString id = NumberForms::currencySymbol(token.text.at(0));
        return id.isEmpty() ? NumberForms::valueWord(token.text, true) : id;
    }
    if (token.kind != Token::Kind::Word)
        return {};
    const NumberForms::WordForms &forms = *token.forms;
    // "5 A" is five amperes; "two a day" is not.
    if (token.text == u"a" && token.capital && afterNumber && !token.attached)
        return QStringLiteral("a");
    if ((afterNumber || (longSymbols && token.text.size() >= 3)) && !forms.symbol.isEmpty())
        return forms.symbol;
    return forms.name;
}

} // namespace

std::optional<Found> at(const QList<Token> &tokens, qsizetype i, bool afterNumber, bool longSymbols)
{
    // Most words are in no table, and none of those is a value word.
    if (tokens.at(i).kind == Token::Kind::Word && tokens.at(i).forms->plain())
        return std::nullopt;
    if (tokens.at(i).kind == Token::Kind::Number)
        return std::nullopt;
    const QString &word = wordAt(tokens, i);
    Found found;
    found.end = i + 1;
    if ((word == QLatin1String("a") || word == QLatin1String("p")) && afterNumber && wordAt(tokens, i + 1) == QLatin1String("m")) {
        // "seven fifteen a m": the recogniser's letters for a.m.
        found.id = word == QLatin1String("a") ? QStringLiteral("am") : QStringLiteral("pm");
        found.end = i + 2;
        return found;
    }
    if (word == QLatin1String("per") && (wordAt(tokens, i + 1) == QLatin1String("mille") || wordAt(tokens, i + 1) == QLatin1String("mil"))) {
        found.id = QStringLiteral("‰");
        found.end = i + 2;
        return found;
    }
    if ((word == QLatin1String("cent") || word == QLatin1String("cents")) && wordAt(tokens, i - 1) == QLatin1String("per")) {
        found.id = QStringLiteral("%");
        return found;
    }
    if (word == QLatin1String("square") || word == QLatin1String("sq")) {
        const QString unit = single(tokens, i + 1, true, longSymbols);
        if (!isLength(unit))
            return std::nullopt;
        found.id = QStringLiteral("sq:") + unit;
        found.parts = {unit};
        found.end = i + 2;
        return found;
    }
    if ((word == QLatin1String("fluid") || word == QLatin1String("fl")) && single(tokens, i + 1, true, longSymbols) == u"oz") {
        found.id = QStringLiteral("floz");
        found.end = i + 2;
        return found;
    }
    found.id = single(tokens, i, afterNumber, longSymbols);
    if (found.id.isEmpty())
        return std::nullopt;
    // "degrees celsius" is °C.
    if (found.id == u"°") {
        const QString scale = single(tokens, i + 1, true, longSymbols);
        if (scale == u"°c" || scale == u"°f") {
            found.id = scale;
            found.end = i + 2;
            return found;
        }
    }

    // A rate: "km/h", "km per hour", "kilometres an hour", "MB/s".
    const qsizetype next = found.end;
    qsizetype over = -1;
    if (next < tokens.size() && tokens.at(next).joiner == u'/')
        over = next;
    else if (wordAt(tokens, next) == QLatin1String("per") || wordAt(tokens, next) == QLatin1String("an")
             || wordAt(tokens, next) == QLatin1String("a"))
        over = next + 1;
    if (over >= 0) {
        const QString time = single(tokens, over, true, longSymbols);
        if (NumberForms::timeUnit(time)) {
            found.parts = {found.id, time};
            found.id += u'/' + time;
            found.end = over + 1;
            return found;
        }
    }
    // "kilowatt hours" is kWh.
    if (const QString energy = NumberForms::energyOf(found.id);
        !energy.isEmpty() && single(tokens, next, true, longSymbols) == u"h") {
        found.parts = {found.id};
        found.id = energy;
        found.end = next + 1;
        return found;
    }
    // "m²", "ft³".
    if (next < tokens.size() && tokens.at(next).kind == Token::Kind::Symbol && tokens.at(next).attached
        && (tokens.at(next).text == u"²" || tokens.at(next).text == u"³") && isLength(found.id)) {
        found.parts = {found.id};
        found.id = (tokens.at(next).text == u"²" ? QStringLiteral("sq:") : QStringLiteral("cu:")) + found.id;
        found.end = next + 1;
    }
    return found;
}

bool sourced(const QString &id, const QSet<QString> &said)
{
    if (said.contains(id))
        return true;
    if (id == u"£" || id == u"lb")
        return said.contains(QStringLiteral("pound"));
    if (id == u"pound")
        return said.contains(QStringLiteral("£")) || said.contains(QStringLiteral("lb"));
    if (id == u"°")
        return said.contains(QStringLiteral("°c")) || said.contains(QStringLiteral("°f"));
    return false;
}

} // namespace ValueWords
