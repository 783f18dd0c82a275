// "tarnik --hardware" and the start-up checks, run as a process from an app
// directory assembled with a fixture catalogue.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the built tarnik binary as a child process from a temporary app directory that holds a copy
// of it and a models.json written from fixture tiers. It checks the printed hardware report, the
// engine and session lines, and how a faulty catalogue or the preparation flag ends each mode.
// tier and catalogue build the JSON. AppDirectory copies the binary in its constructor, and run
// gives each call an environment rooted in the temporary directory, then returns the exit code and
// both output streams. Each test builds its own directory, so runs share no state.
QJsonObject tier(const QString &name, double startsAt, double needs)
{
    return QJsonObject{
        {"name", name},
        {"label", name + " label"},
        {"summary", "A tier."},
        {"startsAtGiB", startsAt},
        {"cleanup",
         QJsonObject{{"name", name + " model"},
                     {"url", "https://models.invalid/models/" + name + ".gguf"},
                     {"sha256", QString(64, QLatin1Char('a'))},
                     {"bytes", 1000},
                     {"prompt", "prompts/" + name + ".json"},
                     {"needsGiB", needs},
                     {"workingSetGiB", 0.001},
                     {"reserveGiB", 0.001}}},
    };
}

// The speech model's size defaults to 2000 bytes; preparationWinsOverReport passes a huge one
// instead.
QByteArray catalogue(const QJsonArray &tiers, qint64 whisperBytes = 2000)
{
    return QJsonDocument(QJsonObject{
                             {"whisper", QJsonObject{{"name", "Whisper fixture"},
                                                     {"url", "https://models.invalid/whisper.bin"},
                                                     {"sha256", QString(64, QLatin1Char('b'))},
                                                     {"bytes", whisperBytes}}},
                             {"tiers", tiers},
                         })
        .toJson();
}

struct Run {
    int status = -1;
    QString out;
    QString err;
};

class AppDirectory {
public:
    // Lays out bin/tarnik beside share/tarnik/models.json, the catalogue whose faults the tests
    // below see reported.
    explicit AppDirectory(const QByteArray &models)
    {
        QDir(m_dir.path()).mkpath("bin");
        QDir(m_dir.path()).mkpath("share/tarnik");
        QFile::copy(QStringLiteral(TARNIK_APP_DIR "/bin/tarnik"), m_dir.filePath("bin/tarnik"));
        QFile file(m_dir.filePath("share/tarnik/models.json"));
        if (file.open(QIODevice::WriteOnly))
            file.write(models);
    }

