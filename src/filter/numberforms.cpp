/*
 * Builds, once each on first use, the lookup tables that say what a folded word can mean in a
 * spoken number: its value as a number word, its value as a fraction's denominator, the unit or
 * currency id it names, and whether it is a month, a weekday, or a word that may open or follow a
 * number. allForms merges every table into one WordForms per word, so a single lookup gives all of
 * a word's readings at once. wordForms screens each word with a bitset of first letter, last
 * letter and length before it hashes. valueWord turns the many spellings of a unit into one row
 * id, so that "5 kilos" and "5 kg" both give "kg" and count as the same quantity.
 */
#include "numberforms.h"

#include <QHash>

#include <bitset>
#include <optional>

namespace NumberForms {

namespace {

using NumberValue::Whole;

// Spelled numbers with their kind and value; the third field marks an ordinal and the fourth a
// decade plural. For example, "twentieth" reads as Tens 20 ordinal and "thirties" as Tens 30
// decade.
const QHash<QString, NumberWord> &numberWords()
{
    // A function-local static is built once, on the first call, and stays for the life of the
    // program; each table below works the same way.
    static const QHash<QString, NumberWord> table = [] {
        QHash<QString, NumberWord> t;
        const char *units[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
        const char *unitOrdinals[] = {"zeroth", "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth"};
        const char *teens[] = {"ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
        const char *teenOrdinals[] = {"tenth", "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
        const char *tens[] = {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
        const char *tensOrdinals[] = {"twentieth", "thirtieth", "fortieth", "fiftieth", "sixtieth", "seventieth", "eightieth", "ninetieth"};
        const char *decades[] = {"twenties", "thirties", "forties", "fifties", "sixties", "seventies", "eighties", "nineties"};
        // Units and teens share one loop because all four arrays have ten entries with the same
        // index: v = 3 gives "three" 3, "third" 3 ordinal, "thirteen" 13 and "thirteenth" 13
        // ordinal.
        for (int v = 0; v < 10; ++v) {
            t.insert(QLatin1String(units[v]), {Kind::Unit, Whole(v)});
            t.insert(QLatin1String(unitOrdinals[v]), {Kind::Unit, Whole(v), true});
            t.insert(QLatin1String(teens[v]), {Kind::Teen, Whole(10 + v)});
            t.insert(QLatin1String(teenOrdinals[v]), {Kind::Teen, Whole(10 + v), true});
        }
        // Other spoken forms of zero, as in "two oh one"; they are never ordinals.
        t.insert(QStringLiteral("oh"), {Kind::Unit, 0});
        t.insert(QStringLiteral("nil"), {Kind::Unit, 0});
        t.insert(QStringLiteral("nought"), {Kind::Unit, 0});
        t.insert(QStringLiteral("naught"), {Kind::Unit, 0});
        // Index i gives the value 20 + 10i: i = 2 gives "forty", "fortieth" and "forties", all 40.
        for (int i = 0; i < 8; ++i) {
            t.insert(QLatin1String(tens[i]), {Kind::Tens, Whole(20 + 10 * i)});
            t.insert(QLatin1String(tensOrdinals[i]), {Kind::Tens, Whole(20 + 10 * i), true});
            t.insert(QLatin1String(decades[i]), {Kind::Tens, Whole(20 + 10 * i), false, true});
        }
        t.insert(QStringLiteral("hundred"), {Kind::Hundred, 100});
        t.insert(QStringLiteral("hundredth"), {Kind::Hundred, 100, true});
        // The scale is multiplied by 1000 before each insert, so thousand is 1000, million 10^6,
        // billion 10^9 and trillion 10^12; each ordinal is its name plus "th", as in "millionth".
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

// Words that can be the lower part of a fraction, as in "three quarters". Several of them are also
// ordinals in numberWords, and allForms gives such a word both readings.
const QHash<QString, Whole> &denominators()
{
    static const QHash<QString, Whole> table = [] {
        QHash<QString, Whole> t;
        // "half" and "quarter" are not ordinals, and "halves" is not formed by adding s, so these
        // are listed by hand.
        t.insert(QStringLiteral("half"), 2);
        t.insert(QStringLiteral("halves"), 2);
        t.insert(QStringLiteral("quarter"), 4);
        t.insert(QStringLiteral("quarters"), 4);
        const char *ordinals[] = {"third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth",
                                  "eleventh", "twelfth", "sixteenth", "twentieth", "hundredth", "thousandth"};
        // This list runs in parallel with ordinals and the loop is bounded by its size, so both
        // lists must keep the same fourteen entries in the same order.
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

// Each row's id is the shared key: every name and symbol in the row resolves to it, so different
// spellings of the same unit compare equal.
const ValueWordRow valueWordRows[] = {
    {"am", {"morning", "midnight"}, {"am"}},
    {"pm", {"afternoon", "evening", "tonight", "night", "noon"}, {"pm"}},
    // Ratios.
    {"%", {"percent", "percentage", "pct"}, {"%"}},
    {"‰", {"permille", "permil"}, {"‰"}},
    // Mass.
    {"mg", {"milligram", "milligrams", "milligramme", "milligrammes"}, {"mg", "mgs"}},
    {"µg", {"microgram", "micrograms", "microgramme", "microgrammes"}, {"µg", "μg", "mcg", "ug"}},
    {"g", {"gram", "grams", "gramme", "grammes"}, {"g", "gm", "gms"}},
    {"kg", {"kilogram", "kilograms", "kilogramme", "kilogrammes", "kilo", "kilos"}, {"kg", "kgs"}},
    {"t", {"tonne", "tonnes", "ton", "tons"}, {}},
    {"pound", {"pound", "pounds"}, {}},
    {"lb", {}, {"lb", "lbs"}},
    {"oz", {"ounce", "ounces"}, {"oz"}},
    {"st", {"stone", "stones"}, {}},
    // Time.
    {"ns", {"nanosecond", "nanoseconds"}, {"ns"}},
    {"µs", {"microsecond", "microseconds"}, {"µs", "μs"}},
    {"ms", {"millisecond", "milliseconds"}, {"ms", "msec", "msecs"}},
    {"s", {"seconds"}, {"s", "sec", "secs", "second"}},
    {"min", {"minute", "minutes"}, {"min", "mins"}},
    {"h", {"hour", "hours"}, {"h", "hr", "hrs"}},
    {"day", {"day", "days"}, {}},
    {"week", {"week", "weeks"}, {"wk", "wks"}},
    {"month", {"month", "months"}, {"mo", "mos"}},
    {"year", {"year", "years"}, {"yr", "yrs"}},
    // Length.
    {"nm", {"nanometre", "nanometres", "nanometer", "nanometers"}, {"nm"}},
    {"µm", {"micrometre", "micrometres", "micrometer", "micrometers", "micron", "microns"}, {"µm", "μm"}},
    {"mm", {"millimetre", "millimetres", "millimeter", "millimeters"}, {"mm"}},
    {"cm", {"centimetre", "centimetres", "centimeter", "centimeters"}, {"cm"}},
    {"m", {"metre", "metres", "meter", "meters"}, {"m"}},
    {"km", {"kilometre", "kilometres", "kilometer", "kilometers", "klick", "klicks"}, {"km", "kms"}},
    {"in", {"inch", "inches"}, {}},
    {"ft", {"foot", "feet"}, {"ft"}},
    {"yd", {"yard", "yards"}, {"yd", "yds"}},
    {"mi", {"mile", "miles"}, {"mi"}},
    // Area.
    {"ha", {"hectare", "hectares"}, {"ha"}},
    {"acre", {"acre", "acres"}, {"ac"}},
    // Volume, metric, imperial and kitchen.
    {"ml", {"millilitre", "millilitres", "milliliter", "milliliters"}, {"ml", "mls"}},
    {"cl", {"centilitre", "centilitres", "centiliter", "centiliters"}, {"cl"}},
    {"dl", {"decilitre", "decilitres", "deciliter", "deciliters"}, {"dl"}},
    {"l", {"litre", "litres", "liter", "liters"}, {"l"}},
    {"tsp", {"teaspoon", "teaspoons", "teaspoonful", "teaspoonfuls"}, {"tsp", "tsps"}},
    {"tbsp", {"tablespoon", "tablespoons", "tablespoonful", "tablespoonfuls"}, {"tbsp", "tbsps", "tbs"}},
    {"cup", {"cup", "cups"}, {}},
    {"pint", {"pint", "pints"}, {"pt", "pts"}},
    {"quart", {"quart", "quarts"}, {"qt", "qts"}},
    {"gal", {"gallon", "gallons"}, {"gal", "gals"}},
    // Temperature and angle.
    {"°c", {"celsius", "centigrade"}, {"°c", "℃"}},
    {"°f", {"fahrenheit"}, {"°f", "℉"}},
    {"kelvin", {"kelvin", "kelvins"}, {}},
    {"°", {"degree", "degrees"}, {"°", "deg"}},
    {"rad", {"radian", "radians"}, {"rad"}},
    // Speed (the rates of a length and a time are read as pairs).
    {"km/h", {}, {"kph", "kmh", "kmph"}},
    {"mi/h", {}, {"mph"}},
    {"kn", {"knot", "knots"}, {"kn", "kt", "kts"}},
    // Frequency.
    {"hz", {"hertz"}, {"hz"}},
    {"khz", {"kilohertz"}, {"khz"}},
    {"mhz", {"megahertz"}, {"mhz"}},
    {"ghz", {"gigahertz"}, {"ghz"}},
    {"thz", {"terahertz"}, {"thz"}},
    // Electricity.
    {"ma", {"milliamp", "milliamps", "milliampere", "milliamperes"}, {"ma"}},
    {"a", {"amp", "amps", "ampere", "amperes"}, {}},
    {"mv", {"millivolt", "millivolts"}, {"mv"}},
    {"v", {"volt", "volts"}, {"v"}},
    {"kv", {"kilovolt", "kilovolts"}, {"kv"}},
    {"mw", {"milliwatt", "milliwatts"}, {}},
    {"w", {"watt", "watts"}, {"w"}},
    {"kw", {"kilowatt", "kilowatts"}, {"kw"}},
    {"megawatt", {"megawatt", "megawatts"}, {"mw"}},
    {"wh", {}, {"wh"}},
    {"kwh", {}, {"kwh"}},
    {"mwh", {}, {"mwh"}},
    {"ohm", {"ohm", "ohms"}, {"ω", "Ω"}},
    {"kohm", {"kilohm", "kilohms", "kiloohm", "kiloohms"}, {"kω"}},
    {"megohm", {"megohm", "megohms", "megaohm", "megaohms"}, {"mω"}},
    // Data, with their rates.
    {"bit", {"bit", "bits"}, {}},
    {"byte", {"byte", "bytes"}, {}},
    {"kbit", {"kilobit", "kilobits"}, {"kbit", "kbits"}},
    {"mbit", {"megabit", "megabits"}, {"mbit", "mbits"}},
    {"gbit", {"gigabit", "gigabits"}, {"gbit", "gbits"}},
    {"kbit/s", {}, {"kbps"}},
    {"mbit/s", {}, {"mbps"}},
    {"gbit/s", {}, {"gbps"}},
    {"kb", {"kilobyte", "kilobytes", "kibibyte", "kibibytes"}, {"kb", "kib"}},
    {"mb", {"megabyte", "megabytes", "mebibyte", "mebibytes", "megs"}, {"mb", "mib"}},
    {"gb", {"gigabyte", "gigabytes", "gibibyte", "gibibytes", "gigs"}, {"gb", "gib"}},
    {"tb", {"terabyte", "terabytes", "tebibyte", "tebibytes"}, {"tb", "tib"}},
    // Pressure.
    {"pa", {"pascal", "pascals"}, {"pa"}},
    {"hpa", {"hectopascal", "hectopascals"}, {"hpa"}},
    {"kpa", {"kilopascal", "kilopascals"}, {"kpa"}},
    {"bar", {}, {"bar", "bars"}},
    {"mbar", {"millibar", "millibars"}, {"mbar"}},
    {"psi", {}, {"psi"}},
    {"atm", {"atmosphere", "atmospheres"}, {"atm"}},
    // Money.
    {"$", {"dollar", "dollars", "buck", "bucks"}, {"usd"}},
    {"¢", {"cent", "cents"}, {"¢"}},
    {"€", {"euro", "euros"}, {"eur"}},
    {"£", {"quid", "sterling"}, {"gbp"}},
    {"p", {"pence", "penny", "pennies"}, {"p"}},
    {"¥", {"yen"}, {"jpy"}},
    {"₹", {"rupee", "rupees"}, {"inr", "rs"}},
    {"₩", {}, {"won", "krw"}},
    {"₽", {"ruble", "rubles", "rouble", "roubles"}, {"rub"}},
    {"chf", {"franc", "francs"}, {"chf"}},
};

// Two maps from a folded word to its row id: one for names, one for symbols.
struct ValueWordTables {
    QHash<QString, QString> names;
    QHash<QString, QString> symbols;
};

const ValueWordTables &valueWordTables()
{
    static const ValueWordTables tables = [] {
        ValueWordTables t;
        // QHash::insert replaces an existing key, so a key that appears in two rows of the same
        // column keeps the later row's id. fromUtf8 is needed because the rows hold non-ASCII
        // signs such as µ and °. Here "mw" is a symbol only in the megawatt row, so "5 mw" reads
        // as megawatt, while "milliwatts" reads as mw.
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

// One word can carry several forms. "second" is the ordinal 2 and also a symbol for "s"; "fourth"
// is the ordinal 4 and also the denominator 4. operator[] creates an empty entry the first time
// and then sets one field.
const QHash<QString, WordForms> &allForms()
{
    static const QHash<QString, WordForms> table = [] {
        QHash<QString, WordForms> t;
        // Calling the other tables from inside this lambda builds them first, so all of them are
        // complete before the merge.
        for (auto it = numberWords().cbegin(); it != numberWords().cend(); ++it)
            t[it.key()].number = it.value();
        for (auto it = denominators().cbegin(); it != denominators().cend(); ++it)
            t[it.key()].denominator = it.value();
        for (auto it = valueWordTables().names.cbegin(); it != valueWordTables().names.cend(); ++it)
            t[it.key()].name = it.value();
        for (auto it = valueWordTables().symbols.cbegin(); it != valueWordTables().symbols.cend(); ++it)
            t[it.key()].symbol = it.value();
        // Words that may open a number phrase, as in "a hundred", "double oh" or "a dozen".
        for (const char *word : {"a", "an", "and", "double", "triple", "point", "noon", "midnight", "dozen", "twice", "thrice",
                                 "once", "couple", "both"})
            t[QLatin1String(word)].starts = true;
        const char *months[] = {"january", "february", "march", "april", "may", "june", "july", "august", "september",
                                "october", "november", "december"};
        // The slot for May is null because its short form is the name itself, which the main loop
        // has already flagged.
        const char *shortMonths[] = {"jan", "feb", "mar", "apr", nullptr, "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
        for (int m = 0; m < 12; ++m) {
            WordForms &month = t[QLatin1String(months[m])];
            // Months are numbered from 1: January is 1 and December is 12.
            month.month = m + 1;
            // "may" and "march" are common words; like the abbreviations they are
            // read as months only next to a day or a year.
            month.shortMonth = m == 2 || m == 4;
            if (shortMonths[m]) {
                t[QLatin1String(shortMonths[m])].month = m + 1;
                t[QLatin1String(shortMonths[m])].shortMonth = true;
            }
        }
        // "sept" is a second short form of September; the array holds only one short form per
        // month.
        t[QStringLiteral("sept")].month = 9;
        t[QStringLiteral("sept")].shortMonth = true;
        const char *weekdays[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
        // Weekdays are numbered from 1: Monday is 1 and Sunday is 7.
        for (int d = 0; d < 7; ++d)
            t[QLatin1String(weekdays[d])].weekday = d + 1;
        // Only the follows flag is set here, and it is added to whatever other forms the word
        // already has: "p" and "pence" keep their money reading and "m" keeps its metre symbol.
        for (const char *word : {"oclock", "past", "after", "to", "before", "til", "till", "the", "of", "power", "times", "e",
                                 "k", "in", "at", "per", "p", "pence", "minus", "negative", "plus", "or", "version", "v",
                                 "dot", "grand", "score", "m", "of", "square", "sq", "fluid", "fl", "mille", "mil"})
            t[QLatin1String(word)].follows = true;
        return t;
    }();
    return table;
}

// Most words of a dictation are in no table. A bit for each first letter, last
// letter and length that some entry has sends those words past the hash lookup.
struct Shape {
    static constexpr int lengths = 24;
    // 26 × 26 × 24 = 16224 bits, one for each combination of first letter, last letter and length.
    std::bitset<26 * 26 * lengths> bits;

    // A word has no shape when it is empty, 24 or more UTF-16 units long, or begins or ends
    // outside a–z, as uppercase words, "°c" and "µg" do. Such words are not screened out here;
    // they go on to the hash lookup.
    static std::optional<size_t> of(const QString &word)
    {
        if (word.isEmpty() || word.size() >= lengths)
            return std::nullopt;
        const char16_t first = word.front().unicode();
        const char16_t last = word.back().unicode();
        if (first < u'a' || first > u'z' || last < u'a' || last > u'z')
            return std::nullopt;
        // For "ten": (19 × 26 + 13) × 24 + 3 = 12171. The largest possible index, for a 23-unit
        // word running from z to z, is 16223, just inside the bitset.
        return (size_t(first - u'a') * 26 + size_t(last - u'a')) * lengths + size_t(word.size());
    }
};

const Shape &shapes()
{
    // A bit is set for each key that has a shape. Keys without a shape set no bit, yet they are
    // still found, because a looked-up word without a shape skips the screen.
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

// The shared empty result for any word in no table, returned by reference and valid for the life
// of the program.
const WordForms &noForms()
{
    static const WordForms none;
    return none;
}

const WordForms &wordForms(const QString &word)
{
    // A clear bit proves that no key has this shape, so the hash is skipped. A set bit only means
    // that a key might match, and the lookup decides.
    if (const auto bit = Shape::of(word); bit && !shapes().bits.test(*bit))
        return noForms();
    const QHash<QString, WordForms> &table = allForms();
    const auto found = table.constFind(word);
    return found == table.cend() ? noForms() : *found;
}

// Symbols are tried first, and only right after a number; otherwise the names are tried. The
// result is an empty string when neither matches. "5 second" gives "s", but "second" on its own is
// no name and gives an empty string; "seconds" gives "s" anywhere.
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

// Maps a currency sign to the id of its money row, which is the sign itself. "¢" and any other
// character give an empty string.
QString currencySymbol(QChar symbol)
{
    switch (symbol.unicode()) {
    case u'$': return QStringLiteral("$");
    case u'€': return QStringLiteral("€");
    case u'£': return QStringLiteral("£");
    case u'¥': return QStringLiteral("¥");
    case u'₹': return QStringLiteral("₹");
    case u'₩': return QStringLiteral("₩");
    case u'₽': return QStringLiteral("₽");
    default: return {};
    }
}

// True only for the ids h, s, min, ms, day and week; month, year, ns and µs give false.
bool timeUnit(const QString &id)
{
    return id == u"h" || id == u"s" || id == u"min" || id == u"ms" || id == u"day" || id == u"week";
}

// Turns a power id into its energy id: "kw" gives "kwh" and "megawatt" gives "mwh". Any other id,
// including the milliwatt row's "mw", gives an empty string.
QString energyOf(const QString &id)
{
    if (id == u"w")
        return QStringLiteral("wh");
    if (id == u"kw")
        return QStringLiteral("kwh");
    if (id == u"megawatt")
        return QStringLiteral("mwh");
    return {};
}

} // namespace NumberForms
