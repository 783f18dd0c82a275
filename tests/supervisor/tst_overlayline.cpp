// The overlay line for each engine state: the exact prefixes, where the key caps
// and "to finish" go, which note wins while transcribing, and the states that hide
// the panel or leave it alone.

#include "supervisor/overlayline.h"

#include <QTest>

using Action = OverlayLine::Action;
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

        QTest::newRow("idle hides") << "idle" << false << false << false << Action::Hide << "" << false << "";
        // Leftovers of a recording or a cleanup do not matter once the engine is idle.
        QTest::newRow("idle hides whatever is left")
            << "idle" << true << true << true << Action::Hide << "" << false << "";
        QTest::newRow("recording") << "recording" << false << false << false << Action::Show << listening << true
                                   << finish;
        QTest::newRow("recording, cleanup entries ignored")
            << "recording" << false << true << true << Action::Show << listening << true << finish;
        QTest::newRow("recording, microphone lost")
            << "recording" << true << false << false << Action::Show << lost << true << finish;
        QTest::newRow("transcribing") << "transcribing" << false << false << false << Action::Show << transcribing
                                      << false << "";
        QTest::newRow("transcribing, cleanup off")
            << "transcribing" << false << false << true << Action::Show << off << false << "";
        QTest::newRow("transcribing, Scrivel asking")
            << "transcribing" << false << true << false << Action::Show << cleaning << false << "";
        // A request already on its way when the model was unloaded is still shown as cleanup.
        QTest::newRow("transcribing, Scrivel asking with cleanup off")
            << "transcribing" << false << true << true << Action::Show << cleaning << false << "";
        QTest::newRow("transcribing, lost microphone does not matter")
            << "transcribing" << true << false << false << Action::Show << transcribing << false << "";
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

        const OverlayLine line = OverlayLine::forState(state, microphoneLost, cleaningUp, cleanupOff);
        QCOMPARE(line.action, action);
        QCOMPARE(line.prefix, prefix);
        QCOMPARE(line.keys, keys);
        QCOMPARE(line.suffix, suffix);
    }
};

QTEST_GUILESS_MAIN(TestOverlayLine)
#include "tst_overlayline.moc"
