// Downloads with the real curl against a local server that can be steered: progress
// and stamps, resuming, refused ranges, failures, damage and cancellation. Cases
// that depend only on curl's exit status and text use a small stand-in script.

#include "catalogue/errors.h"
#include "steerableserver.h"
#include "testfiles.h"
#include "store/modelstore.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/stat.h>
#include <memory>

namespace {

struct Outcome {
    bool done = false;
    std::exception_ptr error;
};

struct Progress {
    QString text;
    std::optional<double> fraction;
};

QCoro::Task<> track(QCoro::Task<> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

using TestFiles::content;
using TestFiles::digestOf;
using TestFiles::readAll;
using TestFiles::writeAll;

QString errorText(const std::exception_ptr &error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return describe(e);
    }
}

template<typename Error>
bool holds(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const Error &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

class TestModelDownload final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshDownload();
    void resumesPartialFile();
    void refusedRangeRestartsOnce();
    void failedDownloadLeavesNoModel_data();
    void failedDownloadLeavesNoModel();
    void damagedDownload();
    void curlStatuses_data();
    void curlStatuses();
    void curlCannotStart();
    void addressLikeAnOptionStaysAnAddress();
    void unknownSizeHasNoFraction();
    void cancelKeepsPartialFile();
    void destroyedStoreEndsCurl();

private:
    std::unique_ptr<ModelStore> makeStore(const QByteArray &body);
    /// Runs the fetch to its end within the bound; false when it did not end.
    bool finish(QCoro::Task<> task, int boundMs = 60000);
    QString script(const QString &name, const QString &body);
    QString partialPath() const { return m_store->whisperPath() + QStringLiteral(".partial"); }
    ModelStore::Report recorder();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SteerableServer> m_server;
    std::unique_ptr<ModelStore> m_store;
    std::shared_ptr<Outcome> m_outcome;
    std::shared_ptr<QList<Progress>> m_progress;
};

void TestModelDownload::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<SteerableServer>();
    QVERIFY(m_server->listen());
    m_progress = std::make_shared<QList<Progress>>();
}

void TestModelDownload::cleanup()
{
    m_store.reset();
    // Let a curl ended by the store's destruction be reaped before the server goes.
    QTest::qWait(50);
    m_server.reset();
    m_dir.reset();
}

std::unique_ptr<ModelStore> TestModelDownload::makeStore(const QByteArray &body)
{
    ModelSpec::Whisper whisper{QStringLiteral("Whisper test"), m_server->url(QStringLiteral("/whisper.bin")),
                               digestOf(body), body.size()};
    ModelSpec::Tier tier;
    tier.name = QStringLiteral("small");
    tier.label = QStringLiteral("Small Test");
    tier.cleanup.url = m_server->url(QStringLiteral("/models/small-model.gguf"));
    tier.cleanup.sha256 = digestOf(body);
    tier.cleanup.bytes = body.size();
    m_server->setBody(body);
    return std::make_unique<ModelStore>(whisper, tier, m_dir->path(), QString(), QString());
}

ModelStore::Report TestModelDownload::recorder()
{
    auto progress = m_progress;
    return [progress](const QString &text, std::optional<double> fraction) { progress->append({text, fraction}); };
}

bool TestModelDownload::finish(QCoro::Task<> task, int boundMs)
{
    m_outcome = std::make_shared<Outcome>();
    track(std::move(task), m_outcome);
    auto outcome = m_outcome;
    QElapsedTimer clock;
    clock.start();
    while (!outcome->done && clock.elapsed() < boundMs)
        QTest::qWait(20);
    return outcome->done;
}

QString TestModelDownload::script(const QString &name, const QString &body)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

