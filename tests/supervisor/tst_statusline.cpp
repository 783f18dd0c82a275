// Every sentence the supervisor's status line can show, with the state that produces
// it. The rows are in order of precedence: every combination of the parts' states is
// computed and must give what its first matching row says, so a state no row covers
// fails, and so does a competing state decided the other way.

#include "supervisor/statusline.h"

#include <QTest>
#include <functional>
#include <optional>

namespace {

using Facts = StatusFacts;
using Phase = Facts::Phase;
using Step = Facts::Step;
using StartShortcut = Facts::StartShortcut;
using SpeechRestart = Facts::SpeechRestart;
using Memory = Facts::Memory;
using Typing = Facts::Typing;

// These strings are passed into the facts and expected back verbatim, so a row's sentence must
// equal what the facts supplied.
const QString kNotice = QStringLiteral("Control-Alt-Y is taken by another app. The shortcut is still Control-Alt-X.");
const QString kFailure = QStringLiteral("The bundled cleanup model could not be loaded. See engine.log.");
const QString kCommand = QStringLiteral("/usr/bin/tarnik --toggle");

/// The facts a row depends on; an unset field matches anything.
struct Pattern {
    // Each field left unset matches any value. The notice is a bool here but a string in the
    // facts: true matches a non-empty notice, false an empty one.
    std::optional<Phase> phase;
    std::optional<StartShortcut> startShortcut;
    std::optional<Step> step;
    std::optional<SpeechRestart> speechRestart;
    std::optional<bool> serverRestarting;
    std::optional<Memory> memory;
    std::optional<bool> notice;

