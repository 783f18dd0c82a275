// The store's view of model files on disk: when a model counts as present, where
// cleanup models are stored, the free-space check and the file digest.

#include "catalogue/errors.h"
#include "catalogue/memorybudget.h"
#include "store/modelstore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kDigest = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
constexpr qint64 kSize = 4;

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

ModelSpec::Tier testTier(const QString &url)
{
    ModelSpec::Tier tier;
    tier.name = QStringLiteral("small");
    tier.label = QStringLiteral("Small Test");
    tier.cleanup.url = url;
    tier.cleanup.sha256 = QStringLiteral("cc").repeated(32);
    tier.cleanup.bytes = 3;
    return tier;
}

ModelSpec::Whisper testWhisper()
{
    return {QStringLiteral("Whisper test"), QStringLiteral("http://127.0.0.1:9/whisper.bin"), kDigest, kSize};
}

} // namespace

class TestModelFiles final : public QObject {
    Q_OBJECT

private slots:
    void verified_data();
    void verified();
    void cleanupFiles_data();
    void cleanupFiles();
    void diskSpace_data();
    void diskSpace();
    void diskSpaceOfMissingSupport();
    void sha256_data();
    void sha256();
    void sha256Unreadable();
};

void TestModelFiles::verified_data()
{
    QTest::addColumn<QString>("kind");      // what stands at the model's path
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("stamp");  // empty: no stamp file
    QTest::addColumn<bool>("expected");

    const QByteArray digest = kDigest.toUtf8();
    QTest::newRow("exact stamp") << "file" << kSize << digest << true;
    QTest::newRow("stamp with trailing newline") << "file" << kSize << digest + "\n" << true;
    QTest::newRow("stamp with spaces and CRLF") << "file" << kSize << "  " + digest + "\r\n" << true;
    QTest::newRow("upper-case stamp") << "file" << kSize << digest.toUpper() << false;
    QTest::newRow("stamp of another file") << "file" << kSize << QByteArray("ab").repeated(32) << false;
    QTest::newRow("stamp not UTF-8") << "file" << kSize << QByteArray("\xff\xfe") + digest << false;
    QTest::newRow("no stamp") << "file" << kSize << QByteArray() << false;
    QTest::newRow("one byte short") << "file" << kSize - 1 << digest << false;
    QTest::newRow("one byte long") << "file" << kSize + 1 << digest << false;
    QTest::newRow("symbolic link to a good file") << "link" << kSize << digest << false;
    QTest::newRow("directory") << "directory" << kSize << digest << false;
    QTest::newRow("nothing") << "none" << kSize << digest << false;
}

void TestModelFiles::verified()
{
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QFETCH(QByteArray, stamp);
    QFETCH(bool, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString model = dir.filePath(QStringLiteral("whisper.bin"));
    const QString stampPath = model + QStringLiteral(".sha256");
    if (kind == QLatin1String("file")) {
        writeFile(model, QByteArray(size, 'x'));
    } else if (kind == QLatin1String("link")) {
        const QString real = dir.filePath(QStringLiteral("real.bin"));
        writeFile(real, QByteArray(size, 'x'));
        QVERIFY(QFile::link(real, model));
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("whisper.bin")));
    }
    if (!stamp.isEmpty())
        writeFile(stampPath, stamp);

    QCOMPARE(ModelStore::verified(model, stampPath, kSize, kDigest), expected);

    ModelStore store(testWhisper(), testTier(QStringLiteral("https://example.org/m.gguf")), dir.path(), QString(),
                     QString());
    QCOMPARE(store.whisperPath(), model);
    QCOMPARE(store.whisperStampPath(), stampPath);
    QCOMPARE(store.whisperReady(), expected);
}

void TestModelFiles::cleanupFiles_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("file name from the URL")
        << "https://example.org/org/repo/resolve/abc/Model-Q4_K_M.gguf" << "Model-Q4_K_M.gguf";
    QTest::newRow("query is not part of the name") << "https://example.org/x/model.gguf?download=1" << "model.gguf";
    QTest::newRow("text that is not a URL") << "ht tp://bad url/%zz" << "cleanup.gguf";
}

void TestModelFiles::cleanupFiles()
{
    QFETCH(QString, url);
    QFETCH(QString, fileName);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ModelStore store(testWhisper(), testTier(url), dir.path(), QString(), QString());
    QCOMPARE(store.cleanupPath(), dir.filePath(fileName));
    QCOMPARE(store.cleanupStampPath(), dir.filePath(fileName + QStringLiteral(".sha256")));
    QVERIFY(!store.cleanupReady());

    writeFile(store.cleanupPath(), "abc");
    writeFile(store.cleanupStampPath(), store.tier.cleanup.sha256.toUtf8());
    QVERIFY(store.cleanupReady());

    // Another tier keeps its own file: the first one's file no longer answers for it.
    store.tier = testTier(QStringLiteral("https://example.org/other.gguf"));
    QVERIFY(!store.cleanupReady());
    QVERIFY(QFile::exists(dir.filePath(fileName)));
}

