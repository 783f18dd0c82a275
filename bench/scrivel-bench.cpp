// Prints Scrivel's performance figures: the median time of a whole scrivel run
// against a completion-server double that answers at once, without and with a
// 500-entry list of the user's words, and the time of tidying plus the guards on
// 5,000- and 50,000-word transcripts and answers, again without and with the list.
// Run through bench/scrivel, which builds it.

#include "benchfigures.h"
#include "changednumberguard.h"
#include "cleanuprequest.h"
#include "listedwords.h"
#include "llamadouble.h"
#include "novelwordguard.h"
#include "scrivelprocess.h"
#include "tidying.h"
#include "unsaidnumberguard.h"

#include "vocabulary/enginevocabulary.h"
#include "vocabulary/vocabularylist.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <sys/resource.h>
#include <optional>
#include <cstdio>
#include <random>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double milliseconds(const timespec &t)
{
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CPU time of this thread: unlike the wall clock, it does not count the time the
// thread waited for a processor, which on a busy machine is most of it.
double threadCpuMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return milliseconds(t);
}

// CPU time of all ended child processes together.
double childrenCpuMs()
{
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Times {
    std::vector<double> wall;
    std::vector<double> cpu;
};

struct Dictation {
    QString transcript; // as the speech engine writes it
    QString answer;     // as a cleanup model would return it
};

// Listed words as the recogniser mishears them, and as the list spells them.
const QList<std::pair<QString, QString>> misheard = {
    {QStringLiteral("cooper netties"), QStringLiteral("Kubernetes")},
    {QStringLiteral("cube cuddle"), QStringLiteral("kubectl")},
    {QStringLiteral("gravana"), QStringLiteral("Grafana")},
    {QStringLiteral("jen alvares"), QStringLiteral("Jen Alvarez")},
    {QStringLiteral("tar nick"), QStringLiteral("Tarnik")},
    {QStringLiteral("postgres sequel"), QStringLiteral("PostgreSQL")},
};

// A 500-entry list such as a user might keep: the misheard words above, made-up
// product names and surnames, people's names of two words, a fifth with a heard
// form, a few with symbols or digits.
QString generatedList()
{
    static const QStringList onsets = QStringLiteral("b br c d dr f g gr k kl l m n p pr r s st t tr v z").split(u' ');
    static const QStringList vowels = QStringLiteral("a e i o u ai ea").split(u' ');
    static const QStringList codas = QStringLiteral("n r x l s k nd rk").split(u' ');
    std::mt19937 random(7);
    const auto syllable = [&](bool last) {
        return onsets.at(random() % onsets.size()) + vowels.at(random() % vowels.size())
            + (last || random() % 3 == 0 ? codas.at(random() % codas.size()) : QString());
    };
    QStringList lines{QStringLiteral("# generated for the bench")};
    for (const auto &[heard, spelling] : misheard)
        lines.append(spelling);
    while (lines.size() <= 500) {
        const int kind = int(random() % 20);
        QStringList parts;
        const int syllables = 2 + int(random() % 2);
        for (int i = 0; i < syllables; ++i)
            parts.append(syllable(i == syllables - 1));
        QString word = parts.join(QString());
        word[0] = word.at(0).toUpper();
        if (kind < 4) { // a heard form: the syllables apart
            lines.append(parts.join(u' ') + QStringLiteral(" -> ") + word);
        } else if (kind < 8) { // a person: two words
            QString second = syllable(false) + syllable(true);
            second[0] = second.at(0).toUpper();
            lines.append(word + u' ' + second);
        } else if (kind == 8) {
            lines.append(word + QStringLiteral(".js"));
        } else if (kind == 9) {
            lines.append(word + QString::number(random() % 10));
        } else {
            lines.append(word);
        }
    }
    return lines.join(u'\n') + u'\n';
}

QList<VocabularyEntry> generatedEntries()
{
    return EngineVocabulary::build(VocabularyList::parse(generatedList()).entries).accepted;
}

// Sentences of everyday words with spoken numbers; the answer capitalises and
// punctuates them, writes the numbers in digits and drops the fillers.
Dictation dictation(int words, unsigned seed, bool listedWords = false)
{
    static const QStringList vocabulary = QStringLiteral(
        "the meeting is at noon so we should probably talk about budget for next quarter and then "
        "review what marketing sent over yesterday because I think there were some numbers that did "
        "not add up with our forecast please remind me to call Sarah after lunch she wanted update on "
        "contract renewal also order more coffee for office kitchen it keeps running out every week "
        "let us schedule follow up with design team about new landing page draft looks great but "
        "copy needs work")
                                              .split(u' ');
    static const QList<std::pair<QString, QString>> numbers = {
        {QStringLiteral("twenty five"), QStringLiteral("25")},
        {QStringLiteral("nineteen eighty four"), QStringLiteral("1984")},
        {QStringLiteral("a thousand"), QStringLiteral("1,000")},
        {QStringLiteral("three hundred and two"), QStringLiteral("302")},
        {QStringLiteral("five oh five"), QStringLiteral("505")},
        {QStringLiteral("zero point zero five millilitres"), QStringLiteral("0.05 ml")},
        {QStringLiteral("half past nine pm"), QStringLiteral("9:30 p.m.")},
        {QStringLiteral("minus twelve degrees"), QStringLiteral("-12°")},
        {QStringLiteral("three quarters"), QStringLiteral("3/4")},
        {QStringLiteral("a dozen"), QStringLiteral("12")},
        {QStringLiteral("ten milligrams"), QStringLiteral("10 mg")},
        {QStringLiteral("sixty two dollars"), QStringLiteral("$62")},
        {QStringLiteral("one point two million"), QStringLiteral("1,200,000")},
        {QStringLiteral("the nineteen sixties"), QStringLiteral("the 1960s")},
        {QStringLiteral("fifteen percent"), QStringLiteral("15%")},
        {QStringLiteral("on the ninth of may"), QStringLiteral("on 9 May")},
        {QStringLiteral("three dozen"), QStringLiteral("36")},
        {QStringLiteral("two point four gigahertz"), QStringLiteral("2.4 GHz")},
        {QStringLiteral("fifty kilometres an hour"), QStringLiteral("50 km/h")},
        {QStringLiteral("twice"), QStringLiteral("twice")},
        {QStringLiteral("eight k"), QStringLiteral("8k")},
        {QStringLiteral("on monday"), QStringLiteral("on Monday")},
    };
    std::mt19937 random(seed);
    Dictation d;
    int written = 0;
    while (written < words) {
        const int length = 8 + int(random() % 8);
        QStringList spoken;
        QStringList cleaned;
        bool afterNumber = false;
        for (int i = 0; i < length; ++i) {
            // Never two in a row, nor one after "and": "a thousand and fifty" is one number.
            const bool numberHere = !afterNumber && random() % 8 == 0;
            afterNumber = numberHere;
            if (listedWords && random() % 25 == 0) {
                const auto &[heard, spelling] = misheard.at(random() % misheard.size());
                spoken.append(heard);
                cleaned.append(spelling);
            } else if (numberHere) {
                const auto &number = numbers.at(random() % numbers.size());
                spoken.append(number.first);
                cleaned.append(number.second);
            } else if (random() % 30 == 0) {
                spoken.append(QStringLiteral("um"));
            } else {
                const QString &word = vocabulary.at(random() % vocabulary.size());
                spoken.append(word);
                cleaned.append(word);
                afterNumber = word == QLatin1String("and");
            }
        }
        written += length;
        if (!cleaned.isEmpty()) {
            cleaned.first()[0] = cleaned.first().at(0).toUpper();
            cleaned.last().append(u'.');
        }
        // The recogniser ends its sentences with a full stop, as the cleanup does.
        d.transcript += spoken.join(u' ') + QStringLiteral(". ");
        d.answer += cleaned.join(u' ') + u' ';
    }
    return d;
}

// Times of tidying the transcript and running the guards: the novel-word guard,
// and for numbers the digit check and the value check; with a list, also the
// listed words that concern the transcript (the request's slot), the check of
// the answer's listed words, and their spellings.
Times checkingTimes(const Dictation &d, int repetitions, const ListedWords &listed = ListedWords())
{
    Times times;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuMs();
        const QString text = Tidying::tidied(d.transcript);
        const ListedWords::Transcript heard = listed.read(text);
        const QString slot = CleanupRequest::vocabularyText(listed.concerning(heard));
        const ListedWords::Check check = listed.check(d.answer, heard);
        QList<std::pair<qsizetype, qsizetype>> exempt;
        for (const ListedWords::Occurrence &occurrence : check.licensed)
            exempt.append({occurrence.start, occurrence.end});
        const NovelWords novel = NovelWordGuard::novelWords(d.answer, text, exempt);
        const ChangedNumberGuard::Said said = ChangedNumberGuard::said(text);
        const QStringList unsaid = UnsaidNumberGuard::unsaidNumbers(d.answer, text, said.digitRuns);
        const QStringList changed = ChangedNumberGuard::changedNumbers(d.answer, said);
        const QString printed = listed.withListedSpellings(d.answer, check.licensed);
        times.cpu.push_back(threadCpuMs() - cpu);
        times.wall.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (!check.unlicensed.isEmpty() || (!listed.isEmpty() && (check.licensed.isEmpty() || slot.isEmpty())))
            std::printf("  (note: the listed words were not all found: %lld said, %lld not)\n",
                        static_cast<long long>(check.licensed.size()), static_cast<long long>(check.unlicensed.size()));
        (void)printed;
        if (NovelWordGuard::refuses(novel) || !unsaid.isEmpty() || !changed.isEmpty())
            std::printf("  (note: the generated answer was refused: %lld novel of %lld, %lld unsaid, %lld changed)\n",
                        static_cast<long long>(novel.novel), static_cast<long long>(novel.total),
                        static_cast<long long>(unsaid.size()), static_cast<long long>(changed.size()));
    }
    return times;
}

