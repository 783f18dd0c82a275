// "tarnik --prepare-models" as a user runs it: a copy of the built program in its own
// app directory, a catalogue pointing at a local server (over HTTPS, the only kind of
// address a catalogue may give), and the environment choosing where and which models
// are prepared. Checks what it prints, its exit status and
// the files it leaves.

#include "steerableserver.h"
#include "testfiles.h"
#include "tlsfront.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>

namespace {

using TestFiles::content;
using TestFiles::digestOf;
using TestFiles::readAll;
using TestFiles::writeAll;

// Keeps the permission, setuid, setgid and sticky bits of the mode and drops the file-type bits,
// so a directory made with 0700 compares equal to 0700u; a path that cannot be stat'ed gives 0,
// which fails any such comparison instead of aborting the test.
unsigned modeOf(const QString &path)
{
    struct stat attributes {};
    if (::stat(QFile::encodeName(path).constData(), &attributes) != 0)
        return 0;
    return attributes.st_mode & 07777;
}

// What one run of the program left behind; prepare() returns it untouched (finished false, status
// -1) when the process did not start or had to be killed, so every test checks finished before
// trusting the rest.
struct Run {
    bool finished = false;
    int status = -1;
    QString out;
    QString err;
};

} // namespace

// Each test slot gets a fresh directory, server, HTTPS front, program copy and catalogue from
// init(), and cleanup() tears them down again, so nothing a run writes can leak into the next
// test.
class TestPrepareModels final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void bothPresent_data();
    void bothPresent();
    void speechModelMissing();
    void bothMissingInNewDirectory();
    void resumesPartialDownload();
    void tooLittleDiskSpace();
    void damagedDownloadThenRerun();
    void failedDownload();
    void supportCannotBeCreated();
    void plainAddressRefused_data();
    void plainAddressRefused();

private:
    void writeCatalogue(qint64 whisperBytes = -1);
    Run prepare(const QString &memoryGiB = QStringLiteral("8"), const QString &tier = QString());
    void place(const QString &name, const QByteArray &body);
    QStringList requestedPaths() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SteerableServer> m_server;
    std::unique_ptr<TlsFront> m_front;
    QString m_tarnik;
    // Reset to data/Models by every init(); tests may point it elsewhere before calling prepare(),
    // which passes its current value as TARNIK_SUPPORT.
    QString m_support;
    // 3000000 bytes is what the progress lines show as "3 MB", and two thirds of it is the 67% the
    // resume test expects.
    const QByteArray m_whisper = content(3000000, 1);
    const QByteArray m_large = content(300000, 2);
    const QByteArray m_small = content(200000, 3);
};

void TestPrepareModels::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<SteerableServer>();
    QVERIFY(m_server->listen());
    m_server->setBody(m_whisper, "/whisper.bin");
    m_server->setBody(m_large, "/models/large-model.gguf");
    m_server->setBody(m_small, "/models/small-model.gguf");
    // The front forwards to the plain server's port, so catalogue addresses come from m_front
    // (https) while m_server->url() gives the plain address the refusal test needs.
    m_front = std::make_unique<TlsFront>(m_server->port());
    QVERIFY2(m_front->listen(), "no HTTPS in front of the test server (is openssl installed?)");

    const QDir root(m_dir->path());
    QVERIFY(root.mkpath(QStringLiteral("app/bin")));
    QVERIFY(root.mkpath(QStringLiteral("app/share/tarnik")));
    QVERIFY(root.mkpath(QStringLiteral("home")));
    QVERIFY(root.mkpath(QStringLiteral("config")));
    m_tarnik = root.filePath(QStringLiteral("app/bin/tarnik"));
    // The catalogue is written under app/share/tarnik beside this copy's app/bin, so the copy
    // reads the test's catalogue rather than an installed one.
    QVERIFY(QFile::copy(QStringLiteral(TARNIK_APP_DIR "/bin/tarnik"), m_tarnik));
    m_support = root.filePath(QStringLiteral("data/Models"));
    // Must come after m_front is listening, because every address in the catalogue is built from
    // m_front->url().
    writeCatalogue();
}

void TestPrepareModels::cleanup()
{
    // The front goes first because it forwards to the server's port; the temporary directory goes
    // last, after nothing is left serving from it.
    m_front.reset();
    m_server.reset();
    m_dir.reset();
}

