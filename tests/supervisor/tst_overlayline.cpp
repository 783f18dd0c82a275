// The overlay line for each engine state: the exact prefixes, where the key caps
// and "to finish" go, which note wins while transcribing, and the states that hide
// the panel or leave it alone; the engine typing, holding to talk, and a cancel.

#include "supervisor/overlayline.h"

#include <QTest>

using Action = OverlayLine::Action;
// Checks OverlayLine::forState, which maps an engine state word and a Context of flags to an
// action (show, hide or keep), a prefix, a key caps flag and a suffix. forState and withContext
// each run the rows of their data function, the second also checking OverlayLine::dictating, while
// desktopKey sets one flag by name. States are matched exactly, so unknown words and other letter
// cases keep the panel as it is. The metatype declaration lets Action serve as a data column.
Q_DECLARE_METATYPE(OverlayLine::Action)

class TestOverlayLine final : public QObject {
    Q_OBJECT

private slots:
    void forState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("microphoneLost");
        QTest::addColumn<bool>("cleaningUp");
        QTest::addColumn<bool>("cleanupOff");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("keys");
        QTest::addColumn<QString>("suffix");

        const QString listening = QStringLiteral("●  Listening ·");
        const QString lost = QString::fromUtf8("\xE2\x9A\xA0\xEF\xB8\x8E  Microphone disconnected \xC2\xB7");
        const QString transcribing = QStringLiteral("•••  Transcribing…");
        const QString off = QStringLiteral("•••  Transcribing · cleanup off");
        const QString cleaning = QStringLiteral("✦  Cleaning up…");
        const QString finish = QStringLiteral("to finish");

