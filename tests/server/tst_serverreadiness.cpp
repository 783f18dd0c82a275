// Readiness of the completion server against the double run as a real process:
// the status probe, waiting for the model to load (and the engine exiting while
// it loads), the served model, the warm-up request, and the timed completion after
// it with the speed kept beside the model's stamp; each of them with the key of the
// server the store started.

#include "storefixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

namespace {

const QString tinyTemplate = QStringLiteral("prompts/tiny.json");

// Replaces the template file's contents with the given bytes. If the file cannot be opened for
// writing, the write is skipped and nothing reports it.
void writeTemplate(const StoreFixture &fixture, const QByteArray &content)
{
    QFile file(QDir(fixture.resources()).filePath(tinyTemplate));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

// Counts only requests whose path is exactly /health and ignores every other path. The readiness
// tests use this count to tell how many times the store probed the double.
int healthProbes(const ServerDouble &server)
{
    int count = 0;
    for (const QJsonObject &request : server.events(QStringLiteral("request"))) {
        if (request.value("path").toString() == QLatin1String("/health"))
            ++count;
    }
    return count;
}

} // namespace

// Runs its slots against a double of the completion server started as a separate process.
// cleanupTestCase runs last and checks that no such process outlived its test.
class TestServerReadiness final : public QObject {
    Q_OBJECT
private slots:
    void httpStatus_data();
    void httpStatus();
    void failsWhenTheEngineExitsWhileLoading();
    void reportsLoadedAtTheFirst200();
    void givesUpAndStopsAServerThatNeverLoads();
    void aDestroyedStoreEndsTheServerItWasStarting();
    void servedModel_data();
    void servedModel();
    void warmUp_data();
    void warmUp();
    void warmUpRefusesABadTemplate_data();
    void warmUpRefusesABadTemplate();
    void measureSpeed_data();
    void measureSpeed();
    void everyRequestCarriesTheKey();
    void keptSpeed();
    void offloadedToGpu_data();
    void offloadedToGpu();
    void cleanupTestCase();
};

// Each row names what holds the fixture's port. An empty status means no status was obtained,
// whether because nothing listens or because a listener never replies. Otherwise the status is the
// HTTP code received.
void TestServerReadiness::httpStatus_data()
{
    QTest::addColumn<QString>("server");   // what holds the port
    QTest::addColumn<QString>("path");
    QTest::addColumn<std::optional<int>>("status");
    QTest::newRow("nothing") << "nothing" << "/health" << std::optional<int>();
    QTest::newRow("a listener that never answers") << "silent" << "/health" << std::optional<int>();
    QTest::newRow("a loading server") << "loading" << "/health" << std::optional<int>(503);
    QTest::newRow("a loaded server") << "loaded" << "/health" << std::optional<int>(200);
    // A 501 from /slots is still expected back as it is, so httpStatus reports whatever status
    // arrives, not just 200.
    QTest::newRow("any status counts") << "loaded" << "/slots" << std::optional<int>(501);
}

void TestServerReadiness::httpStatus()
{
    QFETCH(QString, server);
    QFETCH(QString, path);
    QFETCH(std::optional<int>, status);
    StoreFixture fixture;
    ServerDouble double_(fixture.port());
    // Declared in every row but listening only in the silent row. Its scope covers the httpStatus
    // call, so the port stays taken while the probe waits.
    QTcpServer silent;   // accepts connections in the kernel and never reads them
    if (server == "silent")
        QVERIFY(silent.listen(QHostAddress::LocalHost, fixture.port()));
    if (server == "loading" || server == "loaded") {
        // With 600 seconds the double is still loading when probed and /health answers 503. With 0
        // it is loaded at once and answers 200.
        double_.setControl({{"loadSeconds", server == "loading" ? 600 : 0}});
        double_.start();
        QVERIFY(double_.waitForPort());
    }
    // The outer optional is expected to be set in every row, even when nothing listens. A missing
    // server therefore comes back as an empty status, not as a failed call.
    const auto outcome = run(fixture.store().httpStatus(fixture.store().endpoint, path));
    QCOMPARE(outcome.value, std::optional<std::optional<int>>(status));
}

void TestServerReadiness::failsWhenTheEngineExitsWhileLoading()
{
    StoreFixture fixture;
    // The spawned double would load for 600 seconds but exits after 1. The start must end on that
    // exit instead of probing until its limit.
    fixture.spawned().setControl({{"loadSeconds", 600}, {"exitAfterSeconds", 1}});
    const auto outcome = run(fixture.store().startServer(fixture.binary(), fixture.log));
    QCOMPARE(outcome.modelError, QStringLiteral("The bundled cleanup engine exited. See engine.log."));
    // After the engine exits, no pid file remains.
    QCOMPARE(fixture.pidFileText(), std::nullopt);
    // No term is recorded, because the store never signals a process that has already ended.
    QVERIFY(fixture.spawned().events(QStringLiteral("term")).isEmpty());
}

void TestServerReadiness::reportsLoadedAtTheFirst200()
{
    StoreFixture fixture;
    // Half-second pauses between probes leave the 10 ms timer below ample time to turn the double
    // healthy between two probes.
    fixture.store().probePause = std::chrono::milliseconds(500);
    ServerDouble &spawned = fixture.spawned();
    // Every /health probe gets 500 until the control is cleared.
    spawned.setControl({{"healthStatus", 500}});
    // After a few refused probes the server turns healthy; the wait must end at the
    // next probe.
    int probesBefore = -1;
    QTimer watch;
    // Once at least three probes have been refused, this clears the control so later probes get
    // 200. It records the count at that moment and stops, so the count is taken once.
    connect(&watch, &QTimer::timeout, this, [&] {
        const int probes = healthProbes(spawned);
        if (probes >= 3) {
            spawned.setControl({});
            probesBefore = probes;
            watch.stop();
        }
    });
    watch.start(10);
    const auto outcome = run(fixture.store().startServer(fixture.binary(), fixture.log));
    QVERIFY2(outcome.value, qPrintable(outcome.modelError.value_or(outcome.otherError.value_or(QString()))));
    QVERIFY(probesBefore >= 3);
    // Only one probe may follow the switch. For example, if the switch came after 3 refused
    // probes, the total must be exactly 4.
    QCOMPARE(healthProbes(spawned), probesBefore + 1);
    // Stops the started server and waits up to 10 s for the process to end, so it is not counted
    // as a survivor in cleanupTestCase.
    fixture.store().stopServer(*outcome.value);
    QTRY_VERIFY_WITH_TIMEOUT(!outcome.value->alive(), 10000);
}

void TestServerReadiness::givesUpAndStopsAServerThatNeverLoads()
{
    StoreFixture fixture;
    // Four probes 100 ms apart bound the wait to well under a second, far short of the 600-second
    // load.
    fixture.store().loadProbes = 4;
    fixture.store().probePause = std::chrono::milliseconds(100);
    fixture.spawned().setControl({{"loadSeconds", 600}});
    const auto outcome = run(fixture.store().startServer(fixture.binary(), fixture.log));
    // The expected message is the same even though the probe count and pause were lowered for the
    // test.
    QCOMPARE(outcome.modelError, QStringLiteral("The Qwen2.5 0.5B model did not load within three minutes."));
    QCOMPARE(fixture.pidFileText(), std::nullopt);
    // Giving up sends term to the spawned process exactly once. The double may record it up to 5 s
    // later.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.spawned().events(QStringLiteral("term")).size(), 1, 5000);
    // The store never probes more than loadProbes times.
    QVERIFY(healthProbes(fixture.spawned()) <= 4);
}

void TestServerReadiness::aDestroyedStoreEndsTheServerItWasStarting()
{
    StoreFixture fixture;
    fixture.store().probePause = std::chrono::milliseconds(100);
    fixture.spawned().setControl({{"loadSeconds", 600}});
    // The start is kept as a task that is not awaited, so the store can be destroyed while the
    // start is still inside its load wait.
    QCoro::Task<Outcome<LlamaServer>> start = captured(fixture.store().startServer(fixture.binary(), fixture.log));
    // Waits until the store exposes the server it is starting and has probed it at least twice.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.store().startingServer() && healthProbes(fixture.spawned()) >= 2, 5000);
    // Both the server handle and the pid file path are copied here, because the store is gone
    // after destroyStore.
    const LlamaServer server = *fixture.store().startingServer();
    const QString pidFile = fixture.store().pidFilePath();

    // Destroying the store must end the process with a single term and remove its pid file.
    fixture.destroyStore();
    QTRY_VERIFY_WITH_TIMEOUT(!server.alive(), 5000);
    QCOMPARE(fixture.spawned().events(QStringLiteral("term")).size(), 1);
    QVERIFY(!QFile::exists(pidFile));
    // Several probe pauses later the start has ended without a server, unless it was
    // waiting on a request the store took with it, in which case it never resumes.
    QTest::qWait(500);
    // A start that never resumes leaves the task pending, and that is accepted. Only a start that
    // did finish is checked, and it must carry no server.
    if (start.isReady()) {
        const Outcome<LlamaServer> outcome = QCoro::waitFor(std::move(start));
        QVERIFY(!outcome.value);
    }
}

void TestServerReadiness::servedModel_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<std::optional<QString>>("served");
    // The model argument comes back exactly as passed, relative path included. It is empty when
    // model_path is absent, is not a string, the server is still loading, or no server runs.
    QTest::newRow("the model argument") << true << QJsonObject() << std::optional<QString>("models/relative.gguf");
    QTest::newRow("no model_path") << true << QJsonObject{{"omitModelPath", true}} << std::optional<QString>();
    QTest::newRow("a number") << true << QJsonObject{{"modelPath", 7}} << std::optional<QString>();
    QTest::newRow("still loading") << true << QJsonObject{{"loadSeconds", 600}} << std::optional<QString>();
    QTest::newRow("no server") << false << QJsonObject() << std::optional<QString>();
}