// The times of whole runs with the given input, in milliseconds; none when a run
// did not print what was expected.
std::optional<Times> timedRuns(int runs, const QByteArray &input, const QByteArray &expected, const LlamaDouble &server,
                               const QString &runtime, const QString &vocabulary = QString())
{
    Times times;
    for (int i = 0; i < runs; ++i) {
        ScrivelProcess run;
        run.setEnvironment(QStringLiteral("TARNIK_LLAMA"), server.endpoint());
        // The double, like the real server, answers only with its key.
        run.setEnvironment(QStringLiteral("TARNIK_LLAMA_KEY_FILE"), server.keyFile());
        run.setEnvironment(QStringLiteral("TARNIK_PROMPT"),
                           QStringLiteral(TARNIK_SOURCE_DIR "/resources/prompts/small.json"));
        run.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        if (!vocabulary.isEmpty())
            run.setEnvironment(QStringLiteral("TARNIK_VOCABULARY"), vocabulary);
        const double cpu = childrenCpuMs();
        if (!run.run(input) || run.out != expected) {
            std::printf("whole run: unexpected result \"%s\"\n", run.out.constData());
            return std::nullopt;
        }
        times.wall.push_back(double(run.elapsedMs));
        times.cpu.push_back(childrenCpuMs() - cpu);
    }
    return times;
}

