// Loading and validating the model catalogue.

#include "catalogue/errors.h"
#include "catalogue/modelspec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// The exact message ModelSpec::decode gives through ModelError for rule breaks in an otherwise
// well-formed catalogue.
const QString kValidation = QStringLiteral(
    "models.json must list tiers largest first, each with a model whose floor is within its tier.");

// Builds one tier object whose label is the upper-cased name (so "b" gets "B"), with a fixed
// working set of 1.5 and reserve of 0.5. Only the start and floor vary between rows.
QJsonObject tier(const QString &name, double startsAt, double needs)
{
    return QJsonObject{
        {"name", name},
        {"label", name.toUpper()},
        {"summary", "A tier."},
        {"startsAtGiB", startsAt},
        {"cleanup",
         QJsonObject{{"name", name + " model"},
                     {"url", "https://example.invalid/" + name + ".gguf"},
                     {"sha256", QString(64, QLatin1Char('a'))},
                     {"bytes", 1000},
                     {"prompt", "prompts/" + name + ".json"},
                     {"needsGiB", needs},
                     {"workingSetGiB", 1.5},
                     {"reserveGiB", 0.5}}},
    };
}

// Members of extra are copied into the top-level object after whisper and tiers, so a key with the
// same name replaces that member.
QByteArray catalogue(const QJsonArray &tiers, const QJsonObject &extra = {})
{
    QJsonObject top{
        {"whisper", QJsonObject{{"name", "Whisper"}, {"url", "https://example.invalid/w.bin"},
                                {"sha256", QString(64, QLatin1Char('b'))}, {"bytes", 2000}}},
        {"tiers", tiers},
    };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        top.insert(it.key(), it.value());
    return QJsonDocument(top).toJson();
}

// Loads means decode returns. Validation means a ModelError carrying kValidation. Decoding means a
// SystemError whose description starts "models.json could not be read".
enum class Outcome { Loads, Validation, Decoding };

} // namespace

// Declaring Outcome as a metatype lets it be used as a QTest data column.
Q_DECLARE_METATYPE(Outcome)

class TestModelSpec : public QObject {
    Q_OBJECT
private slots:
    void validation_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Outcome>("outcome");

        // Starts must fall strictly from tier to tier, so equal or rising starts fail validation.
        // A floor equal to its start is allowed, but 8.001 against 8 is not. An empty tier list is
        // a validation error, not a decoding one.
        QTest::newRow("one tier") << catalogue({tier("a", 8, 6)}) << Outcome::Loads;
        QTest::newRow("falling starts") << catalogue({tier("a", 16, 12), tier("b", 8, 6)}) << Outcome::Loads;
        QTest::newRow("equal starts") << catalogue({tier("a", 8, 6), tier("b", 8, 6)}) << Outcome::Validation;
        QTest::newRow("rising starts") << catalogue({tier("a", 8, 6), tier("b", 16, 6)}) << Outcome::Validation;
        QTest::newRow("floor equal to start") << catalogue({tier("a", 8, 8)}) << Outcome::Loads;
        QTest::newRow("floor above start") << catalogue({tier("a", 8, 8.001)}) << Outcome::Validation;
        QTest::newRow("empty tiers") << catalogue({}) << Outcome::Validation;
        // Unknown top-level members such as "comment" are ignored.
        QTest::newRow("extra members") << catalogue({tier("a", 8, 6)}, {{"comment", "ignored"}}) << Outcome::Loads;

        // Wrong types, fractional byte counts, missing or null members, truncated JSON and a
        // top-level array all fail while decoding, before any tier rule is checked.
        QJsonObject wrongType = tier("a", 8, 6);
        wrongType.insert("startsAtGiB", "eight");
        QTest::newRow("number as string") << catalogue({wrongType}) << Outcome::Decoding;