void TestModelDownload::freshDownload()
{
    const QByteArray body = content(3000000);
    m_store = makeStore(body);
    // About 1.5 seconds of trickling, so progress is sampled several times.
    m_server->setReply({.chunk = 100000, .tickMs = 50});

    QVERIFY(finish(m_store->fetchWhisper(recorder())));
    QCOMPARE(errorText(m_outcome->error), QString());

    QCOMPARE(readAll(m_store->whisperPath()), body);
    QCOMPARE(readAll(m_store->whisperStampPath()), digestOf(body).toUtf8());  // no line end
    struct stat attributes {};
    QCOMPARE(::stat(QFile::encodeName(m_store->whisperStampPath()).constData(), &attributes), 0);
    QCOMPARE(attributes.st_mode & 0777, 0600u);
    QVERIFY(!QFile::exists(partialPath()));
    QVERIFY(m_store->whisperReady());
    QVERIFY(!m_store->downloading());

    const QList<Progress> progress = *m_progress;
    QVERIFY2(progress.size() >= 3, qPrintable(QString::number(progress.size())));
    const QRegularExpression line(QStringLiteral("^Downloading the speech model \u00B7 (\\d+) MB of 3 MB$"));
    double last = -1;
    for (qsizetype i = 0; i + 1 < progress.size(); ++i) {
        const auto match = line.match(progress[i].text);
        QVERIFY2(match.hasMatch(), qPrintable(progress[i].text));
        QVERIFY(progress[i].fraction.has_value());
        QVERIFY(*progress[i].fraction >= last);
        QVERIFY(*progress[i].fraction <= 1.0);
        last = *progress[i].fraction;
    }
    QCOMPARE(progress.first().fraction.value(), 0.0);
    QCOMPARE(progress.last().text, QStringLiteral("Checking the speech model\u2026"));
    QVERIFY(!progress.last().fraction.has_value());

    QCOMPARE(m_server->requests().size(), 1);
    QVERIFY(!m_server->requests().first().range.has_value());
}

void TestModelDownload::resumesPartialFile()
{
    const QByteArray body = content(3000000, 2);
    m_store = makeStore(body);
    const qint64 had = 1234567;
    QVERIFY(writeAll(partialPath(), body.left(had)));

    QVERIFY(finish(m_store->fetchWhisper(recorder())));
    QCOMPARE(errorText(m_outcome->error), QString());
    QCOMPARE(readAll(m_store->whisperPath()), body);
    QVERIFY(m_store->whisperReady());

    // Only the missing bytes crossed the wire.
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().range, std::optional<QByteArray>("bytes=1234567-"));
    QCOMPARE(m_server->requests().first().sent, body.size() - had);
    QVERIFY(m_progress->first().fraction.value() >= double(had) / body.size());
}

void TestModelDownload::refusedRangeRestartsOnce()
{
    // The server ignores ranges: curl refuses to append a whole body to the partial
    // file (status 33 after its own retries); the store starts once from nothing.
    const QByteArray body = content(500000, 3);
    m_store = makeStore(body);
    QVERIFY(writeAll(partialPath(), content(1000, 9)));
    m_server->setReply({.ranges = false});

    QVERIFY(finish(m_store->fetchWhisper(recorder())));
    QCOMPARE(errorText(m_outcome->error), QString());
    QCOMPARE(readAll(m_store->whisperPath()), body);
    QVERIFY(m_store->whisperReady());

    const auto requests = m_server->requests();
    QVERIFY(requests.size() >= 2);
    for (qsizetype i = 0; i + 1 < requests.size(); ++i)
        QCOMPARE(requests[i].range, std::optional<QByteArray>("bytes=1000-"));
    QVERIFY(!requests.last().range.has_value());
}

void TestModelDownload::failedDownloadLeavesNoModel_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("cutAfter");
    QTest::addColumn<QString>("curlText");
    QTest::addColumn<bool>("partialStays");

    QTest::newRow("not found") << 404 << qint64(-1) << "curl: (22) The requested URL returned error: 404" << false;
    QTest::newRow("server error") << 500 << qint64(-1) << "curl: (22) The requested URL returned error: 500" << false;
    QTest::newRow("connection cut every time")
        << 0 << qint64(1000) << "curl: (18) transfer closed with 499000 bytes remaining to read" << true;
}

