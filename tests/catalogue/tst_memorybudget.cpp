// The tier choice, the admission check, the report and the number formats.

#include "catalogue/hardware.h"
#include "catalogue/memorybudget.h"
#include "catalogue/tierchoice.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

// Binary gibibyte (2^30 bytes). machine() and the Available values are built in these units, while
// memoryText prints them with a "GB" label, so 16 GiB shows as "16 GB".
const quint64 GiB = quint64(1) << 30;

// Builds a tier whose cleanup model has the given floor (needs), working set and reserve. The
// label is the name plus " label", which is why refusal sentences read "The small label model".
// When no url is given, the address ends in the tier name plus ".gguf", so cleanupFileName yields
// names such as "tiny.gguf" in the report tests.
ModelSpec::Tier tier(const QString &name, double startsAt, double needs, double workingSet, double reserve,
                     const QString &url = {})
{
    ModelSpec::Tier t;
    t.name = name;
    t.label = name + QStringLiteral(" label");
    t.summary = QStringLiteral("Summary.");
    t.startsAtGiB = startsAt;
    t.cleanup.name = name + QStringLiteral(" model");
    t.cleanup.url = url.isEmpty() ? QStringLiteral("https://example.invalid/models/") + name + QStringLiteral(".gguf") : url;
    t.cleanup.sha256 = QString(64, QLatin1Char('c'));
    t.cleanup.bytes = 1000;
    t.cleanup.prompt = QStringLiteral("prompts/") + name + QStringLiteral(".json");
    t.cleanup.needsGiB = needs;
    t.cleanup.workingSetGiB = workingSet;
    t.cleanup.reserveGiB = reserve;
    return t;
}

// large from 16 GiB (floor 12), small from 8 GiB (floor 6), tiny from 4 GiB (floor 3).
ModelSpec spec()
{
    ModelSpec s;
    s.whisper = {QStringLiteral("Whisper base"), QStringLiteral("https://example.invalid/w.bin"), QString(64, 'd'), 10};
    // Tiers are listed largest first. Admission needs working set plus reserve free: large 6 + 2 =
    // 8, small 2.5 + 1.5 = 4, tiny 1 + 0.5 = 1.5 GiB.
    s.tiers = {tier("large", 16, 12, 6, 2), tier("small", 8, 6, 2.5, 1.5), tier("tiny", 4, 3, 1, 0.5)};
    return s;
}

Hardware machine(double gib)
{
    // Fractional sizes are truncated to whole bytes by the cast, so 7.99 GiB stays just below the
    // 8 GiB start of small.
    return Hardware{static_cast<quint64>(gib * GiB), QStringLiteral("Test CPU")};
}

using Choice = std::optional<QString>;
using Available = std::optional<quint64>;

} // namespace

class TestMemoryBudget : public QObject {
    Q_OBJECT
private slots:
    // Whole values print with no decimal ("16 GB", "0 GB") and others with one. 7.96 rounds to
    // "8.0 GB" and keeps its decimal, because the input itself is not whole.
    void memoryText_data()
    {
        QTest::addColumn<double>("gib");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 16.0 << "16 GB";
        QTest::newRow("half") << 15.5 << "15.5 GB";
        QTest::newRow("rounds to whole") << 7.96 << "8.0 GB";
        QTest::newRow("seven and a half") << 7.5 << "7.5 GB";
        QTest::newRow("zero") << 0.0 << "0 GB";
    }
    void memoryText()
    {
        QFETCH(double, gib);
        QFETCH(QString, text);
        QCOMPARE(::memoryText(gib), text);
    }