// A negative whisperBytes keeps the real size of the whisper body; any other value is written as
// the declared size while the served body stays the same, which is how tooLittleDiskSpace asks for
// an impossible amount.
void TestPrepareModels::writeCatalogue(qint64 whisperBytes)
{
    // Each tier's cleanup model is served at /models/<name>-model.gguf with needsGiB two below
    // startsAtGiB, so the large tier needs 22 and the small tier 4.
    const auto tier = [this](const QString &name, const QString &label, double startsAt, const QByteArray &body) {
        return QJsonObject{
            {QStringLiteral("name"), name},
            {QStringLiteral("label"), label},
            {QStringLiteral("summary"), QStringLiteral("A test tier.")},
            {QStringLiteral("startsAtGiB"), startsAt},
            {QStringLiteral("cleanup"),
             QJsonObject{{QStringLiteral("name"), label + QStringLiteral(" model")},
                         {QStringLiteral("url"), m_front->url(QStringLiteral("/models/%1-model.gguf").arg(name))},
                         {QStringLiteral("sha256"), digestOf(body)},
                         {QStringLiteral("bytes"), body.size()},
                         {QStringLiteral("prompt"), QStringLiteral("prompts/%1.json").arg(name)},
                         {QStringLiteral("needsGiB"), startsAt - 2},
                         {QStringLiteral("workingSetGiB"), 1.0},
                         {QStringLiteral("reserveGiB"), 1.0}}}};
    };
    const QJsonObject catalogue{
        {QStringLiteral("whisper"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Whisper test")},
                     {QStringLiteral("url"), m_front->url(QStringLiteral("/whisper.bin"))},
                     {QStringLiteral("sha256"), digestOf(m_whisper)},
                     {QStringLiteral("bytes"), whisperBytes < 0 ? m_whisper.size() : whisperBytes}}},
        {QStringLiteral("tiers"), QJsonArray{tier(QStringLiteral("large"), QStringLiteral("Large Test"), 24, m_large),
                                             tier(QStringLiteral("small"), QStringLiteral("Small Test"), 6, m_small)}}};
    // A failed QVERIFY here only returns from this helper, so the calling test is marked failed
    // but carries on.
    QVERIFY(writeAll(QDir(m_dir->path()).filePath(QStringLiteral("app/share/tarnik/models.json")),
                     QJsonDocument(catalogue).toJson()));
}

Run TestPrepareModels::prepare(const QString &memoryGiB, const QString &tier)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Strips every TARNIK_ variable inherited from the shell so only the ones set below can steer
    // the run; TARNIK_TIER is then added only when a tier is asked for.
    for (const QString &name : environment.keys()) {
        if (name.startsWith(QLatin1String("TARNIK_")))
            environment.remove(name);
    }
    const QDir root(m_dir->path());
    // The user's own settings and data stay out of reach.
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("TARNIK_SUPPORT"), m_support);
    // curl's own way to trust a certificate: the test server's, made for this run.
    environment.insert(QStringLiteral("CURL_CA_BUNDLE"), m_front->certificatePath());
    environment.insert(QStringLiteral("TARNIK_MEMORY_GIB"), memoryGiB);
    if (!tier.isEmpty())
        environment.insert(QStringLiteral("TARNIK_TIER"), tier);

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProgram(m_tarnik);
    process.setArguments({QStringLiteral("--prepare-models")});
    process.start();
    Run run;
    // A program that never starts yields the default Run, with finished false.
    if (!process.waitForStarted(10000))
        return run;
    // The server lives on this thread's event loop, so wait by turning it.
    QElapsedTimer clock;
    clock.start();
    // waitForFinished() would block this thread, and the server on the same thread could then
    // never answer the program's requests; qWait turns the event loop every 20 ms for up to 60
    // seconds.
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 60000)
        QTest::qWait(20);
    // Still running after a minute: the process is killed and the run reported as unfinished, not
    // as a failure status.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    // A crash counts as not finished; exitCode() only means something after a normal exit.
    run.finished = process.exitStatus() == QProcess::NormalExit;
    run.status = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Writes a model together with its .sha256 file holding the digest as text; with both present the
// program reports the model ready without fetching it, as bothPresent checks by counting zero
// requests.
void TestPrepareModels::place(const QString &name, const QByteArray &body)
{
    QVERIFY(QDir().mkpath(m_support));
    QVERIFY(writeAll(QDir(m_support).filePath(name), body));
    QVERIFY(writeAll(QDir(m_support).filePath(name + QStringLiteral(".sha256")), digestOf(body).toUtf8()));
}

// Paths in the order the server recorded the requests, which lets tests check both which files
// were fetched and in what order.
QStringList TestPrepareModels::requestedPaths() const
{
    QStringList paths;
    for (const auto &request : m_server->requests())
        paths << QString::fromUtf8(request.path);
    return paths;
}

