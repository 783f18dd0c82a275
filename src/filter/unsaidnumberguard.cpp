#include "unsaidnumberguard.h"

#include <QHash>

namespace {

enum class Kind { None, Unit, Teen, Tens, Hundred, Scale };

struct NumberWord {
    Kind kind;
    quint64 value;
};

const QHash<QString, NumberWord> &numberWords()
{
    static const QHash<QString, NumberWord> table = [] {
        QHash<QString, NumberWord> t;
        const char *units[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
        const char *unitOrdinals[] = {nullptr, "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth"};
        const char *teens[] = {"ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
        const char *teenOrdinals[] = {"tenth", "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
        const char *tens[] = {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
        const char *tensOrdinals[] = {"twentieth", "thirtieth", "fortieth", "fiftieth", "sixtieth", "seventieth", "eightieth", "ninetieth"};
        for (quint64 v = 0; v < 10; ++v) {
            t.insert(QString::fromLatin1(units[v]), {Kind::Unit, v});
            if (unitOrdinals[v])
                t.insert(QString::fromLatin1(unitOrdinals[v]), {Kind::Unit, v});
            t.insert(QString::fromLatin1(teens[v]), {Kind::Teen, 10 + v});
            t.insert(QString::fromLatin1(teenOrdinals[v]), {Kind::Teen, 10 + v});
        }
        t.insert(QStringLiteral("oh"), {Kind::Unit, 0});
        for (quint64 i = 0; i < 8; ++i) {
            t.insert(QString::fromLatin1(tens[i]), {Kind::Tens, 20 + 10 * i});
            t.insert(QString::fromLatin1(tensOrdinals[i]), {Kind::Tens, 20 + 10 * i});
        }
        t.insert(QStringLiteral("hundred"), {Kind::Hundred, 100});
        t.insert(QStringLiteral("thousand"), {Kind::Scale, 1000});
        t.insert(QStringLiteral("million"), {Kind::Scale, 1000000});
        t.insert(QStringLiteral("billion"), {Kind::Scale, 1000000000});
        return t;
    }();
    return table;
}

NumberWord lookUp(const QString &word)
{
    return numberWords().value(word, NumberWord{Kind::None, 0});
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool zerosOnly(const QString &run)
{
    for (QChar c : run) {
        if (c != u'0')
            return false;
    }
    return true;
}

// Signed decimal of a value that may have wrapped around.
QString decimal(quint64 value)
{
    return QString::number(qint64(value));
}

// The reader of one transcript: its working values and the two recurring actions.
struct Reader {
    QSet<QString> said;
    quint64 current = 0;
    quint64 sum = 0;
    Kind last = Kind::None;
    bool inNumber = false;
    QStringList run;

    void completeNumber()
    {
        const QString number = decimal(sum + current);
        said.insert(number);
        run.append(number);
        current = 0;
        sum = 0;
        last = Kind::None;
    }

    // Numbers spoken one after another also count joined: every stretch of the
    // run, each stretch growing until it holds 16 characters or more.
    void closeRun()
    {
        for (qsizetype i = 0; i < run.size(); ++i) {
            QString joined;
            for (qsizetype j = i; j < run.size() && joined.size() < 16; ++j) {
                joined += run.at(j);
                said.insert(joined);
            }
        }
        run.clear();
    }

    void endNumber()
    {
        if (inNumber)
            completeNumber();
        closeRun();
        inNumber = false;
    }

    void read(const QString &word, const QString &next)
    {
        bool hasDigit = false;
        bool hasLetter = false;
        for (QChar c : word)
            (isDigit(c) ? hasDigit : hasLetter) = true;
        if (hasDigit) {
            endNumber();
            if (hasLetter) {
                for (const QString &digits : UnsaidNumberGuard::asciiWords(word, false))
                    said.insert(digits);
            } else {
                said.insert(word);
                said.insert(UnsaidNumberGuard::withoutLeadingZeros(word));
            }
            return;
        }

        NumberWord number = lookUp(word);
        if (word == u"a") {
            const Kind nextKind = lookUp(next).kind;
            if (nextKind == Kind::Hundred || nextKind == Kind::Scale)
                number = {Kind::Unit, 1};
        }
        switch (number.kind) {
        case Kind::Unit:
            said.insert(decimal(number.value));
            if (inNumber && (last == Kind::Unit || last == Kind::Teen))
                completeNumber();
            current += number.value;
            last = Kind::Unit;
            inNumber = true;
            break;
        case Kind::Teen:
        case Kind::Tens:
            said.insert(decimal(number.value));
            if (inNumber && (last == Kind::Unit || last == Kind::Teen || last == Kind::Tens))
                completeNumber();
            current += number.value;
            last = number.kind;
            inNumber = true;
            break;
        case Kind::Hundred:
            current = (current <= 1 ? 1 : current) * 100;
            last = Kind::Hundred;
            inNumber = true;
            break;
        case Kind::Scale:
            sum += number.value * (current != 0 ? current : sum == 0 ? 1 : 0);
            current = 0;
            last = Kind::Scale;
            inNumber = true;
            break;
        case Kind::None:
            if (!(word == u"and" && inNumber))
                endNumber();
            break;
        }
    }
};

} // namespace

namespace UnsaidNumberGuard {

QSet<QString> saidNumbers(const QString &transcript)
{
    Reader reader;
    const QStringList words = asciiWords(withoutThousandsSeparators(transcript), true);
    for (qsizetype i = 0; i < words.size(); ++i)
        reader.read(words.at(i), i + 1 < words.size() ? words.at(i + 1) : QString());
    reader.endNumber();
    return reader.said;
}

QStringList unsaidNumbers(const QString &in, const QString &from)
{
    const QSet<QString> said = saidNumbers(from);
    QStringList unsaid;
    for (const QString &line : in.split(u'\n')) {
        const QString plain = withoutThousandsSeparators(withoutListNumber(line));
        for (const QString &run : asciiWords(plain, false)) {
            if (zerosOnly(run) || said.contains(run) || said.contains(withoutLeadingZeros(run)))
                continue;
            unsaid.append(run);
        }
    }
    return unsaid;
}

QStringList asciiWords(const QString &text, bool keepLetters)
{
    QStringList words;
    QString word;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (isDigit(c) || (keepLetters && u >= u'a' && u <= u'z')) {
            word.append(c);
        } else if (keepLetters && u >= u'A' && u <= u'Z') {
            word.append(QChar(u - u'A' + u'a'));
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

QString withoutLeadingZeros(const QString &text)
{
    qsizetype zeros = 0;
    while (zeros < text.size() && text.at(zeros) == u'0')
        ++zeros;
    return text.sliced(zeros);
}

QString withoutThousandsSeparators(const QString &text)
{
    if (!text.contains(u','))
        return text;
    // Deleting such a comma never spoils another match and can only create one
    // further left (a comma whose three following digits it interrupted), and the
    // digit before a deletable comma is never itself deleted. So one pass from the
    // right, judging each comma by the already final text after it, gives the same
    // text as deleting first matches one at a time, in linear time.
    QString kept(text.size(), Qt::Uninitialized);
    qsizetype start = text.size();
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        const bool separator = c == u',' && i > 0 && isDigit(text.at(i - 1))
            && text.size() - start >= 3 && isDigit(kept.at(start)) && isDigit(kept.at(start + 1))
            && isDigit(kept.at(start + 2));
        if (!separator)
            kept[--start] = c;
    }
    return kept.sliced(start);
}

QString withoutListNumber(const QString &line)
{
    qsizetype i = 0;
    while (i < line.size() && isBlank(line.at(i)))
        ++i;
    const qsizetype digits = i;
    while (i < line.size() && isDigit(line.at(i)))
        ++i;
    if (i == digits || i == line.size() || (line.at(i) != u'.' && line.at(i) != u')'))
        return line;
    const qsizetype blanks = ++i;
    while (i < line.size() && isBlank(line.at(i)))
        ++i;
    return i == blanks ? line : line.sliced(i);
}

} // namespace UnsaidNumberGuard
