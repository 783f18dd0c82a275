// The user's vocabulary on its way to the speech engine, through the real supervisor
// and the engine double: what the launch writes, a list edited while a dictation runs
// (the engine is restarted only after it), edits that change nothing for the engine
// (no restart), and an edited configuration that keeps the list out.

#include "supervisorfixture.h"

#include "store/vocabularyfile.h"
#include "supervisor/managedconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTest>
#include <csignal>

namespace {

constexpr int kLaunchMs = 30000;
constexpr int kDictationMs = 30000;
// Longer than the file's debounce and the queued restart check together.
constexpr int kSettleMs = 1500;

const QString kRestarting = QStringLiteral(
    "Tarnik is restarting the speech engine so that it uses your changed vocabulary; dictation is back in a few "
    "seconds.");

void installScrivel(SupervisorFixture &f)
{
    const QString target = f.appDirectory() + QStringLiteral("/bin/scrivel");
    QDir().mkpath(QFileInfo(target).absolutePath());
    QVERIFY2(QFile::copy(QStringLiteral(SCRIVEL_PATH), target), "build scrivel first");
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// As an editor saves: a new file renamed over the old one.
void saveByHand(SupervisorFixture &f, const QByteArray &text)
{
    const QString path = f.vocabularyPath();
    writeFile(path + QStringLiteral(".swp"), text);
    QVERIFY(QFile::rename(path + QStringLiteral(".swp"), path) || (QFile::remove(path)
                                                                 && QFile::rename(path + QStringLiteral(".swp"), path)));
}

void queueTranscript(SupervisorFixture &f, const QString &name, const QString &text)
{
    writeFile(f.work() + QStringLiteral("/transcripts/") + name, text.toUtf8());
}

QString typed(const SupervisorFixture &f)
{
    QFile file(f.work() + QStringLiteral("/typed"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QList<QJsonObject> events(const SupervisorFixture &f, const QString &name)
{
    QList<QJsonObject> found;
    for (const QJsonObject &event : f.voxtypeEvents()) {
        if (event.value("event").toString() == name)
            found << event;
    }
    return found;
}

// What each daemon read from the configuration, in start order.
QStringList prompts(const SupervisorFixture &f)
{
    QStringList out;
    for (const QJsonObject &event : events(f, QStringLiteral("vocabulary")))
        out << event.value("initialPrompt").toString();
    return out;
}

void launch(SupervisorFixture &f)
{
    f.model().start();
    QTRY_VERIFY_WITH_TIMEOUT(f.model().ready(), kLaunchMs);
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestVocabularyEngine final : public QObject {
    Q_OBJECT

private slots:
    // The launch writes the list into the configuration, the engine reads the hint
    // and applies the correction before Scrivel, and Scrivel is told where the list is.
    void launchGivesTheEngineTheList()
    {
        SupervisorFixture f;
        installScrivel(f);
        writeFile(f.vocabularyPath(), "# names\nJen Alvarez\ncooper netties -> Kubernetes\n");
        queueTranscript(f, QStringLiteral("01"), QStringLiteral("ask jen alvarez about cooper netties"));
        launch(f);
        AppModel &model = f.model();
        QCOMPARE(model.vocabulary().path(), f.vocabularyPath());
        QCOMPARE(readAll(ManagedConfig::path(f.values.support)),
                 ManagedConfig::configTemplate(f.values.support, model.vocabulary().built()));
        QCOMPARE(prompts(f), QStringList{QStringLiteral("Jen Alvarez, Kubernetes")});
        const QList<QJsonObject> daemons = events(f, QStringLiteral("daemon"));
        QCOMPARE(daemons.size(), 1);
        QCOMPARE(daemons.first().value("environment").toObject().value("TARNIK_VOCABULARY").toString(),
                 f.vocabularyPath());

        // The cleanup is refused or echoed; either way it starts from the corrected text.
        f.setServerControl({{"content", "Ask Jen Alvarez about Kubernetes."}});
        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
        model.toggle();
        QTRY_VERIFY_WITH_TIMEOUT(typed(f).contains(QChar(0x1e)), kDictationMs);
        const QList<QJsonObject> runs = events(f, QStringLiteral("typed"));
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().value("transcript").toString(), QStringLiteral("ask jen alvarez about Kubernetes"));
        QVERIFY2(typed(f).contains(QStringLiteral("Kubernetes")), qPrintable(typed(f)));
        QVERIFY(!typed(f).contains(QStringLiteral("cooper")));
    }

    // A list edited while a dictation runs: the engine keeps running until the
    // dictation is typed, then restarts once with the new list, and dictation is
    // back with the new correction.
    void editDuringDictationRestartsAfterIt()
    {
        SupervisorFixture f;
        installScrivel(f);
        f.setEnvironment("VOXTYPE_DOUBLE_TRANSCRIBE_SECONDS", QStringLiteral("2"));
        writeFile(f.vocabularyPath(), "Jen Alvarez\n");
        queueTranscript(f, QStringLiteral("01"), QStringLiteral("first about cooper netties"));
        queueTranscript(f, QStringLiteral("02"), QStringLiteral("second about cooper netties"));
        launch(f);
        AppModel &model = f.model();
        const qint64 firstDaemon = f.daemonPids().value(0);
        f.setServerControl({{"content", ""}, {"status", 500}});

        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
        saveByHand(f, "Jen Alvarez\ncooper netties -> Kubernetes\n");
        QTest::qWait(kSettleMs);
        // Picked up, but the engine under the recording is left alone.
        QCOMPARE(model.vocabulary().built().replacements.size(), 1);
        QCOMPARE(f.daemonPids(), QList<qint64>{firstDaemon});
        QVERIFY(SupervisorFixture::alive(firstDaemon));
        QVERIFY(model.dictationActive());

        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("transcribing"), 10000);
        QTest::qWait(500);
        QCOMPARE(f.daemonPids(), QList<qint64>{firstDaemon});
        // The old engine typed its dictation with the list it had: no correction.
        QTRY_VERIFY_WITH_TIMEOUT(typed(f).contains(QChar(0x1e)), kDictationMs);
        QVERIFY2(typed(f).contains(QStringLiteral("cooper netties")), qPrintable(typed(f)));

        // Then, with the engine idle, the restart.
        QTRY_COMPARE_WITH_TIMEOUT(f.daemonPids().size(), 2, 10000);
        QVERIFY(f.statuses.contains(kRestarting));
        QVERIFY(SupervisorFixture::allGone({firstDaemon}, 5000));
        QTRY_COMPARE_WITH_TIMEOUT(model.status(), QStringLiteral("Ready · Control-Alt-X to dictate"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(model.watching(), 10000);
        QCOMPARE(prompts(f), (QStringList{QStringLiteral("Jen Alvarez"), QStringLiteral("Jen Alvarez, Kubernetes")}));
        const QList<QJsonObject> read = events(f, QStringLiteral("vocabulary"));
        QCOMPARE(read.last().value("replacements").toObject().value("cooper netties").toString(),
                 QStringLiteral("Kubernetes"));
        QVERIFY(model.ready());
        QVERIFY(!model.speechRestarting());

        // The new engine corrects.
        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(model.lastState(), QStringLiteral("recording"), 10000);
        model.toggle();
        QTRY_COMPARE_WITH_TIMEOUT(typed(f).count(QChar(0x1e)), 2, kDictationMs);
        QVERIFY2(typed(f).section(QChar(0x1e), 1).contains(QStringLiteral("Kubernetes")), qPrintable(typed(f)));
        QCOMPARE(f.daemonPids().size(), 2);
        // The health check never counted the planned restart as an engine that stopped.
        QVERIFY(!readAll(f.values.support + QStringLiteral("/engine.log")).contains(QStringLiteral("Restarting VoxType in")));
    }

    // Edits that leave the engine's part alone (a comment, a broken line, the same
    // words) cost no restart; one that changes it restarts at once while idle; one
    // made while stopped waits for the next launch.
    void restartOnlyForTheEnginesPart()
    {
        SupervisorFixture f;
        installScrivel(f);
        writeFile(f.vocabularyPath(), "Jen Alvarez\n");
        launch(f);
        AppModel &model = f.model();

        saveByHand(f, "# my names\nJen Alvarez\n\n-> broken\n");
        QTest::qWait(kSettleMs);
        QCOMPARE(model.vocabulary().text(), QStringLiteral("# my names\nJen Alvarez\n\n-> broken\n"));
        QCOMPARE(f.daemonPids().size(), 1);

        saveByHand(f, "# my names\nJen Alvarez\nKubernetes\n");
        QTRY_COMPARE_WITH_TIMEOUT(f.daemonPids().size(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(model.ready() && !model.speechRestarting() && model.watching(), 10000);
        QCOMPARE(prompts(f).last(), QStringLiteral("Jen Alvarez, Kubernetes"));

        // Through the window's edits as well.
        QCOMPARE(model.vocabulary().add(QStringLiteral("cube cuddle -> kubectl")), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(f.daemonPids().size(), 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(model.ready() && !model.speechRestarting() && model.watching(), 10000);

        model.stop();
        QVERIFY(SupervisorFixture::allGone(f.daemonPids(), 5000));
        saveByHand(f, "Jen Alvarez\n");
        QTest::qWait(kSettleMs);
        QCOMPARE(f.daemonPids().size(), 3);
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        QCOMPARE(f.daemonPids().size(), 4);
        QCOMPARE(prompts(f).last(), QStringLiteral("Jen Alvarez"));
        QTest::qWait(kSettleMs);
        QCOMPARE(f.daemonPids().size(), 4);
    }

    // A list changed while the health check restarts an engine that stopped: the
    // restarted engine read the old configuration, so a restart for the list follows
    // as soon as it is idle, without waiting for a dictation.
    void editWhileTheEngineRestarts()
    {
        SupervisorTiming timing;
        timing.healthInterval = std::chrono::milliseconds(200);
        SupervisorFixture f(timing);
        installScrivel(f);
        writeFile(f.vocabularyPath(), "Jen Alvarez\n");
        launch(f);
        AppModel &model = f.model();
        ::kill(static_cast<pid_t>(f.daemonPids().value(0)), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(model.speechRestarting(), 5000);
        saveByHand(f, "Jen Alvarez\nKubernetes\n");
        QTRY_COMPARE_WITH_TIMEOUT(f.daemonPids().size(), 3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(model.ready() && !model.speechRestarting() && model.watching(), 10000);
        QCOMPARE(prompts(f).last(), QStringLiteral("Jen Alvarez, Kubernetes"));
        QTRY_COMPARE_WITH_TIMEOUT(model.status(), QStringLiteral("Ready · Control-Alt-X to dictate"), 10000);
    }

    // A configuration the user edited is kept; with a list, the status says the list
    // cannot reach the engine and what to do, and list changes restart nothing.
    void editedConfigurationKeepsTheListOut()
    {
        SupervisorFixture f;
        installScrivel(f);
        QString edited = ManagedConfig::configTemplate(f.values.support);
        edited.replace(QStringLiteral("language = \"en\""), QStringLiteral("language = \"de\""));
        writeFile(ManagedConfig::path(f.values.support), edited.toUtf8());
        writeFile(f.vocabularyPath(), "Jen Alvarez\n");
        launch(f);
        AppModel &model = f.model();
        QVERIFY(model.vocabularyLeftOut());
        QVERIFY2(model.status().startsWith(QStringLiteral("Ready · Control-Alt-X to dictate. Your vocabulary does not "
                                                          "reach the speech engine")),
                 qPrintable(model.status()));
        QVERIFY(model.status().contains(ManagedConfig::path(f.values.support)));
        QVERIFY(model.status().endsWith(QStringLiteral(" and restart Tarnik to use it.")));
        QCOMPARE(readAll(ManagedConfig::path(f.values.support)), edited);
        QCOMPARE(prompts(f), QStringList{QString()});
        QVERIFY(readAll(f.values.support + QStringLiteral("/engine.log")).contains(ManagedConfig::vocabularyLeftOutLine()));

        // Emptied, the list has nothing left out: the plain ready line, and no restart.
        saveByHand(f, "# nothing\n");
        QTRY_VERIFY_WITH_TIMEOUT(!model.vocabularyLeftOut(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(model.status(), QStringLiteral("Ready · Control-Alt-X to dictate"), 5000);
        QCOMPARE(f.daemonPids().size(), 1);
        QCOMPARE(readAll(ManagedConfig::path(f.values.support)), edited);
    }
};

QTEST_GUILESS_MAIN(TestVocabularyEngine)
#include "tst_vocabularyengine.moc"
