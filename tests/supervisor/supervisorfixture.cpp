#include "supervisorfixture.h"

#include "../support/jsonlines.h"
#include "../support/llamacommandline.h"

#include "platform/processhandle.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QThread>

namespace {

const QByteArray kWhisper(4096, 'w');
const QByteArray kBig(2048, 'b');
const QByteArray kTiny(1024, 't');

QString sha(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

void copyExecutable(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    if (!QFile::copy(from, to))
        qFatal("cannot copy %s (build the engine doubles first)", qPrintable(from));
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QJsonObject tier(const QString &name, const QString &label, double startsAt, const QByteArray &model)
{
    return {{"name", name},
            {"label", label},
            {"summary", "A test tier."},
            {"startsAtGiB", startsAt},
            {"cleanup",
             QJsonObject{{"name", label},
                         {"url", QStringLiteral("https://models.invalid/files/%1.gguf").arg(name)},
                         {"sha256", sha(model)},
                         {"bytes", model.size()},
                         {"prompt", QStringLiteral("prompts/%1.json").arg(name)},
                         {"needsGiB", 1},
                         {"workingSetGiB", 0.5},
                         {"reserveGiB", 0.5}}}};
}

quint16 freePort()
{
    const quint16 port = TestLoopback::freePort();
    if (port == 0)
        qFatal("no free loopback port");
    return port;
}

} // namespace

SupervisorFixture::SupervisorFixture(SupervisorTiming timing) : m_timing(timing)
{
    if (!m_root.isValid())
        qFatal("no temporary directory");
    const QString share = appDirectory() + QStringLiteral("/share/tarnik");
    const QString support = root() + QStringLiteral("/support");
    QDir().mkpath(work());

    const QJsonObject catalogue{
        {"whisper", QJsonObject{{"name", "Whisper test"},
                                {"url", "https://models.invalid/files/whisper.bin"},
                                {"sha256", sha(kWhisper)},
                                {"bytes", kWhisper.size()}}},
        {"tiers", QJsonArray{tier("big", "Big Test", 8, kBig), tier("tiny", "Tiny Test", 2, kTiny)}}};
    write(share + QStringLiteral("/models.json"), QJsonDocument(catalogue).toJson());
    const QByteArray prompt = R"({"prompt": "<|im_start|>user\n{{TRANSCRIPT}}<|im_end|>\n", "n_predict": 64})";
    write(share + QStringLiteral("/prompts/big.json"), prompt);
    write(share + QStringLiteral("/prompts/tiny.json"), prompt);
    copyExecutable(QStringLiteral(TARNIK_DOUBLES_DIR "/voxtype"), share + QStringLiteral("/bin/voxtype"));
    copyExecutable(QStringLiteral(TARNIK_DOUBLES_DIR "/llama-server"), share + QStringLiteral("/llama/llama-server"));

    // Both tiers' models and the speech model, already verified.
    write(support + QStringLiteral("/whisper.bin"), kWhisper);
    write(support + QStringLiteral("/whisper.bin.sha256"), sha(kWhisper).toLatin1());
    write(support + QStringLiteral("/big.gguf"), kBig);
    write(support + QStringLiteral("/big.gguf.sha256"), sha(kBig).toLatin1());
    write(support + QStringLiteral("/tiny.gguf"), kTiny);
    write(support + QStringLiteral("/tiny.gguf.sha256"), sha(kTiny).toLatin1());

    values.support = support;
    values.runtime = support + QStringLiteral("/run");
    values.resources = share;
    values.endpoint = QStringLiteral("http://127.0.0.1:%1").arg(freePort());
    values.spec = ModelSpec::load(share + QStringLiteral("/models.json"));
    values.hardware = Hardware{16ull << 30, QStringLiteral("Test CPU")};
    values.models = std::make_unique<ModelStore>(values.spec.whisper, values.spec.tiers.first(), values.support,
                                                 values.resources, values.endpoint);
    values.models->freeBytes = [](const QString &) { return std::optional<qint64>(qint64(1) << 40); };
    values.models->probePause = std::chrono::milliseconds(50);

    settings = std::make_unique<QSettings>(root() + QStringLiteral("/settings.ini"), QSettings::IniFormat);

    // What the engines must not inherit, and what they must.
    for (const char *name : {"XDG_RUNTIME_DIR", "RUST_LOG", "TARNIK_LLAMA", "TARNIK_LLAMA_KEY_FILE", "TARNIK_PROMPT"})
        setEnvironment(name, QString::fromLatin1(kInherited));
    setEnvironment("TARNIK_TEST_KEPT", QStringLiteral("kept"));
    // The engines are the copies above, whatever the developer's shell names.
    for (const char *name : {"TARNIK_TIER", "TARNIK_VOXTYPE", "TARNIK_LLAMA_SERVER"}) {
        setEnvironment(name, QString());
        qunsetenv(name);
    }
    values.engines = Engines::find(QProcessEnvironment::systemEnvironment(), share);
    setEnvironment("VOXTYPE_DOUBLE_LOG", work() + QStringLiteral("/voxtype.jsonl"));
    setEnvironment("VOXTYPE_DOUBLE_TRANSCRIPTS", work() + QStringLiteral("/transcripts"));
    setEnvironment("VOXTYPE_DOUBLE_TYPED", work() + QStringLiteral("/typed"));
    setEnvironment("LLAMA_DOUBLE_LOG", work() + QStringLiteral("/llama.jsonl"));
    setEnvironment("LLAMA_DOUBLE_CONTROL", work() + QStringLiteral("/llama-control.json"));
}

SupervisorFixture::~SupervisorFixture()
{
    if (m_model) {
        m_model->stopForQuit();
        // A launch still suspended must not outlive the values it reads.
        m_model.reset();
    }
    allGone(daemonPids() + serverPids(), 5000);
    // Back to what the test process had before (PATH, say), or unset.
    for (auto it = m_setVariables.cbegin(); it != m_setVariables.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
}

void SupervisorFixture::setEnvironment(const char *name, const QString &value)
{
    if (!m_setVariables.contains(QByteArray(name)))
        m_setVariables.insert(QByteArray(name), qEnvironmentVariableIsSet(name)
                                                    ? std::optional<QByteArray>(qgetenv(name))
                                                    : std::nullopt);
    qputenv(name, value.toUtf8());
}

void SupervisorFixture::setServerControl(const QJsonObject &control)
{
    write(work() + QStringLiteral("/llama-control.json"), QJsonDocument(control).toJson());
}

void SupervisorFixture::removeWhisper()
{
    QFile::remove(values.support + QStringLiteral("/whisper.bin"));
    QFile::remove(values.support + QStringLiteral("/whisper.bin.sha256"));
}

void SupervisorFixture::useSleepingCurl()
{
    const QString script = work() + QStringLiteral("/curl");
    write(script, QStringLiteral("#!/bin/sh\n"
                                 "echo $$ > '%1/curl.pid'\n"
                                 "out=\n"
                                 "while [ $# -gt 0 ]; do [ \"$1\" = --output ] && out=\"$2\"; shift; done\n"
                                 "head -c %2 /dev/zero >> \"$out\"\n"
                                 "exec sleep 60\n")
                      .arg(work())
                      .arg(kWhisper.size() / 2)
                      .toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    values.models->curlProgram = script;
}

QList<QJsonObject> SupervisorFixture::voxtypeEvents() const
{
    return TestLogs::jsonLines(work() + QStringLiteral("/voxtype.jsonl"));
}

QList<QJsonObject> SupervisorFixture::serverEvents() const
{
    return TestLogs::jsonLines(work() + QStringLiteral("/llama.jsonl"));
}

QList<qint64> SupervisorFixture::daemonPids() const
{
    QList<qint64> pids;
    for (const QJsonObject &event : voxtypeEvents()) {
        if (event.value("event").toString() == QLatin1String("daemon"))
            pids << event.value("pid").toInteger();
    }
    return pids;
}

QList<qint64> SupervisorFixture::serverPids() const
{
    QList<qint64> pids;
    for (const QJsonObject &event : serverEvents()) {
        if (event.value("event").toString() == QLatin1String("start"))
            pids << event.value("pid").toInteger();
    }
    return pids;
}

qint64 SupervisorFixture::curlPid() const
{
    QFile file(work() + QStringLiteral("/curl.pid"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

bool SupervisorFixture::alive(qint64 pid)
{
    // A pidfd tells an exited child (a zombie not yet collected) from a running one.
    const auto handle = ProcessHandle::open(static_cast<pid_t>(pid));
    return handle && handle->running();
}

bool SupervisorFixture::allGone(const QList<qint64> &pids, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    for (;;) {
        const bool any = std::any_of(pids.cbegin(), pids.cend(), [](qint64 pid) { return alive(pid); });
        if (!any)
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
}

AppModel &SupervisorFixture::model()
{
    if (!m_model) {
        m_model = std::make_unique<AppModel>(values, *settings, overlay, meter, permissions, m_timing);
        m_model->availableMemory = [] { return std::optional<quint64>(8ull << 30); };
        // The user's runtime directory of this installation, never the real one.
        QDir().mkpath(root() + QStringLiteral("/user-runtime"));
        QFile::setPermissions(root() + QStringLiteral("/user-runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_model->recentPath = recentPath();
        m_model->vocabularyPath = vocabularyPath();
        // The machine's real pressure must not reach the tests' status lines.
        m_model->memorySource = [this] { return std::make_unique<FakeMemorySource>(startingMemoryLevel, &memory); };
        QObject::connect(m_model.get(), &AppModel::statusChanged, m_model.get(),
                         [this] { statuses << m_model->status(); });
    }
    return *m_model;
}