void TestPrepareModels::bothPresent_data()
{
    QTest::addColumn<QString>("memoryGiB");
    QTest::addColumn<QString>("tier");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("file");

    // With 8 GiB only the small tier (starts at 6) applies; with 32 the large tier (starts at 24)
    // is chosen unless TARNIK_TIER names the small one.
    QTest::newRow("small machine, automatic") << "8" << QString() << "Small Test" << "small-model.gguf";
    QTest::newRow("large machine, automatic") << "32" << QString() << "Large Test" << "large-model.gguf";
    QTest::newRow("large machine, small tier chosen") << "32" << "small" << "Small Test" << "small-model.gguf";
}

void TestPrepareModels::bothPresent()
{
    QFETCH(QString, memoryGiB);
    QFETCH(QString, tier);
    QFETCH(QString, label);
    QFETCH(QString, file);

    place(QStringLiteral("whisper.bin"), m_whisper);
    // Only the chosen tier's model is placed; the other tier's file is absent, so the run shows it
    // is not checked at all.
    place(file, file.startsWith(QLatin1String("small")) ? m_small : m_large);

    const Run run = prepare(memoryGiB, tier);
    QVERIFY(run.finished);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, QStringLiteral("Speech model: ready\n") + label + QStringLiteral(" model: ready\nModels ready in ")
                          + m_support + QStringLiteral("\n"));
    QCOMPARE(run.status, 0);
    QCOMPARE(m_server->requests().size(), 0);
    // The run directory inside the support directory is made private even when nothing had to be
    // downloaded.
    QCOMPARE(modeOf(QDir(m_support).filePath(QStringLiteral("run"))), 0700u);
}

void TestPrepareModels::speechModelMissing()
{
    place(QStringLiteral("small-model.gguf"), m_small);
    // About 1.5 seconds of trickling, so several progress lines are printed.
    m_server->setReply({.chunk = 100000, .tickMs = 50});

    // 3000000 bytes in 100000-byte chunks every 50 ms is 30 chunks, the 1.5 seconds the comment
    // above mentions.
    const Run run = prepare();
    QVERIFY(run.finished);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 0);

    // The output is read from its end: the last three lines are fixed, and whatever remains must
    // be progress lines, at least two of them, hence five lines in all.
    QStringList lines = run.out.split(QLatin1Char('\n'));
    QCOMPARE(lines.takeLast(), QString());  // every line ends with a newline
    QVERIFY2(lines.size() >= 5, qPrintable(run.out));
    QCOMPARE(lines.takeLast(), QStringLiteral("Models ready in ") + m_support);
    QCOMPARE(lines.takeLast(), QStringLiteral("Small Test model: ready"));
    QCOMPARE(lines.takeLast(), QStringLiteral("Checking the speech model\u2026"));
    // The percentage is captured so the loop can check that it never goes down.
    const QRegularExpression progress(
        QStringLiteral("^Downloading the speech model \u00B7 \\d+ MB of 3 MB  \\((\\d+)%\\)$"));
    int percent = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto match = progress.match(lines[i]);
        QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
        QVERIFY(match.captured(1).toInt() >= percent);
        percent = match.captured(1).toInt();
        if (i > 0)
            QVERIFY2(lines[i] != lines[i - 1], qPrintable(lines[i]));  // repeats are not printed
    }
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines.first(), QStringLiteral("Downloading the speech model \u00B7 0 MB of 3 MB  (0%)"));

    QCOMPARE(readAll(QDir(m_support).filePath(QStringLiteral("whisper.bin"))), m_whisper);
    QCOMPARE(readAll(QDir(m_support).filePath(QStringLiteral("whisper.bin.sha256"))), digestOf(m_whisper).toUtf8());
    // The partial file is gone once the finished download has been checked and renamed.
    QVERIFY(!QFile::exists(QDir(m_support).filePath(QStringLiteral("whisper.bin.partial"))));
    QCOMPARE(requestedPaths(), QStringList{QStringLiteral("/whisper.bin")});
}