struct WholeRuns {
    double plain = 0;
    double listed = 0;
};

// The median wall times of a whole run, without and with the list, or none when
// the runs could not be made.
std::optional<WholeRuns> wholeRuns(int runs)
{
    QTemporaryDir dir;
    LlamaDouble server(dir.path());
    const QByteArray answer = "So I think the meeting is at noon tomorrow.";
    if (!server.start({{QStringLiteral("content"), QString::fromUtf8(answer)}})) {
        std::printf("whole run: the completion-server double did not start\n");
        return std::nullopt;
    }
    // Empty input ends a run right after the process has started: the share of a
    // run that is the system's (loading Qt and its libraries) rather than scrivel's.
    const auto start = timedRuns(runs, {}, {}, server, dir.path());
    const auto whole = timedRuns(runs, "so um I think the meeting is at noon tomorrow\n", answer, server,
                                 dir.path());
    if (!start || !whole)
        return std::nullopt;
    std::printf("whole scrivel run, answer at once, over %d runs (goal: median under 30 ms):\n"
                "  wall time median %.1f ms (min %.1f ms), CPU time median %.1f ms\n",
                runs, median(whole->wall), *std::min_element(whole->wall.begin(), whole->wall.end()),
                median(whole->cpu));
    std::printf("  of which process start alone (a run on empty input): wall time median %.1f ms (min %.1f ms), "
                "CPU time median %.1f ms\n",
                median(start->wall), *std::min_element(start->wall.begin(), start->wall.end()), median(start->cpu));

    // With the list: the file read and indexed, its slot filled, a sound-alike
    // licensed and its spelling kept.
    const QString vocabulary = dir.filePath(QStringLiteral("vocabulary.txt"));
    QFile file(vocabulary);
    if (!file.open(QIODevice::WriteOnly) || file.write(generatedList().toUtf8()) < 0)
        return std::nullopt;
    file.close();
    const QByteArray listedAnswer = "So I think the Kubernetes meeting with Jen Alvarez is at noon tomorrow.";
    server.steer({{QStringLiteral("content"),
                   QStringLiteral("So I think the kubernetes meeting with jen alvarez is at noon tomorrow.")}});
    const auto listed = timedRuns(runs, "so um I think the cooper netties meeting with jen alvares is at noon tomorrow\n",
                                  listedAnswer, server, dir.path(), vocabulary);
    if (!listed)
        return std::nullopt;
    std::printf("whole scrivel run with a 500-entry list, over %d runs (goal: median under 30 ms):\n"
                "  wall time median %.1f ms (min %.1f ms), CPU time median %.1f ms\n",
                runs, median(listed->wall), *std::min_element(listed->wall.begin(), listed->wall.end()),
                median(listed->cpu));
    return WholeRuns{median(whole->wall), median(listed->wall)};
}

