// The last dictations the built scrivel keeps for recovery: which text of a run is
// kept, the bound of ten newest first, privacy, whole-file replacement seen by a
// concurrent reader, the switch that turns keeping off, the lock Tarnik holds while it
// clears the file, failures that change nothing of the run, and a dictation
// cancelled while scrivel waits for its answer.

#include "llamadouble.h"
#include "scrivelprocess.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray templateJson = R"({"prompt":"Tidy: {{TRANSCRIPT}}","n_predict":64})";

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList texts(const QString &path)
{
    QStringList result;
    for (const QJsonValue &value : QJsonDocument::fromJson(readFile(path)).array())
        result << value.toObject().value(QStringLiteral("text")).toString();
    return result;
}

int mode(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

class TestScrivelRecent final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keptText_data();
    void keptText();
    void tenNewestFirst();
    void privateAndWholeFiles();
    void nothingWithoutThePath();
    void keepingOff();
    void nothingKeptWhileTarnikHoldsTheLock();
    void failuresChangeNothing_data();
    void failuresChangeNothing();
    void readerNeverSeesHalfAFile();
    void cancelledWhileAsking();

private:
    std::unique_ptr<ScrivelProcess> scrivel();
    QString recent() const { return m_dir->filePath(QStringLiteral("user/tarnik/recent")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LlamaDouble> m_double;
    QString m_runtime;
    QString m_template;
};

void TestScrivelRecent::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_runtime = m_dir->filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(m_runtime));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("user"))));
    ::chmod(QFile::encodeName(m_dir->filePath(QStringLiteral("user"))).constData(), 0700);
    m_template = m_dir->filePath(QStringLiteral("cleanup.json"));
    writeFile(m_template, templateJson);
    m_double = std::make_unique<LlamaDouble>(m_dir->path());
}

void TestScrivelRecent::cleanup()
{
    m_double.reset();
    m_dir.reset();
}

std::unique_ptr<ScrivelProcess> TestScrivelRecent::scrivel()
{
    auto process = std::make_unique<ScrivelProcess>();
    process->setEnvironment(QStringLiteral("TARNIK_LLAMA"), m_double->endpoint());
    process->setEnvironment(QStringLiteral("TARNIK_LLAMA_KEY_FILE"), m_double->keyFile());
    process->setEnvironment(QStringLiteral("TARNIK_PROMPT"), m_template);
    process->setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    process->setEnvironment(QStringLiteral("TARNIK_RECENT"), recent());
    return process;
}

// The text kept is the text printed: the answer, or the transcript when the answer
// was refused, cleanup is paused or there is no template; nothing for no speech;
// never a control character.
void TestScrivelRecent::keptText_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("answer") << "Hello, world." << "" << QByteArray("hello world") << QStringList{"Hello, world."};
    QTest::newRow("answer refused by a guard")
        << "Completely different words entirely here now" << "" << QByteArray("hello world")
        << QStringList{"hello world"};
    QTest::newRow("no answer") << "" << "" << QByteArray("hello world") << QStringList{"hello world"};
    QTest::newRow("cleanup paused") << "Cleaned." << "paused" << QByteArray("hello world")
                                    << QStringList{"hello world"};
    QTest::newRow("no template") << "Cleaned." << "no template" << QByteArray("hello world")
                                 << QStringList{"hello world"};
    QTest::newRow("silence") << "Cleaned." << "" << QByteArray("  \n") << QStringList{};
    QTest::newRow("several lines kept whole")
        << "First line.\nSecond line." << "" << QByteArray("first line second line")
        << QStringList{"First line.\nSecond line."};
    QTest::newRow("no control characters")
        << QStringLiteral("Hello\u001b[H world.\u0007") << "" << QByteArray("hello\x1b world")
        << QStringList{"Hello[H world."};
    QTest::newRow("on one line when line breaks are off")
        << "First line.\nSecond line." << "one line" << QByteArray("first line second line")
        << QStringList{"First line. Second line."};
}

void TestScrivelRecent::keptText()
{
    QFETCH(QString, answer);
    QFETCH(QString, situation);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, kept);

    QVERIFY(m_double->start({{QStringLiteral("content"), answer}}));
    if (situation == u"paused")
        writeFile(m_runtime + QStringLiteral("/cleanup-paused"), {});
    if (situation == u"one line")
        writeFile(m_runtime + QStringLiteral("/line-breaks-off"), {});
    auto run = scrivel();
    if (situation == u"no template")
        run->unsetEnvironment(QStringLiteral("TARNIK_PROMPT"));
    QVERIFY(run->run(input));
    QCOMPARE(run->exitCode, 0);
    QCOMPARE(texts(recent()), kept);
    if (!kept.isEmpty())
        QCOMPARE(QString::fromUtf8(run->out), kept.constFirst());
}