void TestPrepareModels::bothMissingInNewDirectory()
{
    // None of these directories exist yet, so the run must create the whole chain.
    m_support = QDir(m_dir->path()).filePath(QStringLiteral("fresh/nested/Models"));

    const Run run = prepare();
    QVERIFY(run.finished);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 0);
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const qsizetype speechChecked = lines.indexOf(QStringLiteral("Checking the speech model\u2026"));
    const qsizetype cleanupChecked = lines.indexOf(QStringLiteral("Checking the Small Test model\u2026"));
    // speechChecked above 0 means download lines came before the speech check, and a gap of more
    // than one line means small-model download lines came between the two checks.
    QVERIFY2(speechChecked > 0 && cleanupChecked > speechChecked + 1, qPrintable(run.out));
    QVERIFY(lines[speechChecked + 1].startsWith(QStringLiteral("Downloading the Small Test model \u00B7 ")));
    QCOMPARE(lines.last(), QStringLiteral("Models ready in ") + m_support);
    // After the small model's check only the "Models ready" line may follow.
    QCOMPARE(lines.size(), cleanupChecked + 2);

    // Every directory the preparation made is the user's alone.
    for (const QString &directory : {QStringLiteral("fresh"), QStringLiteral("fresh/nested"),
                                     QStringLiteral("fresh/nested/Models"), QStringLiteral("fresh/nested/Models/run")})
        QCOMPARE(modeOf(QDir(m_dir->path()).filePath(directory)), 0700u);
    QCOMPARE(readAll(QDir(m_support).filePath(QStringLiteral("small-model.gguf"))), m_small);
    QCOMPARE(readAll(QDir(m_support).filePath(QStringLiteral("small-model.gguf.sha256"))), digestOf(m_small).toUtf8());
    QCOMPARE(requestedPaths(), (QStringList{QStringLiteral("/whisper.bin"), QStringLiteral("/models/small-model.gguf")}));
}

void TestPrepareModels::resumesPartialDownload()
{
    place(QStringLiteral("small-model.gguf"), m_small);
    // 2000000 of 3000000 bytes is 66.7%, printed as "2 MB of 3 MB (67%)" before anything more
    // arrives.
    const qsizetype had = 2000000;
    QVERIFY(writeAll(QDir(m_support).filePath(QStringLiteral("whisper.bin.partial")), m_whisper.left(had)));

    const Run run = prepare();
    QVERIFY(run.finished);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.startsWith(QStringLiteral("Downloading the speech model \u00B7 2 MB of 3 MB  (67%)\n")),
             qPrintable(run.out));
    QCOMPARE(m_server->requests().size(), 1);
    // One request that asks for the rest from byte 2000000 onwards, so the server sends exactly
    // the 1000000 missing bytes.
    QCOMPARE(m_server->requests().first().range, std::optional<QByteArray>("bytes=2000000-"));
    QCOMPARE(m_server->requests().first().sent, m_whisper.size() - had);
    QCOMPARE(readAll(QDir(m_support).filePath(QStringLiteral("whisper.bin"))), m_whisper);
}

void TestPrepareModels::tooLittleDiskSpace()
{
    // No disk has five petabytes to spare.
    writeCatalogue(5000000000000000);

    // The refusal must come before any request and before any file is written; the regex accepts
    // the disk's free space in either GB with one decimal or whole MB, since it depends on the
    // machine.
    const Run run = prepare();
    QVERIFY(run.finished);
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QString());
    const QRegularExpression refusal(QStringLiteral(
        "^error: Tarnik needs 5000002\\.0 GB free to download its models; this disk has \\d+(\\.\\d GB| MB)\\. "
        "Free some space and click Start\\.\\n$"));
    QVERIFY2(refusal.match(run.err).hasMatch(), qPrintable(run.err));
    QCOMPARE(m_server->requests().size(), 0);
    QVERIFY(QDir(m_support).entryList(QDir::Files).isEmpty());
}

void TestPrepareModels::damagedDownloadThenRerun()
{
    place(QStringLiteral("small-model.gguf"), m_small);
    // The damaged reply is detected only after the download, as the last stdout line, the speech
    // check, shows.
    m_server->setReply({.damaged = true});

    Run run = prepare();
    QVERIFY(run.finished);
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, QStringLiteral("error: The speech model download was damaged. Click Start to download it again.\n"));
    QVERIFY2(run.out.endsWith(QStringLiteral("\nChecking the speech model\u2026\n")), qPrintable(run.out));
    // After a damaged download the model, its digest file and the partial file are all removed, so
    // nothing of it can be resumed.
    for (const QString &name : {QStringLiteral("whisper.bin"), QStringLiteral("whisper.bin.sha256"),
                                QStringLiteral("whisper.bin.partial")})
        QVERIFY2(!QFile::exists(QDir(m_support).filePath(name)), qPrintable(name));

    // The next run starts the download from the beginning and succeeds.
    m_server->setReply({});
    run = prepare();
    QVERIFY(run.finished);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 0);
    // One request from each run, and the second carries no Range header, so it starts again at the
    // first byte.
    QCOMPARE(m_server->requests().size(), 2);
    QVERIFY(!m_server->requests().last().range.has_value());
    QCOMPARE(readAll(QDir(m_support).filePath(QStringLiteral("whisper.bin"))), m_whisper);
}

