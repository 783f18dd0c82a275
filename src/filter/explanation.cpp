/*
 * Builds the report printed for an explain run. The transcript is tidied, then the changed-number,
 * unsaid-number and novel-word guards are run against the answer. Each alignment step, each unsaid
 * digit run and the novel-word count become one line, followed by one verdict line. split divides
 * standard input into the transcript and the answer at the first line that is exactly "---".
 */
#include "explanation.h"

#include "changednumberguard.h"
#include "novelwordguard.h"
#include "tidying.h"
#include "unsaidnumberguard.h"

namespace Explanation {

namespace {

QString quoted(const QString &text)
{
    // The text is copied before replace, which works in place, and its line breaks become the two
    // characters backslash and n, so a value spanning lines still prints on one line of the
    // report.
    return u'"' + QString(text).replace(u'\n', QStringLiteral("\\n")) + u'"';
}

} // namespace

QString explain(const QString &transcript, const QString &answer)
{
    using ChangedNumberGuard::Step;
    const QString text = Tidying::tidied(transcript);
    // The said values are read once and shared: align pairs them with the answer, and
    // unsaidNumbers gets their digit runs.
    const ChangedNumberGuard::Said said = ChangedNumberGuard::said(text);
    const ChangedNumberGuard::Alignment alignment = ChangedNumberGuard::align(answer, said);
    const QStringList unsaid = UnsaidNumberGuard::unsaidNumbers(answer, text, said.digitRuns);
    const NovelWords novel = NovelWordGuard::novelWords(answer, text);

    QString out;
    for (const Step &step : alignment.steps) {
        switch (step.kind) {
        case Step::Kind::Matched:
            out += QStringLiteral("typed ") + quoted(step.typed) + QStringLiteral(" = said ") + quoted(step.said) + u'\n';
            break;
        case Step::Kind::Unsaid:
            out += QStringLiteral("typed ") + quoted(step.typed)
                + QStringLiteral(": refused, no value said at this point or after it is left for it\n");
            break;
        case Step::Kind::Lost:
            out += QStringLiteral("said ") + quoted(step.said) + QStringLiteral(": refused, the answer drops it\n");
            break;
        case Step::Kind::Kept:
            out += QStringLiteral("said ") + quoted(step.said) + QStringLiteral(": kept in the answer's words\n");
            break;
        case Step::Kind::Unit:
            out += QStringLiteral("unit ") + quoted(step.typed) + QStringLiteral(": refused, the speaker said no such unit\n");
            break;
        case Step::Kind::Phrase:
            out += QStringLiteral("words for ") + quoted(step.typed)
                + QStringLiteral(": refused, a time, fraction or decimal the speaker did not say\n");
            break;
        }
    }
    for (const QString &run : unsaid)
        out += QStringLiteral("digits ") + quoted(run) + QStringLiteral(": refused, the speaker never said them\n");
    out += QStringLiteral("words not in the transcript: ") + QString::number(novel.novel) + QStringLiteral(" of ")
        + QString::number(novel.total) + u'\n';

    // Only one reason is printed, checked in this order: too many novel words, then unsaid
    // numbers, then changed values. An answer failing two checks names only the first.
    if (NovelWordGuard::refuses(novel))
        out += QStringLiteral("verdict: refused, the answer has too many words the speaker did not say\n");
    else if (!unsaid.isEmpty())
        out += QStringLiteral("verdict: refused, the answer has ") + QString::number(unsaid.size())
            + QStringLiteral(" numbers not in the transcript\n");
    else if (!alignment.changed.isEmpty())
        out += QStringLiteral("verdict: refused, the answer changes ") + QString::number(alignment.changed.size())
            + (alignment.changed.size() == 1 ? QStringLiteral(" value") : QStringLiteral(" values"))
            + QStringLiteral(" the speaker said\n");
    else
        out += QStringLiteral("verdict: the answer stands (the listed words of the vocabulary are not checked here)\n");
    return out;
}

bool split(const QString &input, QString &transcript, QString &answer)
{
    const QStringList lines = input.split(u'\n');
    // Only the first "---" line separates the two parts; any later one stays inside the answer.
    const qsizetype separator = lines.indexOf(QStringLiteral("---"));
    if (separator < 0)
        return false;
    // With the separator on the first line, the transcript is empty.
    transcript = lines.first(separator).join(u'\n');
    QStringList rest = lines.sliced(separator + 1);
    // Input that ends with a line feed splits into a last empty element, which is dropped once.
    // "a\n---\nb\n" gives the lines a, ---, b and an empty one, so the transcript is "a" and the
    // answer is "b".
    if (!rest.isEmpty() && rest.last().isEmpty())
        rest.removeLast();
    answer = rest.join(u'\n');
    return true;
}

} // namespace Explanation