void TestScrivelRecent::tenNewestFirst()
{
    QVERIFY(m_double->start({{QStringLiteral("content"), QString()}}));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    QStringList said;
    for (int i = 1; i <= 12; ++i) {
        said.prepend(QStringLiteral("dictation %1").arg(i));
        QVERIFY(scrivel()->run(said.constFirst().toUtf8()));
    }
    QCOMPARE(texts(recent()), said.mid(0, 10));

    // Each entry carries its time, the newest first.
    const QJsonArray entries = QJsonDocument::fromJson(readFile(recent())).array();
    QDateTime later = QDateTime::currentDateTimeUtc().addSecs(1);
    for (const QJsonValue &entry : entries) {
        const QDateTime time =
            QDateTime::fromString(entry.toObject().value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        QVERIFY(time.isValid());
        QVERIFY(time >= before && time <= later);
        later = time;
    }
}

void TestScrivelRecent::privateAndWholeFiles()
{
    QVERIFY(m_double->start({{QStringLiteral("content"), QString()}}));
    QVERIFY(scrivel()->run("first"));
    QVERIFY(scrivel()->run("second"));
    QCOMPARE(mode(QFileInfo(recent()).absolutePath()), 0700);
    QCOMPARE(mode(recent()), 0600);
    // No temporary entry left beside it, nothing in the engine's runtime directory.
    QCOMPARE(QDir(QFileInfo(recent()).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"recent"});
    QCOMPARE(QDir(m_runtime).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestScrivelRecent::nothingWithoutThePath()
{
    QVERIFY(m_double->start({{QStringLiteral("content"), QString()}}));
    auto run = scrivel();
    run->unsetEnvironment(QStringLiteral("TARNIK_RECENT"));
    QVERIFY(run->run("hello there"));
    QCOMPARE(run->out, QByteArray("hello there"));
    QVERIFY(!QFileInfo::exists(QFileInfo(recent()).absolutePath()));
    QCOMPARE(QDir(m_runtime).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestScrivelRecent::keepingOff()
{
    QVERIFY(m_double->start({{QStringLiteral("content"), QString()}}));
    QVERIFY(scrivel()->run("kept"));
    writeFile(recent() + QStringLiteral(".off"), {});
    QVERIFY(scrivel()->run("not kept"));
    QCOMPARE(texts(recent()), QStringList{"kept"});
    QFile::remove(recent() + QStringLiteral(".off"));
    QVERIFY(scrivel()->run("kept again"));
    QCOMPARE(texts(recent()), (QStringList{"kept again", "kept"}));
}

// Tarnik holds the directory's lock while it clears the file or turns keeping off: a
// run that cannot get it within its bound keeps nothing, and prints the same.
void TestScrivelRecent::nothingKeptWhileTarnikHoldsTheLock()
{
    QVERIFY(m_double->start({{QStringLiteral("content"), QString()}}));
    QVERIFY(scrivel()->run("kept"));
    const int directory = ::open(QFile::encodeName(QFileInfo(recent()).absolutePath()).constData(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(directory >= 0);
    QCOMPARE(::flock(directory, LOCK_EX | LOCK_NB), 0);
    auto run = scrivel();
    const bool ran = run->run("not kept");
    ::close(directory);
    QVERIFY(ran);
    QCOMPARE(run->out, QByteArray("not kept"));
    QCOMPARE(run->exitCode, 0);
    QCOMPARE(texts(recent()), QStringList{"kept"});

    QVERIFY(scrivel()->run("kept again"));
    QCOMPARE(texts(recent()), (QStringList{"kept again", "kept"}));
}

// Whatever goes wrong with the file, scrivel prints the same and ends with status 0.
void TestScrivelRecent::failuresChangeNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("directory is a file") << "directory is a file" << QStringList{};
    QTest::newRow("file is a directory") << "file is a directory" << QStringList{};
    QTest::newRow("directory open to others") << "directory open to others" << QStringList{};
    QTest::newRow("parent missing") << "parent missing" << QStringList{};
    QTest::newRow("garbage in the file") << "garbage" << QStringList{"hello world"};
}

void TestScrivelRecent::failuresChangeNothing()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, kept);

    QVERIFY(m_double->start({{QStringLiteral("content"), QStringLiteral("Hello, world.")}}));
    const QString directory = QFileInfo(recent()).absolutePath();
    QString path = recent();
    if (fault == u"directory is a file") {
        writeFile(directory, "not a directory");
    } else if (fault == u"file is a directory") {
        QVERIFY(QDir().mkpath(recent()));
    } else if (fault == u"directory open to others") {
        QVERIFY(QDir().mkpath(directory));
        ::chmod(QFile::encodeName(directory).constData(), 0777);
    } else if (fault == u"parent missing") {
        path = m_dir->filePath(QStringLiteral("gone/tarnik/recent"));
    } else {
        QVERIFY(QDir().mkpath(directory));
        writeFile(recent(), "{ not json");
    }
    auto run = scrivel();
    run->setEnvironment(QStringLiteral("TARNIK_RECENT"), path);
    QVERIFY(run->run("hello world"));
    QCOMPARE(run->out, QByteArray("Hello, world."));
    QCOMPARE(run->err, QByteArray());
    QCOMPARE(run->exitCode, 0);
    if (!kept.isEmpty())
        QCOMPARE(texts(recent()), QStringList{"Hello, world."});
    else if (fault != u"file is a directory")
        QVERIFY(!QFileInfo(path).isFile());
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("gone"))));
}

// A reader polling the file while runs replace it always finds a whole JSON array.
void TestScrivelRecent::readerNeverSeesHalfAFile()
{
    QVERIFY(m_double->start({{QStringLiteral("content"), QString()}}));
    QVERIFY(scrivel()->run("seed"));
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> broken{0};
    const QString path = recent();
    std::unique_ptr<QThread> reader(QThread::create([&] {
        const QDeadlineTimer limit(120000);
        while (!done && !limit.hasExpired()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                QJsonParseError error;
                const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
                if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().isEmpty())
                    ++broken;
                ++reads;
            } else {
                ++broken;  // the file is never missing once written
            }
        }
    }));
    reader->start();
    // Long texts, so that a write in pieces would be seen.
    const QByteArray words = QByteArray("words ").repeated(4000);
    for (int i = 0; i < 15; ++i)
        QVERIFY(scrivel()->run(words + QByteArray::number(i)));
    done = true;
    QVERIFY(reader->wait(10000));
    QVERIFY(reads > 0);
    QCOMPARE(broken.load(), 0);
    QCOMPARE(texts(recent()).size(), 10);
}

