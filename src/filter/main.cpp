// Scrivel: reads a raw transcript on standard input, asks the local completion
// server to clean it up, checks the answer against the transcript and prints
// either the answer or, on any doubt, the tidied transcript. Every path exits 0.

#include "answerbudget.h"
#include "changednumberguard.h"
#include "cleanuprequest.h"
#include "completionclient.h"
#include "hintecho.h"
#include "keystrokes.h"
#include "listedwords.h"
#include "novelwordguard.h"
#include "posixfiles.h"
#include "recentrecord.h"
#include "resultbox.h"
#include "scrivelcommandline.h"
#include "shared/serverkeyreader.h"
#include "tidying.h"
#include "unsaidnumberguard.h"

#include "vocabulary/enginevocabulary.h"
#include "vocabulary/vocabularylist.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkRequest>
#include <QSemaphore>
#include <QStringDecoder>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <unistd.h>

using namespace PosixFiles;

namespace {

// The request may go this long without receiving data; the answer itself is
// waited for as long as the transcript's budget allows (AnswerBudget), never
// beyond the speech engine's 60-second limit for the filter.
constexpr int requestTimeoutMs = 55000;
// How often the wait looks for a cancel of the dictation.
constexpr int cancelPollMs = 100;
// How long a cancelled run waits for the engine to drop the dictation.
constexpr int engineDropWaitMs = 5000;
// A dictation is a few kilobytes; a transcript past this is typed as it came,
// without a cleanup, so that it cannot keep the run past the engine's time limit.
constexpr qsizetype maxTranscriptBytes = 1024 * 1024;

void say(const QString &line)
{
    writeAll(STDERR_FILENO, (line + u'\n').toUtf8());
}

// Keeps a copy of what was printed for recovery, unless the dictation was cancelled.
// A transcript past the cap is not copied: the file is read whole by the tray menu.
void keep(const QString &printed)
{
    if (printed.size() <= maxTranscriptBytes)
        RecentRecord::add(qgetenv("TARNIK_RECENT"), printed);
}

// The text as the engine is to type it.
QString typed(const QString &text, bool lineBreaks)
{
    return lineBreaks ? text : Keystrokes::onOneLine(text);
}

// Prints the text as the engine is to type it, and keeps a copy.
void type(const QString &text, bool lineBreaks)
{
    const QString printed = typed(text, lineBreaks);
    writeAll(STDOUT_FILENO, printed.toUtf8());
    keep(printed);
}

// A cancelled run ends without printing, but the engine types the transcript in
// place of an empty answer until it has dropped the dictation itself; so the run
// waits, within a bound, for the engine to leave the dictation's states first.
void waitForEngineToDrop(const QByteArray &runtime)
{
    const QByteArray stateFile = runtime + "/voxtype/state";
    const QDeadlineTimer deadline(engineDropWaitMs);
    while (!deadline.hasExpired()) {
        if (const std::optional<QByteArray> state = readFile(stateFile)) {
            const QByteArray word = state->trimmed();
            if (!word.isEmpty() && word != "transcribing" && word != "outputting")
                return;
        }
        ::usleep(50 * 1000);
    }
}

// The user's list, from the file tarnik names in "TARNIK_VOCABULARY": the entries
// the engine takes too, and the spellings of its speech hint. No variable, an
// empty one, or a file that cannot be read: no list.
struct Vocabulary {
    QList<VocabularyEntry> entries;
    QStringList hintSpellings;
};

Vocabulary vocabulary()
{
    const QString path = qEnvironmentVariable("TARNIK_VOCABULARY");
    if (path.isEmpty())
        return {};
    const std::optional<QString> text = VocabularyList::read(path);
    if (!text)
        return {};
    const EngineVocabulary::Built built = EngineVocabulary::build(VocabularyList::parse(*text).entries);
    return {built.accepted, EngineVocabulary::hintSpellings(built)};
}

// Qt's own diagnostics would add lines to standard error, which carries at most
// one line of Scrivel's per run.
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int main(int argc, char *argv[])
{
    // A reader that went away must not end the run with a signal instead of status 0.
    std::signal(SIGPIPE, SIG_IGN);
    qInstallMessageHandler(dropMessage);

    if (const auto answer = ScrivelCommandLine::answer(argc, argv)) {
        writeAll(STDOUT_FILENO, answer->out);
        writeAll(STDERR_FILENO, answer->err);
        return answer->status;
    }

    std::optional<QByteArray> input = readAll(STDIN_FILENO);
    if (!input || input->isEmpty())
        return 0;
    // Bytes that are not UTF-8 become replacement characters: the speaker's other
    // words are still typed, though no cleanup is asked for a transcript this damaged.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = decoder.decode(*input);
    const bool damaged = decoder.hasError();
    const bool oversized = input->size() > maxTranscriptBytes;
    // Each copy is let go once the next exists: a long transcript is held a few times over.
    input.reset();

    // No control character reaches the engine, from the transcript or the answer.
    QString typeable = Keystrokes::typeable(decoded);
    decoded = QString();
    const QString text = Tidying::tidied(typeable);
    typeable = QString();
    if (Tidying::isBlank(text))
        return 0;

    const QString endpoint = qEnvironmentVariableIsSet("TARNIK_LLAMA") ? qEnvironmentVariable("TARNIK_LLAMA")
                                                                       : CleanupRequest::defaultEndpoint;
    // An empty value names no directory, so it counts as absent; a relative path
    // is resolved against the working directory by the system calls themselves.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // Tarnik marks a dictation the user cancelled: the engine types nothing of it, so
    // there is nothing to clean up, print or keep.
    const QByteArray cancelMark = runtime.isEmpty() ? QByteArray() : runtime + "/dictation-cancelled";
    const auto cancelled = [&cancelMark] { return !cancelMark.isEmpty() && entryExists(cancelMark); };
    if (cancelled()) {
        waitForEngineToDrop(runtime);
        return 0;
    }
    // Tarnik places this mark for users who dictate where Enter and Tab act, such as
    // a terminal: every line break and tab is then typed as a space.
    const bool lineBreaks = runtime.isEmpty() || !entryExists(runtime + "/line-breaks-off");

    if (oversized || damaged) {
        say(oversized ? QStringLiteral("Scrivel: the transcript is longer than 1 MiB; typing it without a cleanup")
                      : QStringLiteral("Scrivel: the transcript is not valid UTF-8; typing it without a cleanup"));
        type(text, lineBreaks);
        return 0;
    }

    // Whisper writes its speech hint back when it hears nothing: there is nothing to type.
    const Vocabulary listed = vocabulary();
    if (HintEcho::isEcho(text, listed.hintSpellings))
        return 0;

    if (!runtime.isEmpty() && entryExists(runtime + "/cleanup-paused")) {
        type(text, lineBreaks);
        return 0;
    }

    const ListedWords listedWords(listed.entries);
    const ListedWords::Transcript transcript = listedWords.read(text);
    std::optional<QByteArray> body;
    if (qEnvironmentVariableIsSet("TARNIK_PROMPT")) {
        if (const std::optional<QByteArray> templateFile = readFile(qgetenv("TARNIK_PROMPT")))
            body = CleanupRequest::requestBody(*templateFile, text,
                                               CleanupRequest::vocabularyText(listedWords.concerning(transcript)));
    }
    if (!body) {
        say(QStringLiteral("Scrivel: no cleanup request template; typing the raw transcript"));
        type(text, lineBreaks);
        return 0;
    }

    const QByteArray state = runtime.isEmpty() ? QByteArray() : runtime + "/cleanup-state";
    if (!state.isEmpty())
        writeAtomically(state, "cleaning");

    // The HTTP client needs an application object; its thread, the box and the
    // semaphore live until the process ends, since a cancelled request's callback
    // may still run after the wait.
    QCoreApplication application(argc, argv);
    ResultBox output;
    QSemaphore done;
    std::optional<CompletionClient> client;
    bool overBudget = false;
    QString budgetText;
    if (const std::optional<QUrl> url = CleanupRequest::completionUrl(endpoint)) {
        QNetworkRequest request(*url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", ServerKeyReader::bearer(ServerKeyReader::read(qgetenv("TARNIK_LLAMA_KEY_FILE"))));
        request.setTransferTimeout(requestTimeoutMs);
        client.emplace(request, *body, output, done);
        client->start();
        // Waited for in short steps, so a cancel is seen at once; the bound stays the same.
        const int waitMs =
            AnswerBudget::waitMs(text, AnswerBudget::parseSpeed(qEnvironmentVariable("TARNIK_CLEANUP_SPEED")));
        const QDeadlineTimer deadline(waitMs);
        bool answered = false;
        while (!answered && !deadline.hasExpired() && !cancelled())
            answered = done.tryAcquire(1, int(qBound(qint64(1), deadline.remainingTime(), qint64(cancelPollMs))));
        if (!answered)
            client->cancel();
        overBudget = !answered && !cancelled();
        if (overBudget)
            budgetText = QString::number(waitMs / 1000.0, 'f', 1);
    }
    if (cancelled()) {
        if (!state.isEmpty())
            ::unlink(state.constData());
        waitForEngineToDrop(runtime);
        std::_Exit(0);
    }
    std::optional<QString> answer;
    bool answerTooLong = false;
    {
        QMutexLocker locker(&output.lock);
        answer = output.value;
        answerTooLong = output.oversized;
    }
    // The answer's control characters are never typed; its line breaks must lay out
    // a list or paragraphs, or the answer is refused below.
    if (answer)
        answer = Keystrokes::typeable(*answer);
    const bool answered = answer && !answer->isEmpty();
    const Keystrokes::Layout layout = answered ? Keystrokes::laidOut(*answer) : Keystrokes::Layout{true, text};
    // An answer that breaks a line where it may not is still judged by the guards
    // first, whose lines say more about an answer that is wrong in content too.
    QString result = answered ? (layout.fits ? layout.text : *answer) : text;
    // An answer that came in as the wait ended is still used. Without one, the
    // guards compare the transcript with itself and add no line of their own.
    if (answerTooLong)
        say(QStringLiteral("Scrivel: the cleanup answer was longer than 1 MiB; typing the raw transcript"));
    else if (overBudget && !answer)
        say(QStringLiteral("Scrivel: no answer within ") + budgetText
            + QStringLiteral(" s; typing the raw transcript"));

    // A listed word the speaker said (in its own or other words) is no new word; one
    // the speaker did not say refuses the answer however few new words it has.
    const ListedWords::Check listedCheck = listedWords.check(result, transcript);
    QList<std::pair<qsizetype, qsizetype>> saidListed;
    for (const ListedWords::Occurrence &occurrence : listedCheck.licensed)
        saidListed.append({occurrence.start, occurrence.end});
    const NovelWords novel = NovelWordGuard::novelWords(result, text, saidListed);
    const ChangedNumberGuard::Said said = ChangedNumberGuard::said(text);
    const QStringList unsaid = UnsaidNumberGuard::unsaidNumbers(result, text, said.digitRuns);
    const QStringList changed = ChangedNumberGuard::changedNumbers(result, said);
    const qsizetype added = listedCheck.unlicensed.size();
    if (added > 0) {
        say(QStringLiteral("Scrivel: output added ") + QString::number(added)
            + (added == 1 ? QStringLiteral(" listed word") : QStringLiteral(" listed words"))
            + QStringLiteral(" the speaker did not say; typing the raw transcript"));
        result = text;
    } else if (NovelWordGuard::refuses(novel)) {
        say(QStringLiteral("Scrivel: output had ") + QString::number(novel.novel) + QStringLiteral(" of ")
            + QString::number(novel.total) + QStringLiteral(" words not in the input; typing the raw transcript"));
        result = text;
    } else if (!unsaid.isEmpty()) {
        say(QStringLiteral("Scrivel: output had ") + QString::number(unsaid.size())
            + QStringLiteral(" numbers not in the input; typing the raw transcript"));
        result = text;
    } else if (!changed.isEmpty()) {
        say(QStringLiteral("Scrivel: output changed ") + QString::number(changed.size())
            + (changed.size() == 1 ? QStringLiteral(" number") : QStringLiteral(" numbers"))
            + QStringLiteral(" the speaker said; typing the raw transcript"));
        result = text;
    } else if (!layout.fits) {
        say(QStringLiteral("Scrivel: output broke a line outside a list or paragraph; typing the raw transcript"));
        result = text;
    } else if (answered && NovelWordGuard::inventedLines(result, text, saidListed) > 0) {
        // A line of nothing but new words, after or before a line break, is a line of
        // the answer's own, however few words it has.
        say(QStringLiteral("Scrivel: output added a line the speaker did not say; typing the raw transcript"));
        result = text;
    } else if (answered) {
        // The cleanup stands: the listed words in it are written as the list spells them.
        result = listedWords.withListedSpellings(result, listedCheck.licensed);
    }

    const QString printed = typed(result, lineBreaks);
    writeAll(STDOUT_FILENO, printed.toUtf8());
    if (!state.isEmpty())
        ::unlink(state.constData());
    keep(printed);
    // The client's thread may still be inside a cancelled request; ending here,
    // rather than unwinding Qt underneath it, keeps the exit immediate.
    std::_Exit(0);
}