    Run run(const QStringList &arguments, const QStringList &variables = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Variables that would select a tier, memory, bandwidth or engine are removed, so each
        // case sets only the ones it passes.
        for (const char *name : {"TARNIK_TIER", "TARNIK_MEMORY_GIB", "TARNIK_SUPPORT", "TARNIK_VOXTYPE",
                                 "TARNIK_LLAMA_SERVER", "TARNIK_BANDWIDTH_GBS"})
            env.remove(name);
        // No engine from this machine's PATH: only the ones a case places.
        env.insert("PATH", m_dir.filePath("no-engines"));
        // Home, config, data and support all point inside the temporary directory, so a run
        // neither reads nor writes the user's own files.
        env.insert("HOME", m_dir.filePath("home"));
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        env.insert("TARNIK_SUPPORT", m_dir.filePath("support"));
        // Each entry is split as NAME=value at the first '=', so a value may itself contain '=';
        // entries are applied after the defaults and override them.
        for (const QString &pair : variables)
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(m_dir.filePath("bin/tarnik"), arguments);
        // A run is given up to a minute to finish.
        process.waitForFinished(60000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    /// Copies an executable into the app directory (e.g. "share/tarnik/bin/voxtype").
    bool place(const QString &from, const QString &relative) const
    {
        // Parent directories are created first, and the copy gets owner execute permission so
        // tarnik can run it.
        QDir().mkpath(QFileInfo(m_dir.filePath(relative)).absolutePath());
        return QFile::copy(from, m_dir.filePath(relative)) &&
               QFile::setPermissions(m_dir.filePath(relative), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QTemporaryDir m_dir;
};

// Largest first, with each floor under its tier's start: the shape the catalogue check accepts.
const QByteArray kThreeTiers = catalogue({tier("large", 16, 12), tier("small", 8, 6), tier("tiny", 4, 3)});
const QString kNoVoxtype = QStringLiteral("VoxType: not found");
const QString kNoServer = QStringLiteral("llama-server: not found");

} // namespace

class TestHardwareMode : public QObject {
    Q_OBJECT
private slots:
    void report_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QStringList>("lines");  // every line but "Reclaimable now"
        const QString tiers = "Tiers: large (large label) from 16 GB: large model; small (small label) from 8 GB: "
                              "small model; tiny (tiny label) from 4 GB: tiny model";
        // The fixture's models are 1000 bytes: only the cost per generated token counts.
        const QString bandwidth = "Memory bandwidth: 20 GB/s";
        // All three waits are 0.6 s, because with 1000-byte files the bandwidth part is negligible
        // at 20 GB/s.
        const QString waits = "Expected wait for 40 words: large about 0.6 s; small about 0.6 s; tiny about 0.6 s "
                              "(budget 3 s)";
        QTest::newRow("16 GB")
            << QStringList{"TARNIK_MEMORY_GIB=16"}
            << QStringList{"Memory: 16 GB physical", bandwidth, tiers, waits, "Choice: automatic", "Tier: large",
                           "Cleanup model: large model (large.gguf), needs 12 GB, reserves 0.0 GB",
                           "Speech model: Whisper fixture", "Admission: ok", kNoVoxtype, kNoServer};
        QTest::newRow("8.5 GB with a chosen tier")
            << QStringList{"TARNIK_MEMORY_GIB=8.5", "TARNIK_TIER=tiny"}
            << QStringList{"Memory: 8.5 GB physical", bandwidth, tiers, waits, "Choice: tiny", "Tier: tiny (chosen)",
                           "Cleanup model: tiny model (tiny.gguf), needs 3 GB, reserves 0.0 GB",
                           "Speech model: Whisper fixture", "Admission: ok", kNoVoxtype, kNoServer};
        // 8 GB misses large's 16, so the chosen tier gives way to small, the largest that memory
        // allows, without the "(chosen)" mark.
        QTest::newRow("chosen floor not met")
            << QStringList{"TARNIK_MEMORY_GIB=8", "TARNIK_TIER=large"}
            << QStringList{"Memory: 8 GB physical", bandwidth, tiers, waits, "Choice: large", "Tier: small",
                           "Cleanup model: small model (small.gguf), needs 6 GB, reserves 0.0 GB",
                           "Speech model: Whisper fixture", "Admission: ok", kNoVoxtype, kNoServer};
        // Below tiny's 4 GB start, no cleanup model line appears and admission refuses to load
        // models.
        QTest::newRow("below every tier")
            << QStringList{"TARNIK_MEMORY_GIB=2"}
            << QStringList{"Memory: 2 GB physical", bandwidth, tiers, waits, "Choice: automatic", "Tier: below the smallest tier",
                           "Speech model: Whisper fixture",
                           "Admission: Tarnik needs at least 4 GB of memory; this computer has 2 GB. Models have not "
                           "been loaded.",
                           kNoVoxtype, kNoServer};
    }

    void report()
    {
        QFETCH(QStringList, variables);
        QFETCH(QStringList, lines);
        const AppDirectory app(kThreeTiers);
        // Bandwidth is pinned at 20 GB/s so the waits line does not depend on this machine's
        // probe; this appends to the fetched copy of the row's list.
        const Run run = app.run({"--hardware", "--autostart"}, variables << "TARNIK_BANDWIDTH_GBS=20");
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QString());
        QVERIFY(run.out.endsWith('\n'));
        // The trailing newline is chopped so split yields no empty last entry.
        QStringList printed = run.out.chopped(1).split('\n');
        QVERIFY(printed.first().startsWith("Chip: "));
        printed.removeFirst();
        // The reclaimable figure is the machine's own and changes from moment to moment.
        QVERIFY(QRegularExpression("^Reclaimable now: \\d+\\.\\d GB$").match(printed.value(1)).hasMatch());
        printed.removeAt(1);
        // The last two lines tell of this session's desktop (see sessionLines).
        QVERIFY(printed.size() >= 2);
        // Drops the Shortcut and Typing lines, which depend on the session.
        printed.resize(printed.size() - 2);
        QCOMPARE(printed, lines);
    }

    // The report ends with the session's desktop: the way the shortcut takes and the
    // driver that types, each one line whatever the session (their sentences have
    // tables of their own).
    void sessionLines()
    {
        const AppDirectory app(kThreeTiers);
        // A sway session on Wayland: the shortcut line asks the user to bind the toggle and gives
        // a bindsym line to use.
        const Run run = app.run({"--hardware"}, {"XDG_CURRENT_DESKTOP=sway", "WAYLAND_DISPLAY=wayland-9"});
        QCOMPARE(run.status, 0);
        const QStringList printed = run.out.chopped(1).split('\n');
        QVERIFY2(printed.value(printed.size() - 2).startsWith("Shortcut: bind tarnik --toggle yourself. "),
                 qPrintable(run.out));
        QVERIFY2(printed.value(printed.size() - 2).contains("bindsym Control+Mod1+x exec "), qPrintable(run.out));
        QVERIFY2(printed.constLast().startsWith("Typing: "), qPrintable(run.out));
    }

    // Before them the engines: where each is and the first line of its --version
    // answer (llama-server gives it on standard error).
    void engineLines()
    {
        const AppDirectory app(kThreeTiers);
        // voxtype is placed in the app's own share/tarnik/bin, while llama-server lies outside it
        // and is found through TARNIK_LLAMA_SERVER.
        QVERIFY(app.place(QStringLiteral(TARNIK_DOUBLES_DIR "/voxtype"), "share/tarnik/bin/voxtype"));
        QVERIFY(app.place(QStringLiteral(TARNIK_DOUBLES_DIR "/llama-server"), "elsewhere/llama-server"));
        const Run run = app.run({"--hardware"}, {"TARNIK_LLAMA_SERVER=" + app.path("elsewhere/llama-server")});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QString());
        const QStringList printed = run.out.chopped(1).split('\n');
        // The three lines before the two session lines: admission, then each engine's path with
        // the first line of its --version answer.
        QCOMPARE(printed.mid(printed.size() - 5, 3),
                 QStringList({"Admission: ok",
                              "VoxType: " + app.path("share/tarnik/bin/voxtype") + " (voxtype 1.0.0 (test double))",
                              "llama-server: " + app.path("elsewhere/llama-server") +
                                  " (version: 0.9.0-dev (build 1, commit double))"}));
    }