    // A row matches only if every field it sets agrees. {.phase = Ready, .memory = Unloaded}
    // matches any step, shortcut, restart or notice, which is why order in the table decides
    // between competing rows.
    bool matches(const Facts &facts) const
    {
        return (!phase || *phase == facts.phase) && (!startShortcut || *startShortcut == facts.startShortcut)
               && (!step || *step == facts.step) && (!speechRestart || *speechRestart == facts.speechRestart)
               && (!serverRestarting || *serverRestarting == facts.serverRestarting)
               && (!memory || *memory == facts.memory) && (!notice || *notice == !facts.notice.isEmpty());
    }
};

// These are the expected busy, ready and failed values of the computed line. Rows given {} expect
// all three false.
struct Flags {
    bool busy = false;
    bool ready = false;
    bool failed = false;
};

// The name appears in failure messages and in the set that checks every row is reached. The text
// is a function so the ready row can depend on the facts.
struct Row {
    const char *name;
    Pattern when;
    /// The sentence; none where the sentence shown before stays.
    std::function<std::optional<QString>(const Facts &)> text;
    Flags flags;
};

// The sentence is fixed, whatever the facts are.
std::function<std::optional<QString>(const Facts &)> says(const QString &text)
{
    return [text](const Facts &) { return text; };
}

// The ready row only has to agree with StatusLine::readyLine here. Its exact wording is pinned
// separately by readyLines.
std::function<std::optional<QString>(const Facts &)> readyLine()
{
    return [](const Facts &facts) { return StatusLine::readyLine(facts); };
}

// Launching is busy, Ready is ready, Failed is failed. No state here sets two of them at once.
const Flags launching{true, false, false};
const Flags ready{false, true, false};
const Flags failed{false, false, true};

// Built once and searched with find_if, so the first matching row wins. The four notice rows come
// first, so a notice overrides every phase's sentence but keeps that phase's flags. Phases without
// their own notice row fall to "notice otherwise" with all flags false.
const QList<Row> &rows()
{
    static const QList<Row> table{
        // A notice answers what was just done, over any state; the flags stay the phase's.
        {"notice while launching", {.phase = Phase::Launching, .notice = true}, says(kNotice), launching},
        {"notice while ready", {.phase = Phase::Ready, .notice = true}, says(kNotice), ready},
        {"notice after a failure", {.phase = Phase::Failed, .notice = true}, says(kNotice), failed},
        {"notice otherwise", {.notice = true}, says(kNotice), {}},

        {"welcome", {.phase = Phase::Welcome, .startShortcut = StartShortcut::Registered}, says("Welcome"), {}},
        {"shortcut taken at start",
         {.phase = Phase::Welcome, .startShortcut = StartShortcut::Taken},
         says("Control-Alt-X is taken by another app. Change the shortcut below."),
         {}},
        {"shortcut not confirmed at start",
         {.phase = Phase::Welcome, .startShortcut = StartShortcut::Unconfirmed},
         says("The desktop did not confirm Control-Alt-X as Tarnik's shortcut, so it does not work yet. Choose the "
              "shortcut below to be asked again."),
         {}},
        {"no global shortcut at start",
         {.phase = Phase::Welcome, .startShortcut = StartShortcut::NoGlobal},
         says("This desktop does not let programs register a shortcut: a key bound to the command "
              "/usr/bin/tarnik --toggle in your desktop's keyboard settings starts and finishes dictation."),
         {}},
        {"permissions needed",
         {.phase = Phase::NeedsPermissions},
         says("Allow Microphone and Typing; Start becomes available once both are granted."),
         {}},
        {"permissions granted", {.phase = Phase::PermissionsGranted}, says("Permissions granted. Click Start."), {}},

        {"preparing", {.phase = Phase::Launching, .step = Step::Preparing}, says("Preparing local models…"),
         launching},
        {"fetching", {.phase = Phase::Launching, .step = Step::Fetching}, says("Downloading the speech model… 40%"),
         launching},
        {"loading the cleanup model",
         {.phase = Phase::Launching, .step = Step::LoadingCleanup},
         says("Loading the Tiny model…"),
         launching},
        {"loading the speech model",
         {.phase = Phase::Launching, .step = Step::LoadingSpeech},
         says("Loading the speech model…"),
         launching},

        {"failed", {.phase = Phase::Failed}, says(kFailure), failed},
        {"download cancelled", {.phase = Phase::Cancelled}, says("Download cancelled. Click Start to resume."), {}},
        {"stopped: what was shown stays", {.phase = Phase::Stopped}, [](const Facts &) { return std::nullopt; }, {}},

        // While ready: the speech engine restarting comes first, whatever else is true.
        {"speech engine restarting after a crash",
         {.phase = Phase::Ready, .speechRestart = SpeechRestart::Crashed},
         says("The speech engine stopped; Tarnik is restarting it, and dictation is back in a few seconds."),
         ready},
        {"speech engine restarting after a crash that lost a dictation",
         {.phase = Phase::Ready, .speechRestart = SpeechRestart::CrashedMidDictation},
         says("The speech engine stopped during a dictation, which was lost; Tarnik is restarting it, so dictate "
              "that again in a few seconds."),
         ready},
        {"speech engine restarting for the vocabulary (over the server restart and memory)",
         {.phase = Phase::Ready, .speechRestart = SpeechRestart::Vocabulary},
         says("Tarnik is restarting the speech engine so that it uses your changed vocabulary; dictation is back "
              "in a few seconds."),
         ready},
        {"speech engine restarting for the typing plan",
         {.phase = Phase::Ready, .speechRestart = SpeechRestart::Typing},
         says("Tarnik is restarting the speech engine so that it types the way the setup window shows; dictation "
              "is back in a few seconds."),
         ready},
        {"completion server restarting (over memory)",
         {.phase = Phase::Ready, .speechRestart = SpeechRestart::None, .serverRestarting = true},
         says("The cleanup engine stopped; Tarnik is restarting it, and until then dictation types your words as "
              "heard."),
         ready},
        {"cleanup model unloaded for memory",
         {.phase = Phase::Ready, .memory = Memory::Unloaded},
         says("Your computer is low on memory, so Tarnik unloaded its cleanup model. Dictation still works but "
              "types your words as heard until memory frees up."),
         ready},
        {"cleanup model reloading",
         {.phase = Phase::Ready, .memory = Memory::Reloading},
         says("Memory freed up. Reloading the Tiny model…"),
         ready},
        {"low on memory", {.phase = Phase::Ready, .memory = Memory::Warning},
         says("Your computer is low on memory. Cleanup continues while you dictate; after three minutes without "
              "dictation Tarnik unloads its cleanup model to free memory."),
         ready},
        {"ready", {.phase = Phase::Ready, .memory = Memory::Normal}, readyLine(), ready},
    };
    // The table is a function-local static, so every call returns the same list and iterators from
    // separate calls to rows() compare equal.
    return table;
}

// Lists every value from 0 to last as ints. This assumes the enum's values run from 0 without
// gaps; a value added after the one passed as last is never tried.
template <typename Enum>
QList<Enum> all(Enum last)
{
    QList<Enum> values;
    for (int i = 0; i <= int(last); ++i)
        values.append(Enum(i));
    return values;
}

} // namespace