        // Idle hides both with every flag off and with every flag on.
        QTest::newRow("idle hides") << "idle" << false << false << false << Action::Hide << "" << false << "";
        // Leftovers of a recording or a cleanup do not matter once the engine is idle.
        QTest::newRow("idle hides whatever is left")
            << "idle" << true << true << true << Action::Hide << "" << false << "";
        QTest::newRow("recording") << "recording" << false << false << false << Action::Show << listening << true
                                   << finish;
        QTest::newRow("recording, cleanup entries ignored")
            << "recording" << false << true << true << Action::Show << listening << true << finish;
        // A lost microphone replaces the listening prefix but keeps the key caps and the "to
        // finish" suffix.
        QTest::newRow("recording, microphone lost")
            << "recording" << true << false << false << Action::Show << lost << true << finish;
        QTest::newRow("transcribing") << "transcribing" << false << false << false << Action::Show << transcribing
                                      << false << "";
        // Cleanup off changes only the transcribing prefix.
        QTest::newRow("transcribing, cleanup off")
            << "transcribing" << false << false << true << Action::Show << off << false << "";
        // While transcribing, cleaningUp outranks cleanupOff, so with both set the cleaning note
        // wins.
        QTest::newRow("transcribing, Scrivel asking")
            << "transcribing" << false << true << false << Action::Show << cleaning << false << "";
        // A request already on its way when the model was unloaded is still shown as cleanup.
        QTest::newRow("transcribing, Scrivel asking with cleanup off")
            << "transcribing" << false << true << true << Action::Show << cleaning << false << "";
        // The lost microphone flag matters only while recording.
        QTest::newRow("transcribing, lost microphone does not matter")
            << "transcribing" << true << false << false << Action::Show << transcribing << false << "";
        // Empty, loading and differently cased words leave the panel unchanged, even with
        // cleaningUp set for loading.
        QTest::newRow("empty keeps") << "" << false << false << false << Action::Keep << "" << false << "";
        QTest::newRow("loading keeps") << "loading" << false << true << false << Action::Keep << "" << false << "";
        // States are compared exactly: the reader has already trimmed.
        QTest::newRow("other case keeps") << "Recording" << false << false << false << Action::Keep << "" << false
                                          << "";
    }

    void forState()
    {
        QFETCH(QString, state);
        QFETCH(bool, microphoneLost);
        QFETCH(bool, cleaningUp);
        QFETCH(bool, cleanupOff);
        QFETCH(Action, action);
        QFETCH(QString, prefix);
        QFETCH(bool, keys);
        QFETCH(QString, suffix);

        // The brace list fills Context's first three fields in declaration order, so reordering
        // those fields would swap the flags here without an error.
        const OverlayLine line = OverlayLine::forState(state, {microphoneLost, cleaningUp, cleanupOff});
        QCOMPARE(line.action, action);
        QCOMPARE(line.prefix, prefix);
        QCOMPARE(line.keys, keys);
        QCOMPARE(line.suffix, suffix);
    }

    // The rows beyond the three states: "outputting" reads as transcribing, hold mode
    // says to let go of the keys, "Cancelled" stays until a new recording begins.
    void withContext_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("microphoneLost");
        QTest::addColumn<bool>("cleaningUp");
        QTest::addColumn<bool>("cleanupOff");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("keys");
        QTest::addColumn<QString>("suffix");
        // dictating is true for the recording, transcribing and outputting rows and false for
        // idle, empty and unknown words.
        QTest::addColumn<bool>("dictating");

        const QString transcribing = QStringLiteral("•••  Transcribing…");
        const QString cleaning = QStringLiteral("✦  Cleaning up…");
        const QString off = QStringLiteral("•••  Transcribing · cleanup off");
        const QString finish = QStringLiteral("to finish");

        QTest::newRow("outputting") << "outputting" << false << false << false << false << false << Action::Show
                                    << transcribing << false << "" << true;
        QTest::newRow("outputting, Scrivel still asking")
            << "outputting" << false << true << false << false << false << Action::Show << cleaning << false << ""
            << true;
        QTest::newRow("outputting, cleanup off")
            << "outputting" << false << false << true << false << false << Action::Show << off << false << "" << true;
        // Hold mode adds "release" to the recording prefix, with or without a lost microphone; it
        // leaves transcribing and idle as they are.
        QTest::newRow("hold, recording") << "recording" << false << false << false << true << false << Action::Show
                                         << "●  Listening · release" << true << finish << true;
        QTest::newRow("hold, microphone lost")
            << "recording" << true << false << false << true << false << Action::Show
            << QStringLiteral("\u26A0\uFE0E  Microphone disconnected · release") << true
            << finish << true;
        QTest::newRow("hold does not touch transcribing")
            << "transcribing" << false << false << false << true << false << Action::Show << transcribing << false
            << "" << true;
        QTest::newRow("hold, idle hides") << "idle" << false << false << false << true << false << Action::Hide << ""
                                          << false << "" << false;
        // Cancelled wins over every state, idle and an empty word included, with no key caps and
        // no suffix, while dictating still follows the state alone.
        QTest::newRow("cancelled, still recording") << "recording" << false << false << false << false << true
                                                    << Action::Show << "Cancelled" << false << "" << true;
        QTest::newRow("cancelled, transcribing") << "transcribing" << false << true << false << false << true
                                                 << Action::Show << "Cancelled" << false << "" << true;
        QTest::newRow("cancelled, idle") << "idle" << false << false << false << false << true << Action::Show
                                         << "Cancelled" << false << "" << false;
        QTest::newRow("cancelled, unreadable") << "" << false << false << false << false << true << Action::Show
                                               << "Cancelled" << false << "" << false;
        // An unknown word keeps the panel even in hold mode.
        QTest::newRow("unknown word keeps") << "paused" << false << false << false << true << false << Action::Keep
                                            << "" << false << "" << false;
        QTest::newRow("other case of outputting keeps")
            << "Outputting" << false << false << false << false << false << Action::Keep << "" << false << ""
            << false;
    }

    // Where no global shortcut exists the line names the desktop's own key, with no key
    // caps; the other states read as everywhere else.
    void desktopKey()
    {
        // Only desktopKey is set; every other flag keeps its default.
        OverlayLine::Context context;
        context.desktopKey = true;
        const OverlayLine recording = OverlayLine::forState(QStringLiteral("recording"), context);
        QCOMPARE(recording.prefix, QStringLiteral("●  Listening ·"));
        QVERIFY(!recording.keys);
        // The desktop key text takes the place of both the key caps and the plain suffix.
        QCOMPARE(recording.suffix, QStringLiteral("your desktop's key to finish"));
        // Compares whole lines, so transcribing must come out identical with and without the flag.
        QCOMPARE(OverlayLine::forState(QStringLiteral("transcribing"), context),
                 OverlayLine::forState(QStringLiteral("transcribing"), {}));
    }

    void withContext()
    {
        QFETCH(QString, state);
        QFETCH(bool, microphoneLost);
        QFETCH(bool, cleaningUp);
        QFETCH(bool, cleanupOff);
        QFETCH(bool, hold);
        QFETCH(bool, cancelled);

        // Five flags in Context's field order: the three used by forState, then hold and
        // cancelled.
        const OverlayLine line =
            OverlayLine::forState(state, {microphoneLost, cleaningUp, cleanupOff, hold, cancelled});
        // QTEST compares each value with the current row's column of that name.
        QTEST(line.action, "action");
        QTEST(line.prefix, "prefix");
        QTEST(line.keys, "keys");
        QTEST(line.suffix, "suffix");
        QTEST(OverlayLine::dictating(state), "dictating");
    }
};

QTEST_GUILESS_MAIN(TestOverlayLine)
#include "tst_overlayline.moc"
