// How fast each tier answers on a machine, and the automatic tier chosen by memory
// and by speed: the estimate's formula, the measured speed's correction, the
// waits as people read them, and the choice over memory, bandwidth, budget and
// the user's tier.

#include "catalogue/cleanuppace.h"
#include "catalogue/hardware.h"
#include "catalogue/memorybudget.h"

#include <QTest>
#include <cmath>

namespace {

// Tests CleanupPace's speed estimate from memory bandwidth and model size, and its correction by a
// speed measured on one model. It also tests the wait for a dictation and its wording, the budget
// setting, and the tier choice made by currentSelection and reported by MemoryBudget. The helpers
// build a four-tier catalogue from large to tiny and a Hardware value with memory given in GiB and
// bandwidth in GB/s. A bandwidth of zero leaves the field unset, which the code under test treats
// as speed unknown. The comment above choice_data lists the waits behind each expected tier.
const quint64 GiB = quint64(1) << 30;

// Fills only what the pace and choice code reads: the memory at which the tier starts, the model's
// floor in needsGiB and its file size. The label and model name are derived from the tier name.
ModelSpec::Tier tier(const QString &name, double startsAt, double needs, qint64 bytes)
{
    ModelSpec::Tier t;
    t.name = name;
    t.label = name + QStringLiteral(" label");
    t.startsAtGiB = startsAt;
    t.cleanup.name = name + QStringLiteral(" model");
    t.cleanup.bytes = bytes;
    t.cleanup.needsGiB = needs;
    return t;
}

// The catalogue's tiers: memory starts, floors and file sizes as shipped.
ModelSpec spec()
{
    ModelSpec s;
    // Largest first, the order the catalogue requires; the tests below index tiers[1] as medium,
    // tiers[2] as small and tiers[3] as tiny.
    s.tiers = {tier("large", 24, 16, 4683074240), tier("medium", 16, 10, 2497281120),
               tier("small", 8, 6, 1117320736), tier("tiny", 4, 4, 491400032)};
    return s;
}

Hardware machine(double gib, double bandwidthGBs, std::optional<MeasuredSpeed> measured = std::nullopt)
{
    // Memory is converted from GiB to bytes, so 23.5 gives 23.5 × 2^30 bytes rather than a whole
    // number of GiB.
    Hardware h{static_cast<quint64>(gib * GiB), QStringLiteral("Test CPU")};
    // Only a positive figure sets bandwidth, stored in bytes per second. A 0.0 in a row therefore
    // means not measured, and the speed stays unknown unless a measurement is given.
    if (bandwidthGBs > 0)
        h.bandwidth = bandwidthGBs * 1e9;
    h.measured = measured;
    return h;
}

using Choice = std::optional<QString>;
using Speed = std::optional<CleanupSpeed>;
using Measured = std::optional<MeasuredSpeed>;

} // namespace