void TestModelDownload::failedDownloadLeavesNoModel()
{
    QFETCH(int, status);
    QFETCH(qint64, cutAfter);
    QFETCH(QString, curlText);
    QFETCH(bool, partialStays);

    const QByteArray body = content(500000, 5);
    m_store = makeStore(body);
    // A good model and stamp from before: a fetch replaces them or leaves nothing.
    QVERIFY(writeAll(m_store->whisperPath(), body));
    QVERIFY(writeAll(m_store->whisperStampPath(), digestOf(body).toUtf8()));
    QVERIFY(m_store->whisperReady());
    m_server->setReply({.status = status, .ranges = false, .cutAfter = cutAfter});

    QVERIFY(finish(m_store->fetchWhisper(recorder())));
    QVERIFY(holds<ModelError>(m_outcome->error));
    QCOMPARE(errorText(m_outcome->error), QStringLiteral("Downloading the speech model failed (") + curlText
                                              + QStringLiteral("). Check the connection and click Start to resume."));
    QVERIFY(!QFile::exists(m_store->whisperPath()));
    QVERIFY(!QFile::exists(m_store->whisperStampPath()));
    QVERIFY(!m_store->whisperReady());
    QCOMPARE(QFile::exists(partialPath()), partialStays);
    QVERIFY(!m_store->downloading());
    QCOMPARE(m_server->requests().size(), 4);  // curl's first try and its three retries
}

void TestModelDownload::damagedDownload()
{
    const QByteArray body = content(700000, 6);
    m_store = makeStore(body);
    m_server->setReply({.damaged = true});

    QVERIFY(finish(m_store->fetchCleanup(recorder())));
    QVERIFY(holds<ModelError>(m_outcome->error));
    QCOMPARE(errorText(m_outcome->error),
             QStringLiteral("The Small Test model download was damaged. Click Start to download it again."));
    QVERIFY(!QFile::exists(m_store->cleanupPath()));
    QVERIFY(!QFile::exists(m_store->cleanupStampPath()));
    QVERIFY(!QFile::exists(m_store->cleanupPath() + QStringLiteral(".partial")));
    QCOMPARE(m_server->requests().first().path, QByteArray("/models/small-model.gguf"));
    QCOMPARE(m_progress->last().text, QStringLiteral("Checking the Small Test model\u2026"));

    // The next fetch starts from the beginning.
    m_server->setReply({});
    QVERIFY(finish(m_store->fetchCleanup(recorder())));
    QCOMPARE(errorText(m_outcome->error), QString());
    QVERIFY(m_store->cleanupReady());
    QVERIFY(!m_server->requests().last().range.has_value());
}

void TestModelDownload::curlStatuses_data()
{
    // The stand-in writes its arguments and standard streams to files, then acts out
    // one curl exit. {OUT} is the partial file curl was given.
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<QString>("error");  // empty: the download succeeds
    QTest::addColumn<int>("runs");

    const QString tail = QStringLiteral("). Check the connection and click Start to resume.");
    QTest::newRow("silent failure names the status")
        << "exit 7" << "Downloading the speech model failed (curl exit 7" + tail << 1;
    QTest::newRow("curl's text, trimmed")
        << "printf '  curl: (6) Could not resolve host: nowhere\\n\\n' >&2; exit 6"
        << "Downloading the speech model failed (curl: (6) Could not resolve host: nowhere" + tail << 1;
    QTest::newRow("one line per attempt: the last one counts")
        << "printf 'curl: (7) Failed to connect\\ncurl: (7) Failed to connect\\ncurl: (28) Timed out\\n' >&2; exit 28"
        << "Downloading the speech model failed (curl: (28) Timed out" + tail << 1;
    QTest::newRow("undecodable text counts as none")
        << "printf '\\377\\376\\n' >&2; exit 56" << "Downloading the speech model failed (curl exit 56" + tail << 1;
    QTest::newRow("refused range, then success")
        << "if [ \"$RUN\" = 1 ]; then exit 33; fi; printf 'abc' > \"$OUT\"" << QString() << 2;
    QTest::newRow("refused range twice")
        << "exit 33" << "Downloading the speech model failed (curl exit 33" + tail << 2;
    QTest::newRow("other failures are not restarted")
        << "if [ \"$RUN\" = 1 ]; then exit 22; fi; exit 33"
        << "Downloading the speech model failed (curl exit 22" + tail << 1;
    QTest::newRow("terminated by its owner") << "kill -TERM $$" << "The operation was cancelled." << 1;
}

