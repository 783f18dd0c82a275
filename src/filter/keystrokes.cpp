#include "keystrokes.h"

#include "shared/textcontrols.h"

#include <QStringList>

namespace {

using TextControls::isBidiControl;
using TextControls::isLineBreak;

bool isHorizontalSpace(QChar c)
{
    return c != u'\n' && c.isSpace();
}

// The code point at `i` (a surrogate pair read whole) and its length in UTF-16 units.
char32_t codePointAt(QStringView text, qsizetype i, qsizetype *length)
{
    const char16_t u = text.at(i).unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(u, text.at(i + 1).unicode());
    }
    *length = 1;
    return u;
}

bool hasWord(QStringView line)
{
    for (qsizetype i = 0; i < line.size();) {
        qsizetype length;
        if (QChar::isLetterOrNumber(codePointAt(line, i, &length)))
            return true;
        i += length;
    }
    return false;
}

// The length of a list item's indent and marker with the white space after it
// ("- ", "  * ", "• ", "3. ", "12) ", "b) ", "(4) ", "2、"), or 0 for any other line.
qsizetype listMarkerLength(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && isHorizontalSpace(line.at(i)))
        ++i;
    if (i >= line.size())
        return 0;
    bool spaceNeeded = true;
    if (QStringView(u"-*•–·‣◦").contains(line.at(i))) {
        ++i;
    } else {
        const bool opened = line.at(i) == u'(';
        if (opened)
            ++i;
        const qsizetype start = i;
        while (i < line.size() && i - start < 3 && line.at(i) >= u'0' && line.at(i) <= u'9')
            ++i;
        const bool digits = i > start;
        // A single letter as a marker is written "a)" or "(a)", never "a.": a
        // sentence may begin with "I. ".
        if (!digits && i < line.size() && line.at(i).toLatin1() != 0 && QChar::isLetter(line.at(i).unicode()))
            ++i;
        if (i == start || i >= line.size())
            return 0;
        const QChar close = line.at(i);
        if (close == u')')
            ++i;
        else if (!opened && digits && close == u'.')
            ++i;
        else if (!opened && digits && close == u'、') {
            ++i;
            spaceNeeded = false;
        } else
            return 0;
    }
    if (spaceNeeded && (i >= line.size() || !isHorizontalSpace(line.at(i))))
        return 0;
    while (i < line.size() && isHorizontalSpace(line.at(i)))
        ++i;
    return i;
}

// A line whose last word is followed by a sentence's end (or a colon that opens a
// list), possibly inside closing quotes or brackets: ". ", "!", "?", "…", ":", ";",
// and their Chinese, Japanese, Arabic and Devanagari forms.
bool endsSentence(QStringView line)
{
    qsizetype end = line.size();
    while (end > 0 && QStringView(u"\"'”’»)]」』）").contains(line.at(end - 1)))
        --end;
    if (end < 2 || !QStringView(u".!?…:;。！？：；؟।").contains(line.at(end - 1)))
        return false;
    // The mark ends a word: ". " after a space is no sentence's end.
    qsizetype before = end - 1;
    while (before > 0 && QStringView(u".!?…").contains(line.at(before - 1)))
        --before;
    if (before == 0)
        return false;
    const QChar last = line.at(before - 1);
    return last.isLetterOrNumber() || last.isMark() || last.isLowSurrogate()
        || QStringView(u"\"'”’»)]」』）").contains(last);
}

// A letter's salutation ("Dear Anna,"): a comma after a word ends the line, and a
// blank line follows it.
bool isSalutation(QStringView line)
{
    return line.size() >= 2 && (line.back() == u',' || line.back() == u'，') && line.at(line.size() - 2).isLetter();
}

// The line with its spaces and tabs at the end dropped, and its tabs outside a list
// item's indent and marker typed as spaces.
QString tidiedLine(QStringView line)
{
    qsizetype end = line.size();
    while (end > 0 && isHorizontalSpace(line.at(end - 1)))
        --end;
    QString result = line.first(end).toString();
    const qsizetype keep = qMin(listMarkerLength(line), end);
    for (qsizetype i = keep; i < result.size(); ++i) {
        if (result.at(i) == u'\t')
            result[i] = u' ';
    }
    return result;
}

} // namespace

namespace Keystrokes {

QString typeable(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue; // the line feed that follows stands for both
        if (isLineBreak(c))
            result.append(u'\n');
        else if (c == u'\t' || (QChar::category(c) != QChar::Other_Control && !isBidiControl(c)))
            result.append(QChar(c));
    }
    return result;
}

Layout laidOut(const QString &answer)
{
    if (!answer.contains(u'\n'))
        return {true, tidiedLine(answer)};
    const QStringList lines = answer.split(u'\n');
    QStringList typed;
    typed.reserve(lines.size());
    for (const QString &line : lines)
        typed.append(tidiedLine(line));

    // Neither before the first word nor after the last.
    if (!hasWord(typed.constFirst()) || !hasWord(typed.constLast()))
        return {false, QString()};
    qsizetype previous = 0; // the last line with words
    for (qsizetype i = 1; i < typed.size(); ++i) {
        if (typed.at(i).isEmpty()) {
            // One blank line splits paragraphs; a second one is a key press of its own.
            if (typed.at(i - 1).isEmpty())
                return {false, QString()};
            continue;
        }
        // A line of punctuation or symbols alone is nobody's words.
        if (!hasWord(typed.at(i)))
            return {false, QString()};
        const QString &before = typed.at(previous);
        const bool paragraph = i - previous == 2;
        if (listMarkerLength(before) == 0 && !endsSentence(before) && !(paragraph && isSalutation(before)))
            return {false, QString()};
        previous = i;
    }
    return {true, typed.join(u'\n')};
}

QString onOneLine(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (!text.at(i).isSpace()) {
            result.append(text.at(i++));
            continue;
        }
        const qsizetype start = i;
        bool breaks = false;
        for (; i < text.size() && text.at(i).isSpace(); ++i) {
            if (text.at(i) == u'\n')
                breaks = true;
        }
        if (breaks)
            result.append(u' ');
        else
            result.append(QStringView(text).sliced(start, i - start));
    }
    result.replace(u'\t', u' ');
    return result;
}

} // namespace Keystrokes