void TestPrepareModels::failedDownload()
{
    // curl retries three times (about seven seconds) before the run gives up; the
    // cleanup model is not attempted after the speech model failed.
    m_server->setReply({.status = 404});

    // Exit status 1 as for other download failures; the error text includes curl's own message
    // after "curl:".
    const Run run = prepare();
    QVERIFY(run.finished);
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, QStringLiteral("error: Downloading the speech model failed (curl: (22) The requested URL "
                                     "returned error: 404). Check the connection and click Start to resume.\n"));
    QVERIFY(run.out.startsWith(QStringLiteral("Downloading the speech model \u00B7 0 MB of 3 MB  (0%)\n")));
    QVERIFY(!run.out.contains(QStringLiteral("Models ready")));
    // The small model is never requested once the speech model has failed.
    QVERIFY(!requestedPaths().contains(QStringLiteral("/models/small-model.gguf")));
    QVERIFY(!QFile::exists(QDir(m_support).filePath(QStringLiteral("whisper.bin"))));
}

void TestPrepareModels::supportCannotBeCreated()
{
    // A regular file where a directory is needed makes creating the support path fail with the
    // system's "Not a directory" text.
    const QString blocker = QDir(m_dir->path()).filePath(QStringLiteral("blocker"));
    QVERIFY(writeAll(blocker, "not a directory"));
    m_support = blocker + QStringLiteral("/Models");

    const Run run = prepare();
    QVERIFY(run.finished);
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QStringLiteral("error: Could not create ") + m_support + QStringLiteral(": Not a directory\n"));
    QCOMPARE(m_server->requests().size(), 0);
}

void TestPrepareModels::plainAddressRefused_data()
{
    // The third row has no scheme at all, so it must be refused too and never reach the
    // downloader.
    QTest::addColumn<QString>("address");   // {SERVER}: the plain test server; {DIR}: the test's directory
    QTest::newRow("plain HTTP") << "{SERVER}/models/small-model.gguf";
    QTest::newRow("a local file") << "file://{DIR}/planted.gguf";
    // Read as an option, this would have made curl write where the catalogue said.
    QTest::newRow("an option for the downloader") << "-o{DIR}/planted.gguf";
}

// A catalogue that names a model at anything but an https:// address stops Tarnik
// before it fetches anything, with a sentence naming that model's tier.
void TestPrepareModels::plainAddressRefused()
{
    QFETCH(QString, address);
    // An empty path gives the plain server's own base address, bypassing the HTTPS front.
    address.replace(QLatin1String("{SERVER}"), m_server->url(QString()));
    address.replace(QLatin1String("{DIR}"), m_dir->path());
    QVERIFY(writeAll(QDir(m_dir->path()).filePath(QStringLiteral("planted.gguf")), m_small));
    const QString path = QDir(m_dir->path()).filePath(QStringLiteral("app/share/tarnik/models.json"));
    // QJson values are copies, so each nested object and the array must be written back level by
    // level before the catalogue is saved.
    QJsonObject catalogue = QJsonDocument::fromJson(readAll(path)).object();
    QJsonArray tiers = catalogue.value(QStringLiteral("tiers")).toArray();
    QJsonObject small = tiers.at(1).toObject();
    QJsonObject cleanup = small.value(QStringLiteral("cleanup")).toObject();
    cleanup.insert(QStringLiteral("url"), address);
    small.insert(QStringLiteral("cleanup"), cleanup);
    tiers.replace(1, small);
    catalogue.insert(QStringLiteral("tiers"), tiers);
    QVERIFY(writeAll(path, QJsonDocument(catalogue).toJson()));

    const Run run = prepare();
    QVERIFY(run.finished);
    // Status 2 with the "cannot start" prefix, unlike the status 1 of download failures, so a bad
    // catalogue is told apart from a failed download.
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QStringLiteral("tarnik: cannot start: models.json could not be read: the cleanup model of the "
                                     "Small Test tier (small) must be downloaded from an https:// address, not \"")
                          + address + QStringLiteral("\". Reinstall Tarnik to restore its catalogue.\n"));
    // The server sees no request at all, whatever the address was.
    QCOMPARE(m_server->requests().size(), 0);
}

// No GUI objects are needed, but the core event loop must exist for qWait and the in-process
// servers.
QTEST_GUILESS_MAIN(TestPrepareModels)
#include "tst_preparemodels.moc"