void TestServerReadiness::servedModel()
{
    QFETCH(bool, running);
    QFETCH(QJsonObject, control);
    QFETCH(std::optional<QString>, served);
    StoreFixture fixture;
    ServerDouble server(fixture.port());
    server.setControl(control);
    if (running) {
        // The double is given a relative model path so the test can check that servedModel returns
        // it unresolved.
        server.start(ServerDouble::arguments(QStringLiteral("models/relative.gguf"), fixture.port()));
        QVERIFY(server.waitForPort());
    }
    const auto outcome = run(fixture.store().servedModel());
    QCOMPARE(outcome.value, std::optional<std::optional<QString>>(served));
}

void TestServerReadiness::warmUp_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("answered");
    QTest::newRow("answered") << 200 << true;
    QTest::newRow("refused") << 500 << false;
}

void TestServerReadiness::warmUp()
{
    QFETCH(int, status);
    QFETCH(bool, answered);
    StoreFixture fixture;
    // The template holds the vocabulary slot once and the transcript slot twice, so the warm-up
    // must fill every occurrence of a slot.
    const QJsonObject original{
        {"prompt", "<|im_start|>system\nTidy.{{VOCABULARY}}<|im_end|>\n<|im_start|>user\n{{TRANSCRIPT}}<|im_end|>\nagain: "
                   "{{TRANSCRIPT}}"},
        {"n_predict", 256},
        {"temperature", 0},
        {"stop", QJsonArray{"<|im_end|>"}},
        {"cache_prompt", true}};
    writeTemplate(fixture, QJsonDocument(original).toJson());
    ServerDouble server(fixture.port());
    // A 200 gives true and a 500 gives false. Either way the outer value is set, so a refused
    // warm-up is not an error.
    server.setControl({{"status", status}});
    server.start();
    QVERIFY(server.waitForPort());

    const auto outcome = run(fixture.store().warmUp());
    QCOMPARE(outcome.value, std::optional<bool>(answered));
    const QList<QJsonObject> requests = server.events(QStringLiteral("request"));
    QCOMPARE(requests.size(), 2);   // the fixture's port probe, then the warm-up
    QCOMPARE(requests.last().value("method"), QJsonValue("POST"));
    QCOMPARE(requests.last().value("path"), QJsonValue("/completion"));
    // Apart from prompt and n_predict, the body must equal the template, so temperature, stop and
    // cache_prompt are passed through unchanged.
    QJsonObject expected = original;
    // The listed words' slot is left empty: no listed word concerns "ok".
    expected.insert("prompt", "<|im_start|>system\nTidy.<|im_end|>\n<|im_start|>user\nok\n<|im_end|>\nagain: ok\n");
    // The template's n_predict of 256 is replaced by 1. Each transcript slot becomes "ok\n", so
    // "{{TRANSCRIPT}}<|im_end|>" turns into "ok\n<|im_end|>".
    expected.insert("n_predict", 1);
    QCOMPARE(QJsonDocument::fromJson(requests.last().value("body").toString().toUtf8()).object(), expected);
}