void TestModelDownload::curlStatuses()
{
    QFETCH(QString, behaviour);
    QFETCH(QString, error);
    QFETCH(int, runs);

    const QByteArray body("abc");
    m_store = makeStore(body);
    const QString runsFile = m_dir->filePath(QStringLiteral("runs"));
    const QString argsFile = m_dir->filePath(QStringLiteral("arguments"));
    const QString streamsFile = m_dir->filePath(QStringLiteral("streams"));
    m_store->curlProgram = script(QStringLiteral("curl"),
                                  QStringLiteral("echo run >> '%1'\nRUN=$(wc -l < '%1' | tr -d ' ')\n"
                                                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%2'\n"
                                                 "S0=$(readlink /proc/$$/fd/0); S1=$(readlink /proc/$$/fd/1); printf '%s\\n%s\\n' \"$S0\" \"$S1\" > '%3'\nOUT=\"${11}\"\n")
                                          .arg(runsFile, argsFile, streamsFile)
                                      + behaviour);

    QVERIFY(finish(m_store->fetchWhisper(recorder())));
    QCOMPARE(errorText(m_outcome->error), error);
    if (behaviour.startsWith(QLatin1String("kill")))
        QVERIFY(holds<CancelledError>(m_outcome->error));
    QCOMPARE(readAll(runsFile).count('\n'), runs);
    QCOMPARE(m_store->whisperReady(), error.isEmpty());
    QVERIFY(!m_store->downloading());

    const QStringList expected{QStringLiteral("--fail"),          QStringLiteral("--location"),
                               QStringLiteral("--silent"),        QStringLiteral("--show-error"),
                               QStringLiteral("--retry"),         QStringLiteral("3"),
                               QStringLiteral("--retry-all-errors"),
                               QStringLiteral("--continue-at"),   QStringLiteral("-"),
                               QStringLiteral("--output"),        partialPath(),
                               QStringLiteral("--url"),           m_server->url(QStringLiteral("/whisper.bin"))};
    QCOMPARE(QString::fromUtf8(readAll(argsFile)).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    QCOMPARE(QString::fromUtf8(readAll(streamsFile)), QStringLiteral("/dev/null\n/dev/null\n"));
}

void TestModelDownload::curlCannotStart()
{
    m_store = makeStore("abc");
    m_store->curlProgram = m_dir->filePath(QStringLiteral("no-such-curl"));
    QVERIFY(finish(m_store->fetchWhisper(recorder())));
    QVERIFY(holds<SystemError>(m_outcome->error));
    QVERIFY(!m_store->downloading());
}

// The address is given to curl as its --url: one that begins like an option (here
// one that would have curl read a configuration of the address's choosing, which
// downloads into a file of its choosing) is only an address curl cannot fetch.
void TestModelDownload::addressLikeAnOptionStaysAnAddress()
{
    const QByteArray body("abc");
    m_store = makeStore(body);
    const QString planted = m_dir->filePath(QStringLiteral("planted"));
    const QString config = m_dir->filePath(QStringLiteral("curl-config"));
    QVERIFY(TestFiles::writeAll(config, QStringLiteral("url = \"%1\"\noutput = \"%2\"\n")
                                            .arg(m_server->url(QStringLiteral("/whisper.bin")), planted)
                                            .toUtf8()));
    m_store->whisper.url = QStringLiteral("-K") + config;
    m_store->curlProgram = script(QStringLiteral("curl"), QStringLiteral("exec /usr/bin/curl \"$@\" --retry 0"));

    QVERIFY(finish(m_store->fetchWhisper(recorder())));
    QVERIFY2(errorText(m_outcome->error).startsWith(QStringLiteral("Downloading the speech model failed (")),
             qPrintable(errorText(m_outcome->error)));
    QVERIFY(!QFileInfo::exists(planted));
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(!m_store->whisperReady());
}

void TestModelDownload::unknownSizeHasNoFraction()
{
    // A catalogue size of 0 cannot give a fraction: progress is reported without one.
    m_store = makeStore("abc");
    m_store->whisper.bytes = 0;
    m_store->curlProgram = script(QStringLiteral("curl"), QStringLiteral("printf 'abc' > \"${11}\"; sleep 0.7"));
    QVERIFY(finish(m_store->fetchWhisper(recorder())));
    QCOMPARE(errorText(m_outcome->error), QString());
    QVERIFY(m_progress->size() >= 2);
    for (const auto &entry : std::as_const(*m_progress))
        QVERIFY2(!entry.fraction.has_value(), qPrintable(entry.text));
    QVERIFY(m_progress->first().text.endsWith(QStringLiteral(" of 0 MB")));
}

void TestModelDownload::cancelKeepsPartialFile()
{
    const QByteArray body = content(500000, 7);
    m_store = makeStore(body);
    m_server->setReply({.stallAfter = 100000});
    QVERIFY(!m_store->downloading());

    m_outcome = std::make_shared<Outcome>();
    track(m_store->fetchWhisper(recorder()), m_outcome);
    // curl buffers its writes, so the file may stay a little short of what was sent.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partialPath()).size() > 0, 20000);
    QVERIFY(m_store->downloading());
    QVERIFY(!m_outcome->done);

    m_store->cancelDownload();
    QTRY_VERIFY_WITH_TIMEOUT(m_outcome->done, 20000);
    QVERIFY(holds<CancelledError>(m_outcome->error));
    QVERIFY(!m_store->downloading());
    const QByteArray kept = readAll(partialPath());
    QVERIFY(!kept.isEmpty());
    QCOMPARE(kept, body.left(kept.size()));
    QVERIFY(!QFile::exists(m_store->whisperPath()));
    QCOMPARE(m_server->requests().size(), 1);

    // The next fetch continues where the cancelled one stopped.
    m_server->setReply({});
    QVERIFY(finish(m_store->fetchWhisper(recorder())));
    QCOMPARE(errorText(m_outcome->error), QString());
    QCOMPARE(m_server->requests().last().range, std::optional<QByteArray>("bytes=" + QByteArray::number(kept.size()) + '-'));
    QVERIFY(m_store->whisperReady());
}

void TestModelDownload::destroyedStoreEndsCurl()
{
    const QByteArray body = content(500000, 8);
    m_store = makeStore(body);
    m_server->setReply({.stallAfter = 50000});
    const QString pidFile = m_dir->filePath(QStringLiteral("curl.pid"));
    m_store->curlProgram =
        script(QStringLiteral("curl"), QStringLiteral("echo $$ > '%1'\nexec /usr/bin/curl \"$@\"").arg(pidFile));

    const QString partial = partialPath();
    m_outcome = std::make_shared<Outcome>();
    track(m_store->fetchWhisper(recorder()), m_outcome);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 0, 20000);
    const pid_t pid = readAll(pidFile).trimmed().toInt();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid, 0), 0);

    m_store.reset();
    QTRY_VERIFY_WITH_TIMEOUT(m_outcome->done, 20000);
    QVERIFY(holds<CancelledError>(m_outcome->error));
    // curl has ended and been reaped; nothing writes into the partial file any more.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), 0, 10000);
    QVERIFY(QFile::exists(partial));
}

QTEST_GUILESS_MAIN(TestModelDownload)
#include "tst_modeldownload.moc"
