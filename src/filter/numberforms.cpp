#include "numberforms.h"

#include <QHash>

#include <bitset>
#include <optional>

namespace NumberForms {

namespace {

using NumberValue::Whole;

const QHash<QString, NumberWord> &numberWords()
{
    static const QHash<QString, NumberWord> table = [] {
        QHash<QString, NumberWord> t;
        const char *units[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
        const char *unitOrdinals[] = {"zeroth", "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth"};
        const char *teens[] = {"ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
        const char *teenOrdinals[] = {"tenth", "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
        const char *tens[] = {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
        const char *tensOrdinals[] = {"twentieth", "thirtieth", "fortieth", "fiftieth", "sixtieth", "seventieth", "eightieth", "ninetieth"};
        const char *decades[] = {"twenties", "thirties", "forties", "fifties", "sixties", "seventies", "eighties", "nineties"};
        for (int v = 0; v < 10; ++v) {
            t.insert(QLatin1String(units[v]), {Kind::Unit, Whole(v)});
            t.insert(QLatin1String(unitOrdinals[v]), {Kind::Unit, Whole(v), true});
            t.insert(QLatin1String(teens[v]), {Kind::Teen, Whole(10 + v)});
            t.insert(QLatin1String(teenOrdinals[v]), {Kind::Teen, Whole(10 + v), true});
        }
        t.insert(QStringLiteral("oh"), {Kind::Unit, 0});
        t.insert(QStringLiteral("nought"), {Kind::Unit, 0});
        t.insert(QStringLiteral("naught"), {Kind::Unit, 0});
        for (int i = 0; i < 8; ++i) {
            t.insert(QLatin1String(tens[i]), {Kind::Tens, Whole(20 + 10 * i)});
            t.insert(QLatin1String(tensOrdinals[i]), {Kind::Tens, Whole(20 + 10 * i), true});
            t.insert(QLatin1String(decades[i]), {Kind::Tens, Whole(20 + 10 * i), false, true});
        }
        t.insert(QStringLiteral("hundred"), {Kind::Hundred, 100});
        t.insert(QStringLiteral("hundredth"), {Kind::Hundred, 100, true});
        Whole scale = 1;
        for (const char *word : {"thousand", "million", "billion", "trillion"}) {
            scale *= 1000;
            t.insert(QLatin1String(word), {Kind::Scale, scale});
            t.insert(QLatin1String(word) + QStringLiteral("th"), {Kind::Scale, scale, true});
        }
        return t;
    }();
    return table;
}

const QHash<QString, Whole> &denominators()
{
    static const QHash<QString, Whole> table = [] {
        QHash<QString, Whole> t;
        t.insert(QStringLiteral("half"), 2);
        t.insert(QStringLiteral("halves"), 2);
        t.insert(QStringLiteral("quarter"), 4);
        t.insert(QStringLiteral("quarters"), 4);
        const char *ordinals[] = {"third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth",
                                  "eleventh", "twelfth", "sixteenth", "twentieth", "hundredth", "thousandth"};
        const Whole values[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 20, 100, 1000};
        for (size_t i = 0; i < std::size(values); ++i) {
            t.insert(QLatin1String(ordinals[i]), values[i]);
            t.insert(QLatin1String(ordinals[i]) + u's', values[i]);
        }
        return t;
    }();
    return table;
}

// The words and symbols that change what a number means. A name counts wherever
// it stands; a symbol only right after a number, since most symbols are also
// short words ("am", "s", "m", "in").
struct ValueWordRow {
    const char *id;
    std::initializer_list<const char *> names;
    std::initializer_list<const char *> symbols;
};

const ValueWordRow valueWordRows[] = {
    {"am", {"morning", "midnight"}, {"am"}},
    {"pm", {"afternoon", "evening", "tonight", "night", "noon"}, {"pm"}},
    {"%", {"percent", "percentage", "pct"}, {"%"}},
    {"mg", {"milligram", "milligrams", "milligramme", "milligrammes"}, {"mg", "mgs"}},
    {"µg", {"microgram", "micrograms", "microgramme", "microgrammes"}, {"µg", "μg", "mcg", "ug"}},
    {"g", {"gram", "grams", "gramme", "grammes"}, {"g", "gm", "gms"}},
    {"kg", {"kilogram", "kilograms", "kilogramme", "kilogrammes", "kilo", "kilos"}, {"kg", "kgs"}},
    {"ms", {"millisecond", "milliseconds"}, {"ms", "msec", "msecs"}},
    {"s", {"seconds"}, {"s", "sec", "secs", "second"}},
    {"min", {"minute", "minutes"}, {"min", "mins"}},
    {"h", {"hour", "hours"}, {"h", "hr", "hrs"}},
    {"mm", {"millimetre", "millimetres", "millimeter", "millimeters"}, {"mm"}},
    {"cm", {"centimetre", "centimetres", "centimeter", "centimeters"}, {"cm"}},
    {"m", {"metre", "metres", "meter", "meters"}, {"m"}},
    {"km", {"kilometre", "kilometres", "kilometer", "kilometers"}, {"km", "kms"}},
    {"ml", {"millilitre", "millilitres", "milliliter", "milliliters"}, {"ml", "mls"}},
    {"l", {"litre", "litres", "liter", "liters"}, {"l"}},
    {"kb", {"kilobyte", "kilobytes"}, {"kb", "kib"}},
    {"mb", {"megabyte", "megabytes", "megs"}, {"mb", "mib"}},
    {"gb", {"gigabyte", "gigabytes", "gigs"}, {"gb", "gib"}},
    {"tb", {"terabyte", "terabytes"}, {"tb", "tib"}},
    {"°c", {"celsius", "centigrade"}, {"°c", "℃"}},
    {"°f", {"fahrenheit"}, {"°f", "℉"}},
    {"°", {"degree", "degrees"}, {"°"}},
    {"$", {"dollar", "dollars", "buck", "bucks"}, {"usd"}},
    {"¢", {"cent", "cents"}, {"¢"}},
    {"€", {"euro", "euros"}, {"eur"}},
    {"£", {"quid", "sterling"}, {"gbp"}},
    {"pound", {"pound", "pounds"}, {}},
    {"lb", {}, {"lb", "lbs"}},
    {"oz", {"ounce", "ounces"}, {"oz"}},
    {"¥", {"yen"}, {"jpy"}},
    {"ft", {"foot", "feet"}, {"ft"}},
    {"mi", {"mile", "miles"}, {"mi"}},
    {"in", {"inch", "inches"}, {}},
};

struct ValueWordTables {
    QHash<QString, QString> names;
    QHash<QString, QString> symbols;
};

const ValueWordTables &valueWordTables()
{
    static const ValueWordTables tables = [] {
        ValueWordTables t;
        for (const ValueWordRow &row : valueWordRows) {
            for (const char *name : row.names)
                t.names.insert(QString::fromUtf8(name), QString::fromUtf8(row.id));
            for (const char *symbol : row.symbols)
                t.symbols.insert(QString::fromUtf8(symbol), QString::fromUtf8(row.id));
        }
        return t;
    }();
    return tables;
}

const QHash<QString, WordForms> &allForms()
{
    static const QHash<QString, WordForms> table = [] {
        QHash<QString, WordForms> t;
        for (auto it = numberWords().cbegin(); it != numberWords().cend(); ++it)
            t[it.key()].number = it.value();
        for (auto it = denominators().cbegin(); it != denominators().cend(); ++it)
            t[it.key()].denominator = it.value();
        for (auto it = valueWordTables().names.cbegin(); it != valueWordTables().names.cend(); ++it)
            t[it.key()].name = it.value();
        for (auto it = valueWordTables().symbols.cbegin(); it != valueWordTables().symbols.cend(); ++it)
            t[it.key()].symbol = it.value();
        for (const char *word : {"a", "an", "and", "double", "triple", "point", "noon", "midnight", "dozen", "twice", "thrice"})
            t[QLatin1String(word)].starts = true;
        for (const char *word : {"oclock", "past", "after", "to", "before", "til", "till", "the", "of", "power", "times", "e",
                                 "k", "in", "at", "per", "p", "pence", "minus", "negative", "plus", "or", "version", "v"})
            t[QLatin1String(word)].follows = true;
        return t;
    }();
    return table;
}

// Most words of a dictation are in no table. A bit for each first letter, last
// letter and length that some entry has sends those words past the hash lookup.
struct Shape {
    static constexpr int lengths = 24;
    std::bitset<26 * 26 * lengths> bits;

    static std::optional<size_t> of(const QString &word)
    {
        if (word.isEmpty() || word.size() >= lengths)
            return std::nullopt;
        const char16_t first = word.front().unicode();
        const char16_t last = word.back().unicode();
        if (first < u'a' || first > u'z' || last < u'a' || last > u'z')
            return std::nullopt;
        return (size_t(first - u'a') * 26 + size_t(last - u'a')) * lengths + size_t(word.size());
    }
};

const Shape &shapes()
{
    static const Shape shape = [] {
        Shape s;
        for (auto it = allForms().cbegin(); it != allForms().cend(); ++it) {
            if (const auto bit = Shape::of(it.key()))
                s.bits.set(*bit);
        }
        return s;
    }();
    return shape;
}

} // namespace

const WordForms &noForms()
{
    static const WordForms none;
    return none;
}

const WordForms &wordForms(const QString &word)
{
    if (const auto bit = Shape::of(word); bit && !shapes().bits.test(*bit))
        return noForms();
    const QHash<QString, WordForms> &table = allForms();
    const auto found = table.constFind(word);
    return found == table.cend() ? noForms() : *found;
}

QString valueWord(const QString &key, bool afterNumber)
{
    const ValueWordTables &tables = valueWordTables();
    if (afterNumber) {
        const auto symbol = tables.symbols.constFind(key);
        if (symbol != tables.symbols.cend())
            return *symbol;
    }
    return tables.names.value(key);
}

QString currencySymbol(QChar symbol)
{
    switch (symbol.unicode()) {
    case u'$': return QStringLiteral("$");
    case u'€': return QStringLiteral("€");
    case u'£': return QStringLiteral("£");
    case u'¥': return QStringLiteral("¥");
    default: return {};
    }
}

} // namespace NumberForms