class TestCleanupPace : public QObject {
    Q_OBJECT
private slots:
    // The figures the constants were fitted on (bench/cleanup on two cores, probe at
    // 53 GB/s): the estimate must stay within 15 % of each.
    void estimate_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<double>("generation");
        QTest::addColumn<double>("prompt");
        QTest::newRow("tiny") << qint64(495410720) << 36.0 << 90.0;
        QTest::newRow("small") << qint64(1109374848) << 25.5 << 49.0;
        QTest::newRow("medium") << qint64(2484880928) << 11.0 << 18.5;
        QTest::newRow("large") << qint64(4718877952) << 7.1 << 11.2;
    }
    void estimate()
    {
        QFETCH(qint64, bytes);
        QFETCH(double, generation);
        QFETCH(double, prompt);
        const CleanupSpeed speed = CleanupPace::estimate(53e9, bytes);
        // Relative error: the estimate may lie up to 15 % above or below the fitted figure, and
        // its value is printed on failure.
        QVERIFY2(std::abs(speed.generation / generation - 1) <= 0.15, qPrintable(QString::number(speed.generation)));
        QVERIFY2(std::abs(speed.prompt / prompt - 1) <= 0.15, qPrintable(QString::number(speed.prompt)));
    }

    void estimateShape()
    {
        const qint64 bytes = 1170000000;
        const CleanupSpeed base = CleanupPace::estimate(30e9, bytes);
        // More bandwidth, faster; never past the cost per token.
        QVERIFY(CleanupPace::estimate(60e9, bytes).generation > base.generation);
        // Even at 1e15 B/s, where reading the weights costs almost nothing, generation stays below
        // the ceiling set by the fixed cost per token.
        QVERIFY(CleanupPace::estimate(1e15, bytes).generation < 1 / CleanupPace::tokenCostSeconds);
        // Twice the size: slower, but not half as fast, as the cost per token stays.
        const CleanupSpeed twice = CleanupPace::estimate(30e9, 2 * bytes);
        QVERIFY(twice.generation < base.generation && twice.generation > base.generation / 2);
        // Reading speed is exactly halved, so it scales only with model size and has no fixed
        // part.
        QCOMPARE(twice.prompt, base.prompt / 2);
        // Nothing to go by.
        QCOMPARE(CleanupPace::estimate(0, bytes).generation, 0.0);
        QCOMPARE(CleanupPace::estimate(30e9, 0).generation, 0.0);
    }

    void tierSpeed_data()
    {
        QTest::addColumn<double>("bandwidth");
        QTest::addColumn<Measured>("measured");
        QTest::addColumn<Speed>("speed");  // of the "small" tier, 1117320736 bytes
        const qint64 small = 1117320736;
        // Without a measurement, the tier's speed is the plain estimate at 30e9 B/s.
        QTest::newRow("estimated") << 30.0 << Measured() << Speed(CleanupPace::estimate(30e9, small));
        // A measurement on a file of the same size is taken as it is, in place of the estimate.
        QTest::newRow("measured on this model") << 30.0 << Measured(MeasuredSpeed{small, {20, 90}})
                                                << Speed(CleanupSpeed{20, 90});
        // Per token 25 ms, of which the fixed cost is 11: 2 × 14 + 11 = 39 ms at twice the size.
        QTest::newRow("measured on a model half its size")
            << 30.0 << Measured(MeasuredSpeed{small / 2, {40, 160}}) << Speed(CleanupSpeed{1 / 0.039, 80});
        // 5 ms per token (a GPU): the fixed cost is taken as half of it.
        QTest::newRow("measured fast on a model half its size")
            << 30.0 << Measured(MeasuredSpeed{small / 2, {200, 2000}}) << Speed(CleanupSpeed{1 / 0.0075, 1000});
        // A measurement of the same size still stands when bandwidth is unknown.
        QTest::newRow("measured without bandwidth") << 0.0 << Measured(MeasuredSpeed{small, {20, 90}})
                                                    << Speed(CleanupSpeed{20, 90});
        // A measured size of 0 cannot be scaled to the tier, so the bandwidth estimate is used
        // instead.
        QTest::newRow("unusable measurement: estimate") << 30.0 << Measured(MeasuredSpeed{0, {20, 90}})
                                                        << Speed(CleanupPace::estimate(30e9, small));
        // With neither bandwidth nor a measurement, there is no speed at all.
        QTest::newRow("nothing known") << 0.0 << Measured() << Speed();
    }
    void tierSpeed()
    {
        QFETCH(double, bandwidth);
        QFETCH(Measured, measured);
        QFETCH(Speed, speed);
        // tiers[2] is the small tier of 1117320736 bytes, on a 32 GiB machine.
        const Speed result = CleanupPace::tierSpeed(spec().tiers[2], machine(32, bandwidth, measured));
        QCOMPARE(result.has_value(), speed.has_value());
        if (speed) {
            // QCOMPARE on doubles compares fuzzily, so figures computed as 1 / 0.039 need not
            // match bit for bit.
            QCOMPARE(result->generation, speed->generation);
            QCOMPARE(result->prompt, speed->prompt);
        }
    }

    void waitSeconds()
    {
        // 40 words: 56 tokens read after the 16 of the template, and 56 generated.
        QCOMPARE(CleanupPace::waitSeconds({16, 60}, 40), 72.0 / 60 + 56.0 / 16);
        // For 20 words, 28 tokens are generated and 16 + 28 = 44 are read, so the wait is 44/60 +
        // 28/16 ≈ 2.48 s.
        QCOMPARE(CleanupPace::waitSeconds({16, 60}, 20), 44.0 / 60 + 28.0 / 16);
    }

    void waitText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Under a second one decimal is kept; 0.96 rounds to 1.0 and is shown as 1. From a second
        // on, waits are whole seconds, so 18.6 gives 19.
        QTest::newRow("under a second") << 0.84 << "about 0.8 s";
        QTest::newRow("almost a second") << 0.96 << "about 1 s";
        QTest::newRow("two") << 1.95 << "about 2 s";
        QTest::newRow("nineteen") << 18.6 << "about 19 s";
    }
    void waitText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(CleanupPace::waitText(seconds), text);
    }

    void budgetFromSetting_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<double>("seconds");
        // Anything that is not a positive finite number of seconds falls back to the 3 s default,
        // while a string such as "5" from the settings file is parsed.
        QTest::newRow("absent") << QVariant() << 3.0;
        QTest::newRow("text from the settings file") << QVariant(QStringLiteral("5")) << 5.0;
        QTest::newRow("fraction") << QVariant(1.5) << 1.5;
        QTest::newRow("zero") << QVariant(0) << 3.0;
        QTest::newRow("negative") << QVariant(-2) << 3.0;
        QTest::newRow("words") << QVariant(QStringLiteral("soon")) << 3.0;
        QTest::newRow("not a number") << QVariant(QStringLiteral("nan")) << 3.0;
    }
    void budgetFromSetting()
    {
        QFETCH(QVariant, value);
        QFETCH(double, seconds);
        QCOMPARE(CleanupPace::budgetFromSetting(value), seconds);
    }

    // At 30 GB/s a 40-word dictation takes about 26 s on large, 14 s on medium,
    // 6.7 s on small and 3.3 s on tiny; at 53 GB/s (this machine) 4.1 s on small and
    // 2.1 s on tiny; at 100 GB/s 8.3 s, 4.7 s, 2.4 s and 1.4 s; at 200 GB/s 4.5 s,
    // 2.7 s and 1.5 s; at 400 GB/s 2.5 s on large.
    void choice_data()
    {
        QTest::addColumn<double>("gib");
        QTest::addColumn<double>("bandwidth");  // GB/s; 0: not measured
        QTest::addColumn<double>("budget");
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<Measured>("measured");
        QTest::addColumn<QString>("serving");   // empty: no selection
        QTest::addColumn<bool>("chosen");

        const Measured none;
        // Memory picks the largest tier whose start it reaches. A known speed then steps down to
        // the largest of those that tidies 40 words within the budget, or to the smallest if none
        // does.
        QTest::newRow("speed unknown: memory alone") << 32.0 << 0.0 << 3.0 << Choice() << none << "large" << false;
        QTest::newRow("fast enough for the largest") << 32.0 << 400.0 << 3.0 << Choice() << none << "large" << false;
        // At 32 GiB and 200 GB/s, large takes 4.5 s and medium 2.7 s against 3 s, so medium is
        // served.
        QTest::newRow("largest too slow") << 32.0 << 200.0 << 3.0 << Choice() << none << "medium" << false;
        QTest::newRow("desktop bandwidth") << 32.0 << 53.0 << 3.0 << Choice() << none << "tiny" << false;
        // 23.5 GiB is under large's 24, and at 53 GB/s small's 4.1 s is still too long, leaving
        // tiny at 2.1 s.
        QTest::newRow("this machine: 23.5 GB") << 23.5 << 53.0 << 3.0 << Choice() << none << "tiny" << false;
        QTest::newRow("a longer budget") << 32.0 << 30.0 << 8.0 << Choice() << none << "small" << false;
        QTest::newRow("a budget long enough for all") << 32.0 << 30.0 << 40.0 << Choice() << none << "large" << false;
        // At 5 GB/s no tier meets 3 s, and the smallest is served rather than nothing.
        QTest::newRow("all too slow: the smallest") << 32.0 << 5.0 << 3.0 << Choice() << none << "tiny" << false;
        // 12 GiB allows only small and tiny; small's 1.5 s at 200 GB/s fits, so speed never brings
        // medium into play.
        QTest::newRow("fast, but memory decides") << 12.0 << 200.0 << 3.0 << Choice() << none << "small" << false;
        // 2 GiB is below tiny's 4 GiB start, so there is no selection.
        QTest::newRow("below every tier") << 2.0 << 200.0 << 3.0 << Choice() << none << "" << false;
        // A tier the user names is kept, with chosen true, even at 26 s against a 3 s budget.
        QTest::newRow("a chosen tier stays, however slow")
            << 32.0 << 30.0 << 3.0 << Choice("large") << none << "large" << true;
        // Large starts at 24 GiB, above the 12 present, so the name is dropped and the automatic
        // pick applies. At 30 GB/s, small's 6.7 s and tiny's 3.3 s both exceed 3 s, so tiny is
        // served.
        QTest::newRow("a chosen tier whose floor is not met")
            << 12.0 << 30.0 << 3.0 << Choice("large") << none << "tiny" << false;
        QTest::newRow("a smaller chosen tier") << 32.0 << 100.0 << 3.0 << Choice("small") << none << "small" << true;
        // An unknown name is treated as automatic: medium at 200 GB/s, with chosen false.
        QTest::newRow("a chosen name not in the catalogue")
            << 32.0 << 200.0 << 3.0 << Choice("huge") << none << "medium" << false;
        // tiny measured at 60 tokens/s and 240 reading: small would take 2.2 s.
        QTest::newRow("measured speed corrects the estimate")
            << 32.0 << 30.0 << 3.0 << Choice() << Measured(MeasuredSpeed{491400032, {60, 240}}) << "small" << false;
        // A slow measurement on large lowers every tier's speed below the 200 GB/s estimate, so
        // the pick falls from medium to tiny.
        QTest::newRow("measured slower than estimated")
            << 32.0 << 200.0 << 3.0 << Choice() << Measured(MeasuredSpeed{4683074240, {4, 16}}) << "tiny" << false;
    }
    void choice()
    {
        QFETCH(double, gib);
        QFETCH(double, bandwidth);
        QFETCH(double, budget);
        QFETCH(Choice, choice);
        QFETCH(Measured, measured);
        QFETCH(QString, serving);
        QFETCH(bool, chosen);

        const std::optional<Selection> selection = currentSelection(spec(), machine(gib, bandwidth, measured), choice, budget);
        // An empty serving name in a row stands for no selection.
        QCOMPARE(selection.has_value(), !serving.isEmpty());
        if (selection) {
            QCOMPARE(selection->serving.name, serving);
            QCOMPARE(selection->chosen, chosen);
        }
    }

    void tooSlow_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("bandwidth");
        QTest::addColumn<double>("budget");
        QTest::addColumn<QString>("sentence");  // empty: fast enough or unknown
        QTest::newRow("medium at 30 GB/s")
            << 1 << 30.0 << 3.0 << "Takes about 14 s to tidy 40 words on this computer; the budget is 3 s.";
        // The 6.7 s wait is shown as about 7 s, while the budget keeps its fraction.
        QTest::newRow("small with a budget of 2.5 s")
            << 2 << 30.0 << 2.5 << "Takes about 7 s to tidy 40 words on this computer; the budget is 2.5 s.";
        // At 60 GB/s tiny answers within 3 s, so tooSlow returns nothing.
        QTest::newRow("tiny is fast enough") << 3 << 60.0 << 3.0 << "";
        QTest::newRow("unknown speed") << 0 << 0.0 << 3.0 << "";
    }
    void tooSlow()
    {
        QFETCH(int, index);
        QFETCH(double, bandwidth);
        QFETCH(double, budget);
        QFETCH(QString, sentence);
        // The machine has 32 GiB and no measurement; value_or turns an absent sentence into an
        // empty string.
        QCOMPARE(MemoryBudget::tooSlow(spec().tiers[index], machine(32, bandwidth), budget).value_or(QString()), sentence);
    }

    void reportShowsBandwidthAndWaits()
    {
        // 23.5 GiB at 30 GB/s: waits are shown whole, with small's 6.7 s as 7. Tiny's 3.3 s is
        // still over the 3 s budget, so tiny is served as the smallest.
        const QStringList lines = MemoryBudget::report(spec(), machine(23.5, 30), std::nullopt, 8 * GiB).split('\n');
        QVERIFY(lines.contains(QStringLiteral("Memory bandwidth: 30 GB/s")));
        QVERIFY(lines.contains(QStringLiteral("Expected wait for 40 words: large about 26 s; medium about 14 s; "
                                              "small about 7 s; tiny about 3 s (budget 3 s)")));
        QVERIFY(lines.contains(QStringLiteral("Tier: tiny")));

        // The served model measured at 16 and 60 tokens/s (the small tier's file): the
        // waits follow the measurement, and the automatic tier with them.
        const Hardware measured = machine(23.5, 30, MeasuredSpeed{1117320736, {16, 60}});
        const QStringList corrected = MemoryBudget::report(spec(), measured, std::nullopt, 8 * GiB).split('\n');
        // 16 and 60 tokens/s give 72/60 + 56/16 = 4.7 s for 40 words, shown as about 5 s.
        QVERIFY(corrected.contains(QStringLiteral("Measured on the served model: 16.0 tokens/s generating, 60 tokens/s "
                                                  "reading, about 5 s for a 40-word dictation")));
        QVERIFY(corrected.contains(QStringLiteral("Expected wait for 40 words: large about 18 s; medium about 10 s; "
                                                  "small about 5 s; tiny about 2 s (budget 3 s)")));
        QVERIFY(corrected.contains(QStringLiteral("Tier: tiny")));

        // The third field marks the measurement as taken on the GPU. Large's fast figures bring
        // medium within budget, while large itself stays out, as 23.5 GiB is under its 24 GiB
        // start.
        const Hardware onGpu = machine(23.5, 30, MeasuredSpeed{4683074240, {40, 900}, true});
        const QStringList gpu = MemoryBudget::report(spec(), onGpu, std::nullopt, 8 * GiB).split('\n');
        QVERIFY(gpu.contains(QStringLiteral("Measured on the served model (on the GPU): 40.0 tokens/s generating, "
                                            "900 tokens/s reading, about 1 s for a 40-word dictation")));
        QVERIFY(gpu.contains(QStringLiteral("Tier: medium")));

        // Without bandwidth no waits are printed, and memory alone picks medium.
        const QStringList unknown = MemoryBudget::report(spec(), machine(23.5, 0), std::nullopt, 8 * GiB).split('\n');
        QVERIFY(unknown.contains(QStringLiteral("Memory bandwidth: not measured")));
        QVERIFY(!unknown.join('\n').contains(QStringLiteral("Expected wait")));
        QVERIFY(unknown.contains(QStringLiteral("Tier: medium")));
    }

    void bandwidthOverride_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("bandwidth");  // 0: measured instead
        // The variable is read as a plain number of GB/s. Zero, negative, unit-suffixed or
        // space-led values are ignored, and the probe's own measurement is returned instead.
        QTest::newRow("whole") << "18" << 18e9;
        QTest::newRow("decimal") << "18.5" << 18.5e9;
        QTest::newRow("zero") << "0" << 0.0;
        QTest::newRow("negative") << "-5" << 0.0;
        QTest::newRow("with a unit") << "18GB/s" << 0.0;
        QTest::newRow("leading space") << " 18" << 0.0;
    }
    void bandwidthOverride()
    {
        QFETCH(QString, value);
        QFETCH(double, bandwidth);
        // An empty environment holding only this variable, so nothing from the machine's own
        // environment affects the result.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("TARNIK_BANDWIDTH_GBS"), value);
        const std::optional<double> result = Hardware::memoryBandwidth(environment);
        QVERIFY(result);
        if (bandwidth > 0)
            QCOMPARE(*result, bandwidth);
        else
            QVERIFY(*result > 1e8);  // the probe's own figure, whatever this machine does
    }
};

QTEST_GUILESS_MAIN(TestCleanupPace)
#include "tst_cleanuppace.moc"