void TestServerReadiness::warmUpRefusesABadTemplate_data()
{
    QTest::addColumn<std::optional<QByteArray>>("content");   // none: no file
    QTest::addColumn<bool>("modelError");
    // Valid JSON of the wrong shape gives the model error. Unparsable text or a missing file gives
    // otherError, which must name the template path.
    QTest::newRow("prompt is a number") << std::optional<QByteArray>(R"({"prompt": 7, "n_predict": 256})") << true;
    QTest::newRow("no prompt") << std::optional<QByteArray>(R"({"n_predict": 256})") << true;
    QTest::newRow("not an object") << std::optional<QByteArray>(R"(["prompt"])") << true;
    QTest::newRow("not JSON") << std::optional<QByteArray>("prompt: x") << false;
    QTest::newRow("missing") << std::optional<QByteArray>() << false;
}

void TestServerReadiness::warmUpRefusesABadTemplate()
{
    QFETCH(std::optional<QByteArray>, content);
    QFETCH(bool, modelError);
    StoreFixture fixture;
    if (content)
        writeTemplate(fixture, *content);
    ServerDouble server(fixture.port());
    server.start();
    QVERIFY(server.waitForPort());

    const auto outcome = run(fixture.store().warmUp());
    // No row yields a value.
    QVERIFY(!outcome.value);
    if (modelError) {
        QCOMPARE(outcome.modelError, QStringLiteral("The bundled prompts/tiny.json could not be read."));
    } else {
        QVERIFY(outcome.otherError);
        QVERIFY2(outcome.otherError->contains(tinyTemplate), qPrintable(*outcome.otherError));
    }
    // No bad template may lead to a /completion request; only the fixture's port probe reaches the
    // double.
    for (const QJsonObject &request : server.events(QStringLiteral("request")))
        QVERIFY(request.value("path").toString() != QLatin1String("/completion"));
}