class TestStatusLine final : public QObject {
    Q_OBJECT

private slots:
    // Every combination of the states the sentence depends on (and of the ready
    // line's parts) against the first row that matches it.
    void everyStateHasItsRow()
    {
        // Each combination is counted, and each first-matching row's name is recorded for the
        // coverage check after the loops.
        int combinations = 0;
        QSet<QString> rowsUsed;
        // The loops take the product of every phase, start shortcut state, launch step, speech
        // restart reason, server flag, memory state and typing mode, times eight extras and two
        // notice values.
        for (Phase phase : all(Phase::Failed))
            for (StartShortcut shortcut : all(StartShortcut::NoGlobal))
                for (Step step : all(Step::LoadingSpeech))
                    for (SpeechRestart restart : all(SpeechRestart::Typing))
                        for (bool server : {false, true})
                            for (Memory memory : all(Memory::Reloading))
                                for (Typing typing : all(Typing::Nowhere))
                                    for (int extras = 0; extras < 8; ++extras) {
                                        // The text fields are set the same in every combination,
                                        // so a row's sentence can compare against fixed strings.
                                        Facts facts;
                                        facts.phase = phase;
                                        facts.startShortcut = shortcut;
                                        facts.step = step;
                                        facts.speechRestart = restart;
                                        facts.serverRestarting = server;
                                        facts.memory = memory;
                                        facts.typing = typing;
                                        facts.shortcutName = QStringLiteral("Control-Alt-X");
                                        facts.modelLabel = QStringLiteral("Tiny");
                                        facts.fetchText = QStringLiteral("Downloading the speech model… 40%");
                                        facts.failure = kFailure;
                                        // The three low bits of extras switch the optional texts
                                        // on and off. For example, extras 5 sets the toggle
                                        // command and the left-out config but no desktop keys.
                                        facts.toggleCommand = (extras & 1) ? kCommand : QString();
                                        // The no-global-shortcut sentence names the toggle
                                        // command, so that state always has one, whatever bit 1
                                        // says.
                                        if (shortcut == StartShortcut::NoGlobal)
                                            facts.toggleCommand = kCommand;
                                        facts.desktopKeys = (extras & 2) ? QStringLiteral("Super-D") : QString();
                                        facts.leftOutConfig = (extras & 4) ? QStringLiteral("/s/config.toml") : QString();
                                        // Each combination is checked both with and without a
                                        // notice, so the notice rows are tried against every
                                        // phase.
                                        for (bool notice : {false, true}) {
                                            facts.notice = notice ? kNotice : QString();
                                            ++combinations;
                                            // Only the first matching row is the expected result;
                                            // a later row that also matches is never consulted.
                                            const auto row = std::find_if(rows().cbegin(), rows().cend(),
                                                                          [&](const Row &r) { return r.when.matches(facts); });
                                            // A state no row matches fails at once, giving the
                                            // phase, restart reason and memory state as their
                                            // integer values.
                                            if (row == rows().cend())
                                                QFAIL(qPrintable(QStringLiteral("no row for phase %1, restart %2, memory %3")
                                                                     .arg(int(phase)).arg(int(restart)).arg(int(memory))));
                                            rowsUsed.insert(QString::fromLatin1(row->name));
                                            // Compute sees the full facts, including typing and
                                            // the extras that no Pattern field inspects, so those
                                            // parts reach the result only through the ready line.
                                            const StatusLine line = StatusLine::compute(facts);
                                            // The text is an optional: the stopped row expects
                                            // nullopt, meaning the previous sentence stays, and
                                            // that shows as <kept> in the message.
                                            if (line.text != row->text(facts) || line.busy != row->flags.busy
                                                || line.ready != row->flags.ready || line.failed != row->flags.failed)
                                                QFAIL(qPrintable(QStringLiteral("row \"%1\": got \"%2\" (busy %3, ready %4, failed %5)")
                                                                     .arg(QString::fromLatin1(row->name), line.text.value_or("<kept>"))
                                                                     .arg(line.busy).arg(line.ready).arg(line.failed)));
                                        }
                                    }
        // If all() returned nothing, the loops would run zero times and the checks above would
        // pass vacuously.
        QVERIFY(combinations > 0);
        // A row no state reaches is hidden behind an earlier one: its precedence is wrong.
        for (const Row &row : rows())
            QVERIFY2(rowsUsed.contains(QString::fromLatin1(row.name)), row.name);
    }

