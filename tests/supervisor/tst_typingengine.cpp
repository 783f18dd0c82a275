// The typing plan on its way to the speech engine, through the real supervisor and
// the engine double: what the launch writes and which driver the engine then types
// with, a layout switched during a dictation (the engine restarts only after it), an
// edited configuration kept, and the status when only the clipboard is left.

#include "supervisorfixture.h"

#include "supervisor/managedconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QTest>

namespace {

constexpr int kLaunchMs = 30000;
constexpr int kDictationMs = 30000;
constexpr int kSettleMs = 1500;

const QString kRestarting = QStringLiteral(
    "Tarnik is restarting the speech engine so that it types the way the setup window shows; dictation is back in "
    "a few seconds.");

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

QString readAll(const QString &path)
{
    QFile file(path);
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

TypingPlan::Facts kdeWithDotool(const QString &layout)
{
    TypingPlan::Facts facts;
    facts.session = TypingPlan::Session::Wayland;
    facts.desktop = TypingPlan::Desktop::Kde;
    facts.installed = {QStringLiteral("dotool")};
    facts.uinputWritable = true;
    facts.keyboard = {layout, {}};
    return facts;
}

TypingPlan::Facts gnomeWithNothing()
{
    TypingPlan::Facts facts;
    facts.session = TypingPlan::Session::Wayland;
    facts.desktop = TypingPlan::Desktop::Gnome;
    facts.keyboard = {QStringLiteral("de"), {}};
    return facts;
}

void dictate(SupervisorFixture &f, const QString &name, const QString &text)
{
    writeFile(f.work() + QStringLiteral("/transcripts/") + name, text.toUtf8());
    f.setServerControl({{"content", ""}, {"status", 500}});
    f.model().toggle();
    QTRY_COMPARE_WITH_TIMEOUT(f.model().lastState(), QStringLiteral("recording"), 10000);
    f.model().toggle();
}

} // namespace

class TestTypingEngine final : public QObject {
    Q_OBJECT

private slots:
    // The launch writes the plan; the engine reads the order and the layout and
    // types through dotool.
    void launchGivesTheEngineThePlan()
    {
        SupervisorFixture f;
        installScrivel(f);
        f.setEnvironment("VOXTYPE_DOUBLE_DRIVERS", QStringLiteral("dotool"));
        TypingPlan::Facts facts = kdeWithDotool(QStringLiteral("de"));
        f.model().typingFacts = [&facts] { return std::optional(facts); };
        f.model().start();
        QTRY_VERIFY_WITH_TIMEOUT(f.model().ready(), kLaunchMs);

        QVERIFY(f.model().typingPlan());
        QCOMPARE(f.model().typingPlan()->sentence, QStringLiteral("Typing through dotool, German layout."));
        QCOMPARE(readAll(ManagedConfig::path(f.values.support)),
                 ManagedConfig::configTemplate(f.values.support, {}, TypingPlan::plan(facts)));
        const QList<QJsonObject> read = events(f, QStringLiteral("typing"));
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.first().value("driver_order").toArray(), QJsonArray({"dotool", "clipboard"}));
        QCOMPARE(read.first().value("dotool_xkb_layout").toString(), QStringLiteral("de"));
        QCOMPARE(read.first().value("eitype_xkb_layout").toString(), QStringLiteral("de"));
        QCOMPARE(read.first().value("mode").toString(), QStringLiteral("type"));
        QCOMPARE(f.model().status(), QStringLiteral("Ready · Control-Alt-X to dictate"));

