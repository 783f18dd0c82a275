// libFuzzer target over Scrivel's pure parts: tidying and the guards on a
// transcript and an answer, what may be typed of them, the token limit and the wait
// for it, and the handling of a completion response body and of a speed text. It
// also holds the fast parts to plain reference versions and to the rule that a
// transcript compared with itself is never refused.
//
// Input: the first byte picks the case, the rest is its data. For the transcript
// case a 0xFF byte (never part of UTF-8) separates the transcript from the answer.

#include "answerbudget.h"
#include "changednumberguard.h"
#include "explanation.h"
#include "cleanuprequest.h"
#include "hintecho.h"
#include "keystrokes.h"
#include "listedwords.h"
#include "novelwordguard.h"
#include "textwords.h"
#include "tidying.h"
#include "unsaidnumberguard.h"

#include "vocabulary/vocabularylist.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// Inputs up to this size are also checked against the slow references.
constexpr qsizetype referenceLimit = 2048;

void expect(bool holds)
{
    if (!holds)
        __builtin_trap();
}

QString referenceWithoutThousandsSeparators(QString text)
{
    static const QRegularExpression separator(QStringLiteral("[0-9],[0-9][0-9][0-9]"));
    for (;;) {
        const QRegularExpressionMatch match = separator.match(text);
        if (!match.hasMatch())
            return text;
        text.remove(match.capturedStart() + 1, 1);
    }
}

QString referenceWithoutListNumber(const QString &line)
{
    static const QRegularExpression listNumber(QStringLiteral("^[ \\t]*[0-9]+[.)][ \\t]+"));
    QString result = line;
    const QRegularExpressionMatch match = listNumber.match(result);
    if (match.hasMatch())
        result.remove(match.capturedStart(), match.capturedLength());
    return result;
}

// The guard with a plain substring search in place of the word finder.
NovelWords referenceNovelWords(const QString &in, const QString &from)
{
    QByteArray haystack;
    TextWords::forEach(from, [&haystack](const TextWords::Word &word) { haystack += word.key; });
    NovelWords count;
    TextWords::forEach(in, [&](const TextWords::Word &word) {
        ++count.total;
        bool digits = true;
        for (char c : word.key)
            digits = digits && c >= '0' && c <= '9';
        if (!digits && !haystack.contains(word.key))
            ++count.novel;
    });
    return count;
}

// No control character but the line feed and the tab; no bidirectional override.
bool typeable(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((c.category() == QChar::Other_Control && u != u'\n' && u != u'\t') || u == u'\u202E' || u == u'\u2066')
            return false;
    }
    return true;
}

void checkKeystrokes(const QString &text)
{
    const QString typed = Keystrokes::typeable(text);
    expect(typeable(typed) && Keystrokes::typeable(typed) == typed);
    const Keystrokes::Layout layout = Keystrokes::laidOut(typed);
    if (layout.fits) {
        expect(typeable(layout.text) && !layout.text.contains(QStringLiteral("\n\n\n")));
        expect(!layout.text.startsWith(u'\n') && !layout.text.endsWith(u'\n'));
    }
    const QString line = Keystrokes::onOneLine(typed);
    expect(!line.contains(u'\n') && !line.contains(u'\t'));
}

// A list with every kind of entry: sound-alikes, heard forms, phrases that share a
// word, symbols, digits, apostrophes, accents and a common word.
const ListedWords &listed()
{
    static const ListedWords words(VocabularyList::parse(QStringLiteral(
                                                              "Kubernetes\nkubectl\ncooper netties -> Kubernetes\n"
                                                              "Jen Alvarez\nJen\nAlvarez Jen\nC#\nWeb3\nO'Brien\n"
                                                              "Zoë\nGo\nnode js -> Node.js\n"))
                                       .entries);
    return words;
}

void checkListedWords(const QString &answer, const QString &transcript)
{
    const ListedWords::Check check = listed().check(answer, transcript);
    QList<ListedWords::Occurrence> all = check.licensed + check.unlicensed;
    std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    qsizetype after = 0;
    for (const ListedWords::Occurrence &occurrence : all) {
        expect(occurrence.start >= after && occurrence.start < occurrence.end && occurrence.end <= answer.size());
        after = occurrence.end;
    }
    QList<std::pair<qsizetype, qsizetype>> exempt;
    for (const ListedWords::Occurrence &occurrence : check.licensed)
        exempt.append({occurrence.start, occurrence.end});
    expect(NovelWordGuard::novelWords(answer, transcript, exempt).novel
           <= NovelWordGuard::novelWords(answer, transcript).novel);
    const QString kept = listed().withListedSpellings(answer, check.licensed);
    expect(kept.size() >= 0);
}