void TestServerReadiness::cleanupTestCase()
{
    // Any double process still alive after all tests would be listed here, and the comparison
    // would fail.
    QCOMPARE(ServerDouble::survivors(), QList<pid_t>());
}

void TestServerReadiness::measureSpeed_data()
{
    QTest::addColumn<QJsonObject>("timings");
    QTest::addColumn<int>("status");
    QTest::addColumn<std::optional<CleanupSpeed>>("speed");

    // The expected CleanupSpeed{16, 60} takes predicted_per_second first and prompt_per_second
    // second. The ms fields agree: 32 tokens in 2000 ms is 16 per second.
    const QJsonObject real{{"prompt_n", 52}, {"prompt_ms", 866.7}, {"prompt_per_second", 60.0},
                           {"predicted_n", 32}, {"predicted_ms", 2000.0}, {"predicted_per_second", 16.0}};
    QTest::newRow("the server's timings") << real << 200 << std::optional<CleanupSpeed>(CleanupSpeed{16, 60});
    QJsonObject early = real;
    // With 2 generated tokens no speed is given, while 32 give one.
    early.insert("predicted_n", 2);
    QTest::newRow("too few tokens generated") << early << 200 << std::optional<CleanupSpeed>();
    QJsonObject cached = real;
    // prompt_n of 0 means no prompt token was evaluated, and the row expects no speed.
    cached.insert("prompt_n", 0);
    QTest::newRow("prompt all cached") << cached << 200 << std::optional<CleanupSpeed>();
    QJsonObject text = real;
    // A speed given as the string "16" is not accepted as a number.
    text.insert("predicted_per_second", "16");
    QTest::newRow("speed not a number") << text << 200 << std::optional<CleanupSpeed>();
    QTest::newRow("no timings") << QJsonObject() << 200 << std::optional<CleanupSpeed>();
    QTest::newRow("refused") << real << 500 << std::optional<CleanupSpeed>();
}