    void badCatalogueStopsEveryMode_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("hardware") << QStringList{"--hardware"};
        QTest::newRow("prepare") << QStringList{"--prepare-models"};
        QTest::newRow("application") << QStringList{};
    }

    void badCatalogueStopsEveryMode()
    {
        QFETCH(QStringList, arguments);
        // Small is listed before large, which breaks the largest-first order.
        const AppDirectory app(catalogue({tier("small", 8, 6), tier("large", 16, 12)}));
        // offscreen lets the application mode start without a display, so its failure can come
        // only from the catalogue.
        const Run run = app.run(arguments, {"QT_QPA_PLATFORM=offscreen"});
        QVERIFY(run.status != 0);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.contains("models.json must list tiers largest first, each with a model whose floor is within "
                                  "its tier."),
                 qPrintable(run.err));
        // No support directory exists afterwards, so the catalogue is checked before anything is
        // written there.
        QVERIFY(!QFile::exists(app.path("support")));
    }

    void missingCatalogueStops()
    {
        AppDirectory app(kThreeTiers);
        // A good catalogue runs first, so the failure below is known to come from the unreadable
        // one.
        const Run ok = app.run({"--hardware"});
        QCOMPARE(ok.status, 0);
        const AppDirectory broken("{ not json");
        const Run run = broken.run({"--hardware"});
        QVERIFY(run.status != 0);
        QVERIFY(run.err.contains("models.json could not be read"));
    }

    void preparationWinsOverReport()
    {
        // A speech model larger than any disk: the preparation ends at once without downloading.
        const AppDirectory app(catalogue({tier("small", 8, 6)}, Q_INT64_C(4000000000000000000)));
        // With both flags the preparation runs and the report is not printed; exit status 1 marks
        // the preparation's failure.
        const Run run = app.run({"--hardware", "--prepare-models"}, {"TARNIK_MEMORY_GIB=16"});
        QCOMPARE(run.status, 1);
        QVERIFY2(!run.out.contains("Chip: "), qPrintable(run.out));
    }
};

QTEST_GUILESS_MAIN(TestHardwareMode)
#include "tst_hardwaremode.moc"