// Reading and indexing the list, as each run does before it asks.
Times listLoadingTimes(int repetitions)
{
    const QString text = generatedList();
    Times times;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuMs();
        const EngineVocabulary::Built built = EngineVocabulary::build(VocabularyList::parse(text).entries);
        const ListedWords listed(built.accepted);
        const QStringList hint = EngineVocabulary::hintSpellings(built);
        times.cpu.push_back(threadCpuMs() - cpu);
        times.wall.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (i == 0)
            std::printf("the list: %lld entries accepted of 501 lines, %lld in the speech hint\n",
                        static_cast<long long>(built.accepted.size()), static_cast<long long>(hint.size()));
    }
    return times;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);

    const std::optional<WholeRuns> whole = wholeRuns(50);

    const Dictation small = dictation(5000, 1);
    const Dictation large = dictation(50000, 2);
    checkingTimes(small, 3); // warm-up: first-use tables, allocator
    const Times smallTimes = checkingTimes(small, 31);
    const Times largeTimes = checkingTimes(large, 11);
    std::printf("tidying + the guards, 5,000 words (goal: under 5 ms):\n"
                "  CPU time median %.2f ms, wall time median %.2f ms\n",
                median(smallTimes.cpu), median(smallTimes.wall));
    std::printf("tidying + the guards, 50,000 words (goal: at most 12 times the 5,000-word time):\n"
                "  CPU time median %.2f ms (%.1f times), wall time median %.2f ms (%.1f times)\n",
                median(largeTimes.cpu), median(largeTimes.cpu) / median(smallTimes.cpu), median(largeTimes.wall),
                median(largeTimes.wall) / median(smallTimes.wall));

    const ListedWords listed(generatedEntries());
    const Times loading = listLoadingTimes(11);
    std::printf("reading and indexing the 500-entry list: CPU time median %.2f ms\n", median(loading.cpu));
    const Dictation smallListed = dictation(5000, 3, true);
    const Dictation largeListed = dictation(50000, 4, true);
    checkingTimes(smallListed, 3, listed);
    const Times smallListedTimes = checkingTimes(smallListed, 31, listed);
    const Times smallUnlisted = checkingTimes(smallListed, 31);
    const Times largeListedTimes = checkingTimes(largeListed, 11, listed);
    std::printf("tidying + the guards with the 500-entry list, 5,000 words (goal: under 5 ms):\n"
                "  CPU time median %.2f ms, wall time median %.2f ms; the same dictation without the list %.2f ms\n",
                median(smallListedTimes.cpu), median(smallListedTimes.wall), median(smallUnlisted.cpu));
    std::printf("tidying + the guards with the list, 50,000 words (goal: at most 12 times the 5,000-word time):\n"
                "  CPU time median %.2f ms (%.1f times)\n",
                median(largeListedTimes.cpu), median(largeListedTimes.cpu) / median(smallListedTimes.cpu));

    // The figures against their goals: the whole run by the wall clock (what the
    // speech engine waits for), the guards by CPU time (steady on a busy machine).
    using BenchFigures::figure;
    using BenchFigures::format;
    if (whole) {
        figure("Scrivel whole run, median of 50", format("%.1f ms", whole->plain), "under 30 ms", whole->plain < 30);
        figure("Scrivel whole run with a 500-entry list, median of 50", format("%.1f ms", whole->listed),
               "under 30 ms", whole->listed < 30);
    } else {
        figure("Scrivel whole run, median of 50", "not measured", "under 30 ms", false);
    }
    const double small5k = median(smallTimes.cpu);
    const double scaling = median(largeTimes.cpu) / small5k;
    figure("tidying + the guards, 5,000 words", format("%.2f ms CPU", small5k), "under 5 ms", small5k < 5);
    figure("tidying + the guards, 50,000 words", format("%.1f times the 5,000-word time", scaling), "at most 12 times",
           scaling <= 12);
    const double listed5k = median(smallListedTimes.cpu);
    const double listedScaling = median(largeListedTimes.cpu) / listed5k;
    figure("tidying + the guards with a 500-entry list, 5,000 words", format("%.2f ms CPU", listed5k), "under 5 ms",
           listed5k < 5);
    figure("the same, 50,000 words", format("%.1f times the 5,000-word time", listedScaling), "at most 12 times",
           listedScaling <= 12);
    return whole ? 0 : 1;
}