void TestServerReadiness::measureSpeed()
{
    QFETCH(QJsonObject, timings);
    QFETCH(int, status);
    QFETCH(std::optional<CleanupSpeed>, speed);
    StoreFixture fixture;
    // The template opens with the vocabulary slot. The prompt check below shows that slot filled
    // with nothing, because the prompt starts at the user tag.
    writeTemplate(fixture,
                  R"({"prompt":"{{VOCABULARY}}<|im_start|>user\n{{TRANSCRIPT}}<|im_end|>\n","n_predict":256,"cache_prompt":true})");
    ServerDouble server(fixture.port());
    server.setControl({{"timings", timings}, {"status", status}});
    server.start();
    QVERIFY(server.waitForPort());

    const auto outcome = run(fixture.store().measureSpeed());
    QVERIFY(outcome.value);
    QCOMPARE(*outcome.value, speed);
    const QJsonObject body =
        QJsonDocument::fromJson(server.events(QStringLiteral("request")).last().value("body").toString().toUtf8()).object();
    // measureSpeed sends 32 in place of the template's 256 and keeps cache_prompt as true.
    QCOMPARE(body.value("n_predict"), QJsonValue(32));
    QCOMPARE(body.value("cache_prompt"), QJsonValue(true));
    const QString prompt = body.value("prompt").toString();
    // The transcript slot is filled with a passage supplied by the store; only its start and end
    // are checked.
    QVERIFY2(prompt.startsWith("<|im_start|>user\nso I talked to the team") && prompt.endsWith("for you\n<|im_end|>\n"),
             qPrintable(prompt));
}

// The store's own requests to the server it started (readiness, model, warm-up,
// timed completion) all carry its key; without it the protected ones would be refused.
void TestServerReadiness::everyRequestCarriesTheKey()
{
    StoreFixture fixture;
    writeTemplate(fixture, R"({"prompt":"<|im_start|>user\n{{TRANSCRIPT}}<|im_end|>\n","n_predict":256})");
    // These timings carry no ms fields and still yield {16, 60}.
    const QJsonObject timings{{"prompt_n", 52}, {"prompt_per_second", 60.0}, {"predicted_n", 32},
                              {"predicted_per_second", 16.0}};
    fixture.spawned().setControl({{"timings", timings}});
    const auto started = run(fixture.store().startServer(fixture.binary(), fixture.log));
    QVERIFY2(started.value, qPrintable(started.modelError.value_or(started.otherError.value_or(QString()))));

    QCOMPARE(run(fixture.store().servedModel()).value, std::optional<std::optional<QString>>(fixture.modelPath()));
    QCOMPARE(run(fixture.store().warmUp()).value, std::optional<bool>(true));
    QCOMPARE(run(fixture.store().measureSpeed()).value,
             std::optional<std::optional<CleanupSpeed>>(CleanupSpeed{16, 60}));
    const QList<QJsonObject> requests = fixture.spawned().events(QStringLiteral("request"));
    // At least four requests are recorded: readiness probes plus one request each for model,
    // warm-up and timed completion.
    QVERIFY(requests.size() >= 4);
    for (const QJsonObject &request : requests)
        QVERIFY2(request.value("keyed").toBool(), qPrintable(request.value("path").toString()));
    // Not a double that lets anything through.
    QCOMPARE(ServerDouble::get(fixture.store().endpoint + QStringLiteral("/props")).status, 401);

    fixture.store().stopServer(*started.value);
    QTRY_VERIFY_WITH_TIMEOUT(!started.value->alive(), 10000);
}