void checkGuards(const QString &answer, const QString &transcript)
{
    checkListedWords(answer, transcript);
    const NovelWords novel = NovelWordGuard::novelWords(answer, transcript);
    const ChangedNumberGuard::Said said = ChangedNumberGuard::said(transcript);
    const QStringList unsaid = UnsaidNumberGuard::unsaidNumbers(answer, transcript, said.digitRuns);
    const QStringList changed = ChangedNumberGuard::changedNumbers(answer, said);
    expect(novel.novel >= 0 && novel.novel <= novel.total);
    // The alignment names every refusal as a line of its own, and shows each match
    // with the transcript's words.
    const ChangedNumberGuard::Alignment alignment = ChangedNumberGuard::align(answer, said);
    expect(alignment.changed == changed);
    qsizetype refusals = 0;
    for (const ChangedNumberGuard::Step &step : alignment.steps) {
        const bool refusing = step.kind != ChangedNumberGuard::Step::Kind::Matched && step.kind != ChangedNumberGuard::Step::Kind::Kept;
        refusals += refusing ? 1 : 0;
        expect(step.kind != ChangedNumberGuard::Step::Kind::Matched || !step.said.isEmpty());
    }
    expect(refusals == changed.size());
    for (const ChangedNumberGuard::SaidAtom &atom : said.atoms)
        expect(atom.span.first >= 0 && atom.span.first < atom.span.end && atom.span.end <= said.tokenText.size());
    expect(!Explanation::explain(transcript, answer).isEmpty());
    (void)NovelWordGuard::refuses(novel);
    (void)unsaid;
    (void)changed;
    const qsizetype invented = NovelWordGuard::inventedLines(answer, transcript);
    expect(invented >= 0 && invented <= novel.novel && invented <= answer.count(u'\n') + 1);

    if (answer.size() + transcript.size() <= referenceLimit) {
        const NovelWords reference = referenceNovelWords(answer, transcript);
        expect(novel.novel == reference.novel && novel.total == reference.total);
        // The regular-expression references refuse to match text with a lone
        // surrogate at all; the hand-written scanners read it as any other character.
        if (answer.isValidUtf16()) {
            expect(UnsaidNumberGuard::withoutThousandsSeparators(answer) == referenceWithoutThousandsSeparators(answer));
            for (const QString &line : answer.split(u'\n'))
                expect(UnsaidNumberGuard::withoutListNumber(line) == referenceWithoutListNumber(line));
        }
    }
}

void transcriptAndAnswer(QByteArrayView data)
{
    const qsizetype split = data.indexOf('\xff');
    const QByteArrayView transcriptBytes = split < 0 ? data : data.first(split);
    const QByteArrayView answerBytes = split < 0 ? QByteArrayView() : data.sliced(split + 1);

    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString decoded = decoder.decode(transcriptBytes);
    checkKeystrokes(decoded);
    const QString text = Tidying::tidied(Keystrokes::typeable(decoded));
    if (Tidying::isBlank(text))
        return;

    // The token limit and the wait stay within their bounds for any transcript.
    expect(AnswerBudget::tokenLimit(text) >= 35);
    const int wait = AnswerBudget::waitMs(text, std::nullopt);
    expect(wait >= AnswerBudget::floorMs && wait <= AnswerBudget::ceilingMs);

    // No answer: the transcript is compared with itself and must pass.
    expect(NovelWordGuard::novelWords(text, text).novel == 0);
    expect(NovelWordGuard::inventedLines(text, text) == 0);
    expect(UnsaidNumberGuard::unsaidNumbers(text, text).isEmpty());
    expect(ChangedNumberGuard::changedNumbers(text, text).isEmpty());
    expect(listed().check(text, text).unlicensed.isEmpty());
    (void)HintEcho::isEcho(text, {QStringLiteral("Kubernetes"), QStringLiteral("Jen Alvarez"), QStringLiteral("kubectl")});
    const QString slot = CleanupRequest::vocabularyText(listed().concerning(text));
    (void)CleanupRequest::requestBody(R"({"prompt":"{{VOCABULARY}}{{TRANSCRIPT}}"})", text, slot);
    checkGuards(QString::fromUtf8(answerBytes).trimmed(), text);
}

void responseBody(QByteArrayView data)
{
    // The same bytes as a speed: any parsed one is positive and gives a bounded wait.
    if (const std::optional<AnswerBudget::Speed> speed = AnswerBudget::parseSpeed(QString::fromUtf8(data))) {
        expect(speed->generation > 0 && speed->prompt > 0);
        const int wait = AnswerBudget::waitMs(QStringLiteral("a short dictation"), speed);
        expect(wait >= AnswerBudget::floorMs && wait <= AnswerBudget::ceilingMs);
    }
    const std::optional<QString> answer = CleanupRequest::answerFromBody(data.toByteArray());
    if (answer)
        checkGuards(*answer, QStringLiteral("five oh five, nineteen eighty four, a thousand and one words"));
}

// Answers may hold any UTF-16, lone surrogates included (a JSON body can escape them).
void rawAnswer(QByteArrayView data)
{
    const QString answer(reinterpret_cast<const QChar *>(data.data()), data.size() / 2);
    checkKeystrokes(answer);
    checkGuards(answer, Tidying::tidied(QStringLiteral("one two three, café 4th <|x|> ok")));
    (void)Tidying::collapsingRepeats(answer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0:
        transcriptAndAnswer(rest);
        break;
    case 1:
        responseBody(rest);
        break;
    default:
        rawAnswer(rest);
        break;
    }
    return 0;
}