void TestModelFiles::diskSpace_data()
{
    QTest::addColumn<bool>("whisperPresent");
    QTest::addColumn<bool>("cleanupPresent");
    QTest::addColumn<qint64>("free");  // -1: the free size cannot be determined
    QTest::addColumn<bool>("asks");
    QTest::addColumn<QString>("error");

    const qint64 whisperBytes = 400000000;
    const qint64 cleanupBytes = 2500000000;
    const qint64 both = whisperBytes + cleanupBytes + 2000000000;
    const qint64 onlyWhisper = whisperBytes + 2000000000;
    const auto refusal = [](qint64 required, qint64 free) {
        return QStringLiteral("Tarnik needs ") + gigabytes(required)
               + QStringLiteral(" free to download its models; this disk has ") + gigabytes(free)
               + QStringLiteral(". Free some space and click Start.");
    };

    QTest::newRow("both present: the disk is never asked") << true << true << qint64(0) << false << QString();
    QTest::newRow("both missing, room enough") << false << false << both << true << QString();
    QTest::newRow("both missing, one byte short")
        << false << false << both - 1 << true << refusal(both, both - 1);
    QTest::newRow("only the speech model missing, room for it") << false << true << onlyWhisper << true << QString();
    QTest::newRow("only the speech model missing, too little")
        << false << true << qint64(900000) << true << refusal(onlyWhisper, 900000);
    QTest::newRow("only the cleanup model missing, too little")
        << true << false << qint64(0) << true << refusal(cleanupBytes + 2000000000, 0);
    QTest::newRow("free size unknown: the check passes") << false << false << qint64(-1) << true << QString();
}

void TestModelFiles::diskSpace()
{
    QFETCH(bool, whisperPresent);
    QFETCH(bool, cleanupPresent);
    QFETCH(qint64, free);
    QFETCH(bool, asks);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ModelSpec::Whisper whisper = testWhisper();
    whisper.bytes = 400000000;
    ModelSpec::Tier tier = testTier(QStringLiteral("https://example.org/m.gguf"));
    tier.cleanup.bytes = 2500000000;
    ModelStore store(whisper, tier, dir.path(), QString(), QString());

    // Present models are stamped files of the right size; sparse files keep this cheap.
    const auto place = [](const QString &path, const QString &stamp, qint64 bytes, const QString &digest) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(bytes));
        file.close();
        writeFile(stamp, digest.toUtf8());
    };
    if (whisperPresent)
        place(store.whisperPath(), store.whisperStampPath(), whisper.bytes, whisper.sha256);
    if (cleanupPresent)
        place(store.cleanupPath(), store.cleanupStampPath(), tier.cleanup.bytes, tier.cleanup.sha256);
    QCOMPARE(store.whisperReady(), whisperPresent);
    QCOMPARE(store.cleanupReady(), cleanupPresent);

    QStringList asked;
    store.freeBytes = [&](const QString &path) -> std::optional<qint64> {
        asked << path;
        return free < 0 ? std::nullopt : std::optional<qint64>(free);
    };

    QString thrown;
    try {
        store.checkDiskSpace();
    } catch (const ModelError &e) {
        thrown = e.errorDescription();
    }
    QCOMPARE(thrown, error);
    QCOMPARE(asked, asks ? QStringList{dir.path()} : QStringList());
}

void TestModelFiles::diskSpaceOfMissingSupport()
{
    // Before the first download the support directory does not exist yet; the disk
    // that will hold it is asked through its nearest existing ancestor.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ModelStore store(testWhisper(), testTier(QStringLiteral("https://example.org/m.gguf")),
                     dir.filePath(QStringLiteral("not/yet/there")), QString(), QString());
    QStringList asked;
    store.freeBytes = [&](const QString &path) -> std::optional<qint64> {
        asked << path;
        return 0;
    };
    QVERIFY_THROWS_EXCEPTION(ModelError, store.checkDiskSpace());
    QCOMPARE(asked, QStringList{dir.path()});

    // The real query answers for an existing directory and passes with room to spare.
    ModelStore real(testWhisper(), testTier(QStringLiteral("https://example.org/m.gguf")), dir.path(), QString(),
                    QString());
    QVERIFY(real.freeBytes);
    const std::optional<qint64> free = real.freeBytes(dir.path());
    QVERIFY(free.has_value());
    QVERIFY(*free >= 0);
    QVERIFY(!real.freeBytes(dir.filePath(QStringLiteral("missing"))).has_value());
}

void TestModelFiles::sha256_data()
{
    QTest::addColumn<QByteArray>("content");

    QByteArray large(8 * 1024 * 1024 + 1, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 7919) >> 3);

    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("abc") << QByteArray("abc");
    QTest::newRow("exactly one 8 MiB read") << large.left(8 * 1024 * 1024);
    QTest::newRow("one byte past 8 MiB") << large;
}

void TestModelFiles::sha256()
{
    QFETCH(QByteArray, content);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("model.bin"));
    writeFile(path, content);
    const QString expected =
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    QCOMPARE(ModelStore::sha256Hex(path), expected);
}

void TestModelFiles::sha256Unreadable()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY_THROWS_EXCEPTION(SystemError, ModelStore::sha256Hex(dir.filePath(QStringLiteral("missing.bin"))));
    // A directory opens but cannot be read.
    QVERIFY_THROWS_EXCEPTION(SystemError, ModelStore::sha256Hex(dir.path()));
}

QTEST_GUILESS_MAIN(TestModelFiles)
#include "tst_modelfiles.moc"
