#include "unsaidnumberguard.h"

#include "numbervalue.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

enum class Kind { None, Unit, Teen, Tens, Hundred, Scale };

struct NumberWord {
    Kind kind;
    quint64 value;
};

using NumberWords = std::unordered_map<std::string_view, NumberWord>;

const NumberWords &numberWords()
{
    static const NumberWords table = [] {
        NumberWords t;
        const char *units[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
        const char *unitOrdinals[] = {nullptr, "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth"};
        const char *teens[] = {"ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
        const char *teenOrdinals[] = {"tenth", "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
        const char *tens[] = {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
        const char *tensOrdinals[] = {"twentieth", "thirtieth", "fortieth", "fiftieth", "sixtieth", "seventieth", "eightieth", "ninetieth"};
        for (quint64 v = 0; v < 10; ++v) {
            t.emplace(units[v], NumberWord{Kind::Unit, v});
            if (unitOrdinals[v])
                t.emplace(unitOrdinals[v], NumberWord{Kind::Unit, v});
            t.emplace(teens[v], NumberWord{Kind::Teen, 10 + v});
            t.emplace(teenOrdinals[v], NumberWord{Kind::Teen, 10 + v});
        }
        t.emplace("oh", NumberWord{Kind::Unit, 0});
        for (quint64 i = 0; i < 8; ++i) {
            t.emplace(tens[i], NumberWord{Kind::Tens, 20 + 10 * i});
            t.emplace(tensOrdinals[i], NumberWord{Kind::Tens, 20 + 10 * i});
        }
        t.emplace("hundred", NumberWord{Kind::Hundred, 100});
        t.emplace("thousand", NumberWord{Kind::Scale, 1000});
        t.emplace("million", NumberWord{Kind::Scale, 1000000});
        t.emplace("billion", NumberWord{Kind::Scale, 1000000000});
        return t;
    }();
    return table;
}

NumberWord lookUp(std::string_view word)
{
    const NumberWords &table = numberWords();
    const auto found = table.find(word);
    return found == table.end() ? NumberWord{Kind::None, 0} : found->second;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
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

    void read(std::string_view word, std::string_view next)
    {
        bool hasDigit = false;
        bool hasLetter = false;
        for (char c : word)
            (isDigit(c) ? hasDigit : hasLetter) = true;
        if (hasDigit) {
            endNumber();
            if (hasLetter) {
                size_t start = 0;
                for (size_t i = 0; i <= word.size(); ++i) {
                    if (i < word.size() && isDigit(word[i]))
                        continue;
                    if (i > start)
                        said.insert(latin1(word.substr(start, i - start)));
                    start = i + 1;
                }
            } else {
                said.insert(latin1(word));
                said.insert(latin1(word.substr(std::min(word.find_first_not_of('0'), word.size()))));
            }
            return;
        }

        NumberWord number = lookUp(word);
        if (word == "a") {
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
            if (!(word == "and" && inNumber))
                endNumber();
            break;
        }
    }
};

} // namespace

namespace UnsaidNumberGuard {

QSet<QString> saidNumbers(const QString &transcript)
{
    // The words of asciiWords(_, keepLetters: true), as views into one lower-cased
    // ASCII copy of the text with a space wherever a word ends. A pause the writer
    // marked (a comma, a full stop) is a word of its own, "|", that ends a spoken
    // number and its run: "a thousand. Fifteen" says 1000 and 15, never 1015.
    const QString plain = withoutThousandsSeparators(transcript);
    std::string folded(size_t(plain.size()), ' ');
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const char16_t u = plain.at(i).unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z'))
            folded[size_t(i)] = char(u);
        else if (u >= u'A' && u <= u'Z')
            folded[size_t(i)] = char(u - u'A' + u'a');
        else if (u == u',' || u == u';' || u == u'.' || u == u'!' || u == u'?' || u == u'…')
            folded[size_t(i)] = '|';
    }
    std::vector<std::string_view> words;
    for (size_t start = folded.find_first_not_of(' '); start != std::string::npos;) {
        size_t end = start + 1;
        if (folded[start] != '|') {
            while (end < folded.size() && folded[end] != ' ' && folded[end] != '|')
                ++end;
        }
        words.push_back(std::string_view(folded).substr(start, end - start));
        start = folded.find_first_not_of(' ', end);
    }

    Reader reader;
    for (size_t i = 0; i < words.size(); ++i)
        reader.read(words[i], i + 1 < words.size() ? words[i + 1] : std::string_view());
    reader.endNumber();
    return reader.said;
}

QStringList unsaidNumbers(const QString &in, const QString &from)
{
    return unsaidNumbers(in, from, {});
}

QStringList unsaidNumbers(const QString &in, const QString &from, const QSet<QString> &alsoSaid)
{
    QSet<QString> said = saidNumbers(from);
    said.unite(alsoSaid);
    QStringList unsaid;
    for (const QString &line : in.split(u'\n')) {
        const QString plain = withoutThousandsSeparators(withoutListNumber(line));
        for (const QString &run : asciiWords(plain, false)) {
            if (NumberValue::zerosOnly(run) || said.contains(run) || said.contains(withoutLeadingZeros(run)))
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
    return NumberValue::withoutLeadingZeros(text);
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