        dictate(f, QStringLiteral("01"), QStringLiteral("grüße aus zürich"));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(f.work() + QStringLiteral("/typed")).contains(QChar(0x1e)), kDictationMs);
        const QList<QJsonObject> outputs = events(f, QStringLiteral("output"));
        QCOMPARE(outputs.size(), 1);
        QCOMPARE(outputs.first().value("driver").toString(), QStringLiteral("dotool"));
        QCOMPARE(outputs.first().value("layout").toString(), QStringLiteral("de"));
    }

    // The periodic look gathers the facts away from the main thread and applies
    // them on it: a layout switched while ready reaches the plan by itself.
    void periodicCheckFindsANewLayout()
    {
        // Before the fixture, so they outlive a gathering the model waits for as it goes.
        QMutex mutex;
        TypingPlan::Facts facts = kdeWithDotool(QStringLiteral("de"));
        SupervisorFixture f;
        installScrivel(f);
        AppModel &model = f.model();
        model.typingFacts = [&] {
            const QMutexLocker lock(&mutex);
            return std::optional(facts);
        };
        model.typingInterval = std::chrono::milliseconds(200);
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        {
            const QMutexLocker lock(&mutex);
            facts.keyboard = {QStringLiteral("fr"), {}};
        }
        QTRY_COMPARE_WITH_TIMEOUT(model.typingPlan()->sentence, QStringLiteral("Typing through dotool, French layout."),
                                  10000);
        QTRY_VERIFY_WITH_TIMEOUT(model.ready() && !model.speechRestarting(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(events(f, QStringLiteral("typing")).last().value("dotool_xkb_layout").toString(),
                                  QStringLiteral("fr"), 10000);
    }

    // A layout switched while a dictation records: that dictation is typed by the
    // engine as it was, then the configuration is rewritten and the engine restarted
    // once; a check that finds nothing new restarts nothing.
    void layoutChangeRestartsOnlyWhenIdle()
    {
        SupervisorFixture f;
        installScrivel(f);
        f.setEnvironment("VOXTYPE_DOUBLE_TRANSCRIBE_SECONDS", QStringLiteral("1"));
        TypingPlan::Facts facts = kdeWithDotool(QStringLiteral("de"));
        AppModel &model = f.model();
        model.typingFacts = [&facts] { return std::optional(facts); };
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        const qint64 firstDaemon = f.daemonPids().value(0);

        dictate(f, QStringLiteral("01"), QStringLiteral("bonjour"));
        facts.keyboard = {QStringLiteral("fr"), {}};
        model.checkTyping();
        QCOMPARE(model.typingPlan()->sentence, QStringLiteral("Typing through dotool, French layout."));
        QTest::qWait(300);
        QCOMPARE(f.daemonPids(), QList<qint64>{firstDaemon});
        QTRY_VERIFY_WITH_TIMEOUT(readAll(f.work() + QStringLiteral("/typed")).contains(QChar(0x1e)), kDictationMs);
        QCOMPARE(events(f, QStringLiteral("output")).value(0).value("layout").toString(), QStringLiteral("de"));

        QTRY_COMPARE_WITH_TIMEOUT(f.daemonPids().size(), 2, 10000);
        QVERIFY(f.statuses.contains(kRestarting));
        QTRY_VERIFY_WITH_TIMEOUT(model.ready() && !model.speechRestarting() && model.watching(), 10000);
        QCOMPARE(events(f, QStringLiteral("typing")).last().value("dotool_xkb_layout").toString(), QStringLiteral("fr"));
        QCOMPARE(readAll(ManagedConfig::path(f.values.support)),
                 ManagedConfig::configTemplate(f.values.support, {}, TypingPlan::plan(facts)));
        QTRY_COMPARE_WITH_TIMEOUT(model.status(), QStringLiteral("Ready · Control-Alt-X to dictate"), 10000);

        model.checkTyping();
        QTest::qWait(kSettleMs);
        QCOMPARE(f.daemonPids().size(), 2);
    }

    // A configuration the user edited stays as it is: a new layout restarts nothing.
    void editedConfigurationIsKept()
    {
        SupervisorFixture f;
        installScrivel(f);
        TypingPlan::Facts facts = kdeWithDotool(QStringLiteral("de"));
        QString edited = ManagedConfig::configTemplate(f.values.support, {}, TypingPlan::plan(facts));
        edited.replace(QStringLiteral("language = \"en\""), QStringLiteral("language = \"de\""));
        writeFile(ManagedConfig::path(f.values.support), edited.toUtf8());
        AppModel &model = f.model();
        model.typingFacts = [&facts] { return std::optional(facts); };
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);

        // It still holds the plan of the launch unedited: nothing left out yet.
        QVERIFY(!readAll(f.values.support + QStringLiteral("/engine.log")).contains(ManagedConfig::typingLeftOutLine()));

        facts.keyboard = {QStringLiteral("fr"), {}};
        model.checkTyping();
        QTest::qWait(kSettleMs);
        QCOMPARE(f.daemonPids().size(), 1);
        QCOMPARE(readAll(ManagedConfig::path(f.values.support)), edited);
        QVERIFY(readAll(f.values.support + QStringLiteral("/engine.log")).contains(ManagedConfig::typingLeftOutLine()));
        QCOMPARE(model.status(), QStringLiteral("Ready · Control-Alt-X to dictate"));
    }

    // Nothing can type: the status says the words go to the clipboard, and they do;
    // with the fallback turned off, it says they go nowhere.
    void clipboardOnlyIsNotPlainReady()
    {
        SupervisorFixture f;
        installScrivel(f);
        f.setEnvironment("VOXTYPE_DOUBLE_CLIPBOARD", f.work() + QStringLiteral("/clipboard"));
        AppModel &model = f.model();
        model.typingFacts = [] { return std::optional(gnomeWithNothing()); };
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), kLaunchMs);
        QCOMPARE(model.status(),
                 QStringLiteral("Ready · Control-Alt-X to dictate. Nothing can type into other windows here, so the "
                                "words will be on the clipboard: paste them with Ctrl+V, or see Typing below."));
        QCOMPARE(model.typingPlan()->sentence,
                 QStringLiteral("Nothing can type into other windows on GNOME here: install dotool or eitype."));

        dictate(f, QStringLiteral("01"), QStringLiteral("hello there"));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(f.work() + QStringLiteral("/clipboard")).contains(QChar(0x1e)), kDictationMs);
        QCOMPARE(readAll(f.work() + QStringLiteral("/typed")), QString());
        QCOMPARE(events(f, QStringLiteral("output")).value(0).value("driver").toString(), QStringLiteral("clipboard"));

        model.setClipboardFallback(false);
        QTRY_COMPARE_WITH_TIMEOUT(f.daemonPids().size(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(model.ready() && !model.speechRestarting() && model.watching(), 10000);
        QCOMPARE(events(f, QStringLiteral("typing")).last().value("driver_order").toArray(), QJsonArray());
        QTRY_VERIFY_WITH_TIMEOUT(model.status().contains(QStringLiteral("dictated words go nowhere")), 10000);
    }
};

QTEST_GUILESS_MAIN(TestTypingEngine)
#include "tst_typingengine.moc"