// Tarnik marks a cancelled dictation: a run waiting for its answer gives up at once,
// ends once the engine has left the dictation, prints nothing, keeps nothing and
// clears its state file; a run that starts after the mark does not ask at all.
void TestScrivelRecent::cancelledWhileAsking()
{
    QVERIFY(m_double->start({{QStringLiteral("content"), QStringLiteral("Late.")}, {QStringLiteral("delayMs"), 40000}}));
    auto run = scrivel();
    // A model measured as very slow: the wait runs to its ceiling, past the cancel.
    run->setEnvironment(QStringLiteral("TARNIK_CLEANUP_SPEED"), QStringLiteral("0.1 0.1"));
    run->start("hello world");
    const QString state = m_runtime + QStringLiteral("/cleanup-state");
    const QDeadlineTimer asking(20000);
    while (!QFile::exists(state) && run->running() && !asking.hasExpired())
        QThread::msleep(20);
    QVERIFY2(QFile::exists(state), "scrivel never asked");
    QDir().mkpath(m_runtime + QStringLiteral("/voxtype"));
    writeFile(m_runtime + QStringLiteral("/voxtype/state"), "transcribing");
    writeFile(m_runtime + QStringLiteral("/dictation-cancelled"), "cancelled");
    // An empty answer would make the engine type the transcript instead, so the run
    // ends only once the engine has dropped the dictation.
    QVERIFY(!run->endsWithin(600));
    writeFile(m_runtime + QStringLiteral("/voxtype/state"), "idle");
    // Well inside the answer's delay.
    QVERIFY(run->finish(20000));
    QCOMPARE(run->out, QByteArray());
    QCOMPARE(run->err, QByteArray());
    QCOMPARE(run->exitCode, 0);
    QVERIFY(!QFile::exists(state));
    QVERIFY(!QFile::exists(recent()));

    const int asked = m_double->requests().size();
    auto later = scrivel();
    QVERIFY(later->run("hello again"));
    QCOMPARE(later->out, QByteArray());
    QCOMPARE(m_double->requests().size(), asked);
    QVERIFY(!QFile::exists(recent()));
}

QTEST_GUILESS_MAIN(TestScrivelRecent)
#include "tst_scrivelrecent.moc"