        QJsonObject fractionalBytes = tier("a", 8, 6);
        QJsonObject cleanup = fractionalBytes["cleanup"].toObject();
        cleanup.insert("bytes", 10.5);
        fractionalBytes.insert("cleanup", cleanup);
        QTest::newRow("fractional byte count") << catalogue({fractionalBytes}) << Outcome::Decoding;

        QJsonObject missing = tier("a", 8, 6);
        missing.remove("label");
        QTest::newRow("missing member") << catalogue({missing}) << Outcome::Decoding;

        QJsonObject nulled = tier("a", 8, 6);
        nulled.insert("summary", QJsonValue::Null);
        QTest::newRow("null member") << catalogue({nulled}) << Outcome::Decoding;

        QTest::newRow("not json") << QByteArray("{\"whisper\":") << Outcome::Decoding;
        QTest::newRow("top level array") << QByteArray("[]") << Outcome::Decoding;
    }

    void validation()
    {
        QFETCH(QByteArray, json);
        QFETCH(Outcome, outcome);
        // The branch that is reached shows which outcome happened. A decode that succeeds where a
        // throw was expected fails the QCOMPARE in the try block.
        try {
            const ModelSpec spec = ModelSpec::decode(json);
            QCOMPARE(outcome, Outcome::Loads);
            QVERIFY(!spec.tiers.isEmpty());
        } catch (const ModelError &error) {
            QCOMPARE(outcome, Outcome::Validation);
            QCOMPARE(error.errorDescription(), kValidation);
        } catch (const SystemError &error) {
            QCOMPARE(outcome, Outcome::Decoding);
            QVERIFY2(error.description().startsWith("models.json could not be read"), qPrintable(error.description()));
        }
    }

    // Models come over HTTPS only; any other address names the model it belongs to.
    void onlyHttpsAddresses_data()
    {
        QTest::addColumn<bool>("whisper");   // the address is the speech model's, else the tier's
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("loads");
        // The scheme is matched regardless of case, but any text before it, a missing host or a
        // scheme other than https is rejected. The same rule applies to the speech model's
        // address.
        QTest::newRow("https") << false << "https://example.invalid/a.gguf" << true;
        QTest::newRow("https, upper-case scheme") << false << "HTTPS://example.invalid/a.gguf" << true;
        QTest::newRow("plain http") << false << "http://example.invalid/a.gguf" << false;
        QTest::newRow("a local file") << false << "file:///etc/passwd" << false;
        QTest::newRow("an option for the downloader") << false << "-o/tmp/planted" << false;
        QTest::newRow("a long option for the downloader") << false << "--config /tmp/planted" << false;
        QTest::newRow("https after a space") << false << " https://example.invalid/a.gguf" << false;
        QTest::newRow("https without a host") << false << "https:///a.gguf" << false;
        QTest::newRow("ftp") << false << "ftp://example.invalid/a.gguf" << false;
        QTest::newRow("empty") << false << "" << false;
        QTest::newRow("speech model, https") << true << "https://example.invalid/w.bin" << true;
        QTest::newRow("speech model, a local file") << true << "file:///home/me/w.bin" << false;
        QTest::newRow("speech model, an option") << true << "-K/tmp/config" << false;
    }
    void onlyHttpsAddresses()
    {
        QFETCH(bool, whisper);
        QFETCH(QString, url);
        QFETCH(bool, loads);
        // Starts from a valid one-tier catalogue and replaces just one url, so any failure comes
        // from that address alone.
        QJsonObject top = QJsonDocument::fromJson(catalogue({tier("a", 8, 6)})).object();
        if (whisper) {
            QJsonObject speech = top.value("whisper").toObject();
            speech.insert("url", url);
            top.insert("whisper", speech);
        } else {
            QJsonObject first = top.value("tiers").toArray().at(0).toObject();
            QJsonObject cleanup = first.value("cleanup").toObject();
            cleanup.insert("url", url);
            first.insert("cleanup", cleanup);
            top.insert("tiers", QJsonArray{first});
        }
        // The error names the model. For a tier this is its label ("A", from the upper-cased name)
        // together with its name ("a").
        const QString model = whisper ? QStringLiteral("the speech model")
                                      : QStringLiteral("the cleanup model of the A tier (a)");
        try {
            const ModelSpec spec = ModelSpec::decode(QJsonDocument(top).toJson());
            QVERIFY(loads);
            // An accepted address must be kept exactly as given, including an upper-case scheme.
            QCOMPARE(whisper ? spec.whisper.url : spec.tiers.first().cleanup.url, url);
        } catch (const SystemError &error) {
            QVERIFY2(!loads, qPrintable(error.description()));
            QCOMPARE(error.description(),
                     QStringLiteral("models.json could not be read: ") + model
                         + QStringLiteral(" must be downloaded from an https:// address, not \"") + url
                         + QStringLiteral("\". Reinstall Tarnik to restore its catalogue."));
        }
    }

    void decodesEveryField()
    {
        // Checks that tier order is kept and that nested cleanup fields such as prompt and working
        // set survive decoding.
        const ModelSpec spec = ModelSpec::decode(catalogue({tier("a", 16, 12), tier("b", 8, 6)}));
        QCOMPARE(spec.whisper.name, QStringLiteral("Whisper"));
        QCOMPARE(spec.whisper.bytes, 2000);
        QCOMPARE(spec.tiers.size(), 2);
        QCOMPARE(spec.tiers[1].label, QStringLiteral("B"));
        QCOMPARE(spec.tiers[0].cleanup.prompt, QStringLiteral("prompts/a.json"));
        QCOMPARE(spec.tiers[0].cleanup.needsGiB, 12.0);
        QCOMPARE(spec.tiers[0].cleanup.workingSetGiB, 1.5);
    }

    void largeByteCountsStayExact()
    {
        QByteArray json = catalogue({tier("a", 8, 6)});
        // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the value only survives if
        // byte counts are read as integers. The replace depends on toJson's indented output
        // writing "\"bytes\": 2000", which only the speech model's entry has here.
        json.replace("\"bytes\": 2000", "\"bytes\": 9007199254740993");
        QCOMPARE(ModelSpec::decode(json).whisper.bytes, Q_INT64_C(9007199254740993));
    }

    void tierNamed()
    {
        // Decoding accepts duplicate tier names. Lookup returns the first match, compares names
        // exactly (case and spaces count) and finds nothing for no name.
        const ModelSpec spec = ModelSpec::decode(catalogue({tier("large", 16, 12), tier("large", 8, 6)}));
        QCOMPARE(spec.tier(QStringLiteral("large"))->startsAtGiB, 16.0);  // the first of equal names
        QVERIFY(!spec.tier(QStringLiteral("Large")));
        QVERIFY(!spec.tier(QStringLiteral(" large")));
        QVERIFY(!spec.tier(std::nullopt));
    }

    void shippedCatalogueLoads()
    {
        // TARNIK_SOURCE_DIR comes from the build. The check wants at least three tiers,
        // 64-character hashes, positive sizes and a prompt file present in resources for every
        // tier.
        const ModelSpec spec = ModelSpec::load(QStringLiteral(TARNIK_SOURCE_DIR "/resources/models.json"));
        QVERIFY(spec.tiers.size() >= 3);
        for (const auto &t : spec.tiers) {
            QCOMPARE(t.cleanup.sha256.size(), 64);
            QVERIFY(t.cleanup.bytes > 0);
            QVERIFY2(QFile::exists(QStringLiteral(TARNIK_SOURCE_DIR "/resources/") + t.cleanup.prompt),
                     qPrintable(t.cleanup.prompt));
        }
    }

    void missingFile()
    {
        // A file that cannot be opened is reported as a SystemError, the same type as a decoding
        // failure.
        QVERIFY_THROWS_EXCEPTION(SystemError, ModelSpec::load(QStringLiteral("/nonexistent/models.json")));
    }
};

QTEST_GUILESS_MAIN(TestModelSpec)
#include "tst_modelspec.moc"