// The measured speed is kept beside the model's stamp, private, with the model's
// digest: the next start finds it for a model that is still the same, and not for
// one that changed.
void TestServerReadiness::keptSpeed()
{
    StoreFixture fixture;
    ModelStore &store = fixture.store();
    ModelSpec spec;
    // The spec holds only the store's own tier, so keptSpeed looks up that tier's cleanup model.
    spec.tiers = {store.tier};
    const QString support = QFileInfo(store.cleanupPath()).absolutePath();
    // Before anything is kept, no speed is found.
    QCOMPARE(ModelStore::keptSpeed(spec, support), std::optional<MeasuredSpeed>());

    store.keepSpeed({16.5, 61});
    // The speed file sits beside the cleanup model and adds the ".speed" suffix.
    QCOMPARE(store.cleanupSpeedPath(), store.cleanupPath() + ".speed");
    // The user bits are masked out. Only owner read and write may remain, so neither group nor
    // others get any access.
    QCOMPARE(QFileInfo(store.cleanupSpeedPath()).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(ModelStore::keptSpeed(spec, support),
             std::optional<MeasuredSpeed>(MeasuredSpeed{store.tier.cleanup.bytes, {16.5, 61}}));

    // The second argument is stored and comes back as the third field.
    store.keepSpeed({40, 900}, true);
    QCOMPARE(ModelStore::keptSpeed(spec, support),
             std::optional<MeasuredSpeed>(MeasuredSpeed{store.tier.cleanup.bytes, {40, 900}, true}));

    // A digest that differs from the model's makes the kept speed count as another model's, so
    // none is found.
    spec.tiers[0].cleanup.sha256 = QString(64, QLatin1Char('f'));
    QCOMPARE(ModelStore::keptSpeed(spec, support), std::optional<MeasuredSpeed>());

    QFile garbage(store.cleanupSpeedPath());
    QVERIFY(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbage.write("not json");
    garbage.close();
    // The original digest is restored, so only the unreadable file can explain the empty result
    // below.
    spec.tiers[0].cleanup.sha256 = store.tier.cleanup.sha256;
    QCOMPARE(ModelStore::keptSpeed(spec, support), std::optional<MeasuredSpeed>());
}

void TestServerReadiness::offloadedToGpu_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("gpu");
    // True whenever the log reports a nonzero count of offloaded layers, such as 12/29. A count of
    // 0, or no such line at all, gives false.
    QTest::newRow("all layers") << "load_tensors: offloading 28 repeating layers to GPU\n"
                                   "load_tensors: offloaded 29/29 layers to GPU\n" << true;
    QTest::newRow("some layers") << "load_tensors: offloaded 12/29 layers to GPU\n" << true;
    QTest::newRow("none") << "load_tensors: offloaded 0/29 layers to GPU\n" << false;
    QTest::newRow("a CPU build") << "warning: no usable GPU found, --gpu-layers option will be ignored\n"
                                    "load_tensors:   CPU_Mapped model buffer size =  1059.89 MiB\n" << false;
    QTest::newRow("empty") << "" << false;
}

void TestServerReadiness::offloadedToGpu()
{
    QFETCH(QString, log);
    QFETCH(bool, gpu);
    QCOMPARE(ModelStore::offloadedToGpu(log), gpu);
}

QTEST_GUILESS_MAIN(TestServerReadiness)
#include "tst_serverreadiness.moc"
