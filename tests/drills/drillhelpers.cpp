/*
 * Builds each drill run the way a new process would: TarnikRun gives the fixture's values a fresh
 * ModelStore, with free disk space and the probe pause fixed, then an AppModel over it, with fixed
 * memory and a fake memory source, and keeps every status it publishes. dictate drives the model's
 * toggle twice and reads the result back from the typed file in the fixture's work directory.
 * serveWhisperFrom rewrites the catalogue and reloads it into the same values that the next
 * TarnikRun builds its store from.
 */
#include "drillhelpers.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace Drills {

TarnikRun::TarnikRun(SupervisorFixture &fixture, SupervisorTiming timing) : m_fixture(fixture)
{
    ProcessValues &values = fixture.values;
    // Replacing values.models drops the store that the fixture or an earlier run held.
    values.models = std::make_unique<ModelStore>(values.spec.whisper, values.spec.tiers.first(), values.support,
                                                 values.resources, values.endpoint);
    // Every path reports 2^40 bytes (1 TiB) free, so no download is refused for space.
    values.models->freeBytes = [](const QString &) { return std::optional<qint64>(qint64(1) << 40); };
    values.models->probePause = std::chrono::milliseconds(50);

    m_model = std::make_unique<AppModel>(values, *fixture.settings, fixture.overlay, fixture.meter,
                                         fixture.permissions, timing);
    m_model->availableMemory = [] { return std::optional<quint64>(8ull << 30); };
    // The fixture is captured by reference and must outlive the run; the fake source reads its
    // starting memory level and its memory object.
    m_model->memorySource = [&fixture] {
        return std::make_unique<FakeMemorySource>(fixture.startingMemoryLevel, &fixture.memory);
    };
    // Connected in the constructor, before any start(), so statuses holds every status of the run
    // in order.
    QObject::connect(m_model.get(), &AppModel::statusChanged, m_model.get(),
                     [this] { statuses << m_model->status(); });
}

TarnikRun::~TarnikRun()
{
    // The model stops its engines while it still exists; only then is it destroyed and are its
    // daemons awaited.
    m_model->stopForQuit();
    m_model.reset();
    // What a quit leaves running is the next run's business, but not a process of
    // this one that was asked to end.
    SupervisorFixture::allGone(m_fixture.daemonPids(), 5000);
}

void TarnikRun::launch()
{
    m_model->start();
    // launch gives up after kLaunchMs (30 s) even while the model is still busy, so callers check
    // ready() themselves.
    const QDeadlineTimer deadline(kLaunchMs);
    while (m_model->busy() && !deadline.hasExpired())
        QTest::qWait(20);
}

bool installScrivel(const SupervisorFixture &fixture)
{
    const QString target = fixture.appDirectory() + QStringLiteral("/bin/scrivel");
    QDir().mkpath(QFileInfo(target).absolutePath());
    // An existing copy is kept, not recopied; the permissions are set to owner read, write and
    // execute either way.
    if (!QFileInfo::exists(target) && !QFile::copy(QStringLiteral(SCRIVEL_PATH), target))
        return false;
    return QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool queueTranscript(const SupervisorFixture &fixture, const QString &name, const QString &text)
{
    const QString directory = fixture.work() + QStringLiteral("/transcripts");
    QDir().mkpath(directory);
    return writeAll(directory + QLatin1Char('/') + name, text.toUtf8());
}

QStringList typedTexts(const SupervisorFixture &fixture)
{
    const QString all = QString::fromUtf8(readAll(fixture.work() + QStringLiteral("/typed")));
    QStringList texts = all.split(QChar(0x1e));
    // For example, "A\x1eB\x1e" splits into A, B and "", and the trailing "" is dropped; a missing
    // file gives [""] and so an empty list.
    texts.removeLast();  // what follows the last separator: nothing, or a text still being written
    return texts;
}

QString dictate(const SupervisorFixture &fixture, AppModel &model)
{
    // The count taken before the first toggle is the index that the new text will land at.
    const qsizetype before = typedTexts(fixture).size();
    const auto waitFor = [](const std::function<bool()> &condition, int milliseconds) {
        const QDeadlineTimer deadline(milliseconds);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(20);
        }
        return true;
    };
    model.toggle();
    if (!waitFor([&] { return model.lastState() == QLatin1String("recording"); }, 10000))
        return QStringLiteral("FAILED: the engine never recorded (state \"%1\")").arg(model.lastState());
    model.toggle();
    if (!waitFor([&] { return typedTexts(fixture).size() > before; }, kDictationMs))
        return QStringLiteral("FAILED: nothing was typed (state \"%1\")").arg(model.lastState());
    if (!waitFor([&] { return model.lastState() == QLatin1String("idle"); }, 10000))
        return QStringLiteral("FAILED: the engine did not come back to idle (state \"%1\")").arg(model.lastState());
    // value() gives an empty string if the list somehow has no entry at that index.
    return typedTexts(fixture).value(before);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void serveWhisperFrom(SupervisorFixture &fixture, const QString &url, const QByteArray &body)
{
    const QString catalogue = fixture.values.resources + QStringLiteral("/models.json");
    QJsonObject root = QJsonDocument::fromJson(readAll(catalogue)).object();
    QJsonObject whisper = root.value("whisper").toObject();
    whisper.insert("url", url);
    // The digest and size come from body, so a download verifies only if the served bytes equal
    // body exactly.
    whisper.insert("sha256",
                   QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()));
    whisper.insert("bytes", body.size());
    root.insert("whisper", whisper);
    if (!writeAll(catalogue, QJsonDocument(root).toJson()))
        qFatal("cannot write %s", qPrintable(catalogue));
    // The reload comes before removeWhisper, so the next run's store sees the new address and has
    // to download.
    fixture.values.spec = ModelSpec::load(catalogue);
    fixture.removeWhisper();
}

QString pidFile(const SupervisorFixture &fixture)
{
    return fixture.values.runtime + QStringLiteral("/llama-server.pid");
}

qint64 recordedPid(const SupervisorFixture &fixture)
{
    // A missing file or non-numeric contents yields 0.
    return readAll(pidFile(fixture)).trimmed().toLongLong();
}

QString engineLog(const SupervisorFixture &fixture)
{
    return QString::fromUtf8(readAll(fixture.values.support + QStringLiteral("/engine.log")));
}

} // namespace Drills