    // Decimal units apply here, not binary ones. Below 10^9 bytes the size is shown in whole
    // megabytes, so 999999999 becomes "1000 MB" rather than being promoted to GB, and 147964211
    // becomes "148 MB". From 10^9 up it is gigabytes with one decimal: 4683074240 becomes "4.7
    // GB".
    void gigabytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("just under a GB") << qint64(999999999) << "1000 MB";
        QTest::newRow("one GB") << qint64(1000000000) << "1.0 GB";
        QTest::newRow("speech model") << qint64(147964211) << "148 MB";
        QTest::newRow("large model") << qint64(4683074240) << "4.7 GB";
    }
    void gigabytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(::gigabytes(bytes), text);
    }

    // The file name is the last path segment with the query dropped. An unparseable url, an empty
    // url or one with no file name all fall back to "cleanup.gguf".
    void cleanupFileName_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("url") << "https://example.invalid/a/b/model-Q4.gguf?download=1" << "model-Q4.gguf";
        QTest::newRow("not a url") << "http://exa mple.invalid/%zz" << "cleanup.gguf";
        QTest::newRow("empty") << "" << "cleanup.gguf";
        QTest::newRow("no file name") << "https://example.invalid/" << "cleanup.gguf";
    }
    void cleanupFileName()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(::cleanupFileName(url), name);
    }

    // The automatic tier is the largest one whose start is at or below memory: 8.0 gives small,
    // 7.99 gives tiny. A chosen tier is served when memory meets its floor, so large at 12.0 is
    // served as chosen, while at 11.9 selection falls back to automatic small. A choice below the
    // automatic tier is honoured. Unknown names and names in a different case are ignored. At 3.9
    // nothing is selected even for tiny, although tiny's floor of 3 is met, because memory is
    // under every tier's start.
    void selection_data()
    {
        QTest::addColumn<double>("gib");
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<QString>("serving");  // empty: no selection
        QTest::addColumn<bool>("chosen");
        QTest::newRow("memory equal to a start") << 8.0 << Choice() << "small" << false;
        QTest::newRow("just below a start") << 7.99 << Choice() << "tiny" << false;
        QTest::newRow("large machine") << 64.0 << Choice() << "large" << false;
        QTest::newRow("chosen above automatic, floor met") << 12.0 << Choice("large") << "large" << true;
        QTest::newRow("chosen above automatic, floor not met") << 11.9 << Choice("large") << "small" << false;
        QTest::newRow("chosen below automatic") << 64.0 << Choice("tiny") << "tiny" << true;
        QTest::newRow("unknown name") << 64.0 << Choice("huge") << "large" << false;
        QTest::newRow("wrong case") << 64.0 << Choice("Tiny") << "large" << false;
        QTest::newRow("below every tier") << 3.9 << Choice("tiny") << "" << false;
    }
    void selection()
    {
        QFETCH(double, gib);
        QFETCH(Choice, choice);
        QFETCH(QString, serving);
        QFETCH(bool, chosen);
        const auto selection = currentSelection(spec(), machine(gib), choice);
        // An empty serving column means currentSelection must return no selection at all.
        if (serving.isEmpty()) {
            QVERIFY(!selection);
            return;
        }
        QVERIFY(selection);
        QCOMPARE(selection->serving.name, serving);
        QCOMPARE(selection->chosen, chosen);
    }

    void unavailableSentence()
    {
        // The sentence appears when physical memory is under the floor: 8 is under 12. It is
        // absent when memory equals the floor exactly.
        QCOMPARE(*MemoryBudget::unavailable(tier("x", 16, 12, 1, 1), 8),
                 QStringLiteral("Needs 12 GB of memory; this computer has 8 GB."));
        QVERIFY(!MemoryBudget::unavailable(tier("x", 16, 12, 1, 1), 12));
    }

    void refusal_data()
    {
        QTest::addColumn<double>("gib");
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<Available>("available");
        QTest::addColumn<QString>("sentence");  // empty: admitted
        // small needs 2.5 + 1.5 = 4 GiB free.
        QTest::newRow("exactly the need") << 8.0 << Choice() << Available(4 * GiB) << "";
        // One byte short of 4 GiB is refused, yet the free amount still rounds to "About 4.0 GB".
        QTest::newRow("one byte under")
            << 8.0 << Choice() << Available(4 * GiB - 1)
            << "About 4.0 GB of memory is free. The small label model needs 4 GB free to load "
               "(2.5 GB for the models plus 1.5 GB in reserve). Close some apps and retry.";
        // At 8 GiB large's floor of 12 is not met, so the sentence uses small's numbers and label,
        // not large's.
        QTest::newRow("chosen floor not met names the automatic tier")
            << 8.0 << Choice("large") << Available(GiB)
            << "About 1.0 GB of memory is free. The small label model needs 4 GB free to load "
               "(2.5 GB for the models plus 1.5 GB in reserve). Close some apps and retry.";
        QTest::newRow("unknown availability")
            << 8.0 << Choice() << Available()
            << "Could not check available memory. Restart the app before loading models.";
        // Below every tier the refusal does not depend on free memory; 64 GiB free is still
        // refused.
        QTest::newRow("below every tier")
            << 3.5 << Choice() << Available(64 * GiB)
            << "Tarnik needs at least 4 GB of memory; this computer has 3.5 GB. Models have not been loaded.";
    }
    void refusal()
    {
        QFETCH(double, gib);
        QFETCH(Choice, choice);
        QFETCH(Available, available);
        QFETCH(QString, sentence);
        const auto refusal = MemoryBudget::refusal(spec(), machine(gib), choice, available);
        // value_or turns an admitted result (no refusal) into the empty string that the data rows
        // use for "admitted".
        QCOMPARE(refusal.value_or(QString()), sentence);
    }

    void report()
    {
        ModelSpec s = spec();
        // An unparseable url makes the report fall back to the "cleanup.gguf" file name.
        s.tiers[1].cleanup.url = QStringLiteral("not a url at all %%");
        // With 8 GiB and large chosen, small is served but not marked "(chosen)". "needs 6" is
        // small's floor, and "reserves 4" is working set plus reserve (2.5 + 1.5). The 1.5 GiB
        // available is shown as "Reclaimable now" and is too little, so the Admission line carries
        // the refusal sentence.
        const QString text = MemoryBudget::report(s, machine(8), QStringLiteral("large"), Available(3 * GiB / 2));
        const QStringList expected{
            "Chip: Test CPU",
            "Memory: 8 GB physical",
            "Reclaimable now: 1.5 GB",
            "Memory bandwidth: not measured",
            "Tiers: large (large label) from 16 GB: large model; small (small label) from 8 GB: small model; "
            "tiny (tiny label) from 4 GB: tiny model",
            "Choice: large",
            "Tier: small",
            "Cleanup model: small model (cleanup.gguf), needs 6 GB, reserves 4 GB",
            "Speech model: Whisper base",
            "Admission: About 1.5 GB of memory is free. The small label model needs 4 GB free to load "
            "(2.5 GB for the models plus 1.5 GB in reserve). Close some apps and retry.",
        };
        QCOMPARE(text.split('\n'), expected);
    }

    void reportVariants()
    {
        // Without an availability figure the Reclaimable line is left out, and below the smallest
        // tier there is no cleanup-model line. That leaves 8 lines: chip, memory, bandwidth,
        // tiers, choice, tier, speech and admission, which fixes the indices checked below.
        const QStringList below = MemoryBudget::report(spec(), machine(2), std::nullopt, std::nullopt).split('\n');
        QCOMPARE(below.size(), 8);
        QVERIFY(!below.join('\n').contains("Reclaimable"));
        QCOMPARE(below[4], QStringLiteral("Choice: automatic"));
        QCOMPARE(below[5], QStringLiteral("Tier: below the smallest tier"));
        QVERIFY(below[7].startsWith("Admission: Tarnik needs at least "));

        // With availability known, the Reclaimable line shifts the tier line to index 6 and the
        // cleanup line to 7. Tiny reserves 1 + 0.5 = 1.5 GB, and 64 GiB free admits it.
        const QStringList chosen = MemoryBudget::report(spec(), machine(64), QStringLiteral("tiny"), 64 * GiB).split('\n');
        QCOMPARE(chosen[6], QStringLiteral("Tier: tiny (chosen)"));
        QCOMPARE(chosen[7], QStringLiteral("Cleanup model: tiny model (tiny.gguf), needs 3 GB, reserves 1.5 GB"));
        QCOMPARE(chosen.last(), QStringLiteral("Admission: ok"));
    }

    // TARNIK_TIER overrides the stored "cleanupTier" setting. Its value "auto" or an empty value
    // forces automatic choice. The match is case-sensitive, so "Auto" is taken as a tier name.
    void tierChoice_data()
    {
        QTest::addColumn<QStringList>("environment");  // NAME=value pairs
        QTest::addColumn<Choice>("stored");
        QTest::addColumn<Choice>("choice");
        QTest::newRow("nothing") << QStringList() << Choice() << Choice();
        QTest::newRow("stored") << QStringList() << Choice("small") << Choice("small");
        QTest::newRow("auto wins over stored") << QStringList{"TARNIK_TIER=auto"} << Choice("small") << Choice();
        QTest::newRow("empty wins over stored") << QStringList{"TARNIK_TIER="} << Choice("small") << Choice();
        QTest::newRow("Auto is a name") << QStringList{"TARNIK_TIER=Auto"} << Choice() << Choice("Auto");
        QTest::newRow("name wins over stored") << QStringList{"TARNIK_TIER=tiny"} << Choice("small") << Choice("tiny");
    }
    void tierChoice()
    {
        QFETCH(QStringList, environment);
        QFETCH(Choice, stored);
        QFETCH(Choice, choice);
        // A temporary INI file keeps the stored choice apart from any real settings, and a fresh
        // QProcessEnvironment keeps the process's own variables out.
        QTemporaryDir dir;
        QSettings settings(dir.filePath("settings.conf"), QSettings::IniFormat);
        if (stored)
            settings.setValue("cleanupTier", *stored);
        QProcessEnvironment env;
        for (const QString &pair : environment)
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        QCOMPARE(TierChoice::load(env, settings), choice);
    }

    // The value is read as a plain decimal count of GiB: "16" gives 16 × 2^30 = 17179869184 and
    // "16.5" gives 17716740096. Surrounding spaces, units, empty text, infinity, values too large
    // for the byte count and negatives all give no override.
    void memoryOverride_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<std::optional<quint64>>("bytes");
        QTest::newRow("whole") << "16" << std::optional<quint64>(17179869184ULL);
        QTest::newRow("fraction") << "16.5" << std::optional<quint64>(17716740096ULL);
        QTest::newRow("leading space") << " 16" << std::optional<quint64>();
        QTest::newRow("unit") << "16GB" << std::optional<quint64>();
        QTest::newRow("empty") << "" << std::optional<quint64>();
        QTest::newRow("not finite") << "inf" << std::optional<quint64>();
        QTest::newRow("too large") << "1e30" << std::optional<quint64>();
        QTest::newRow("negative") << "-2" << std::optional<quint64>();
    }
    void memoryOverride()
    {
        QFETCH(QString, value);
        QFETCH(std::optional<quint64>, bytes);
        QCOMPARE(Hardware::memoryOverride(value), bytes);
    }

    void probeFromProc()
    {
        QTemporaryDir proc;
        QFile meminfo(proc.filePath("meminfo"));
        QVERIFY(meminfo.open(QIODevice::WriteOnly));
        // The meminfo figures are in kB: MemTotal 16777216 kB is 16 GiB and MemAvailable 4194304
        // kB is 4 GiB.
        meminfo.write("MemTotal:       16777216 kB\nMemFree:         1000 kB\nMemAvailable:    4194304 kB\n");
        meminfo.close();

        QProcessEnvironment env;
        Hardware real = Hardware::current(env, proc.path());
        QCOMPARE(real.physicalBytes, 16 * GiB);
        // With no cpuinfo file in the folder, the chip name falls back to "unknown".
        QCOMPARE(real.chip, QStringLiteral("unknown"));  // no cpuinfo here
        // 25% of 16 GiB equals the 4 GiB MemAvailable figure, so either reading of the file gives
        // the same value here.
        QCOMPARE(Hardware::availableBytes(proc.path()), std::optional<quint64>(16 * GiB * 25 / 100));

        env.insert("TARNIK_MEMORY_GIB", "8");
        // The override replaces only physicalBytes in Hardware::current; the file contents are
        // unchanged.
        QCOMPARE(Hardware::current(env, proc.path()).physicalBytes, 8 * GiB);
        // The override never changes the available estimate, which uses the real memory.
        QCOMPARE(Hardware::availableBytes(proc.path()), std::optional<quint64>(4 * GiB));

        QFile cpuinfo(proc.filePath("cpuinfo"));
        QVERIFY(cpuinfo.open(QIODevice::WriteOnly));
        cpuinfo.write("processor\t: 0\nmodel name\t: Example Core 9000\n");
        cpuinfo.close();
        // Once cpuinfo exists, its "model name" value becomes the chip name.
        QCOMPARE(Hardware::current(env, proc.path()).chip, QStringLiteral("Example Core 9000"));

        QTemporaryDir empty;
        // A folder with no meminfo yields no estimate rather than zero.
        QVERIFY(!Hardware::availableBytes(empty.path()));
    }
};

// Runs the tests without a GUI application. The moc include that follows is needed because
// TestMemoryBudget declares Q_OBJECT inside this .cpp file.
QTEST_GUILESS_MAIN(TestMemoryBudget)
#include "tst_memorybudget.moc"