    // The ready line: which key dictates, then the clipboard, then the vocabulary.
    void readyLines_data()
    {
        // Typing travels as an int because the enum has no metatype; readyLines converts it back.
        QTest::addColumn<QString>("toggleCommand");
        QTest::addColumn<QString>("desktopKeys");
        QTest::addColumn<int>("typing");
        QTest::addColumn<QString>("leftOut");
        QTest::addColumn<QString>("line");

        // With no toggle command, the line names the registered shortcut.
        QTest::newRow("the shortcut") << "" << "" << int(Typing::Types) << "" << "Ready · Control-Alt-X to dictate";
        // A toggle command without known desktop keys gives the generic phrase in place of a key
        // name.
        QTest::newRow("a desktop key not yet known")
            << kCommand << "" << int(Typing::Types) << ""
            << "Ready · your desktop's key for tarnik --toggle to dictate";
        // Known desktop keys replace the shortcut name when a toggle command is set.
        QTest::newRow("the desktop's key") << kCommand << "Super-D" << int(Typing::Types) << ""
                                           << "Ready · Super-D to dictate";
        QTest::newRow("only the clipboard")
            << "" << "" << int(Typing::ClipboardOnly) << ""
            << "Ready · Control-Alt-X to dictate. Nothing can type into other windows here, so the words will be on "
               "the clipboard: paste them with Ctrl+V, or see Typing below.";
        QTest::newRow("nowhere")
            << "" << "" << int(Typing::Nowhere) << ""
            << "Ready · Control-Alt-X to dictate. Nothing can type into other windows here and the clipboard "
               "fallback is off, so dictated words go nowhere: see Typing below.";
        QTest::newRow("vocabulary left out")
            << "" << "" << int(Typing::Types) << "/s/config.toml"
            << "Ready · Control-Alt-X to dictate. Your vocabulary does not reach the speech engine, because "
               "config.toml was edited: delete or restore /s/config.toml and restart Tarnik to use it.";
        // The clipboard sentence comes before the vocabulary sentence, both after the key.
        QTest::newRow("clipboard and vocabulary")
            << "" << "" << int(Typing::ClipboardOnly) << "/s/config.toml"
            << "Ready · Control-Alt-X to dictate. Nothing can type into other windows here, so the words will be on "
               "the clipboard: paste them with Ctrl+V, or see Typing below. Your vocabulary does not reach the "
               "speech engine, because config.toml was edited: delete or restore /s/config.toml and restart Tarnik "
               "to use it.";
    }

    // Only the phase, shortcut name and the four columns are set; every other fact keeps its
    // default.
    void readyLines()
    {
        QFETCH(QString, toggleCommand);
        QFETCH(QString, desktopKeys);
        QFETCH(int, typing);
        QFETCH(QString, leftOut);
        Facts facts;
        facts.phase = Phase::Ready;
        facts.shortcutName = QStringLiteral("Control-Alt-X");
        facts.toggleCommand = toggleCommand;
        facts.desktopKeys = desktopKeys;
        facts.typing = Typing(typing);
        facts.leftOutConfig = leftOut;
        // The ready phase always produces a sentence, so the optional is dereferenced and compared
        // with the "line" column.
        QTEST(*StatusLine::compute(facts).text, "line");
    }
};

// Status lines are pure computation, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestStatusLine)
#include "tst_statusline.moc"
