#pragma once
/// What the fault drills add to the supervisor tests' installation: runs of Tarnik
/// one after another against the same support directory (each with a fresh model
/// store and supervisor, as a new process builds them), the built Scrivel in place,
/// queued transcripts and one whole dictation, and a catalogue whose speech model
/// is served from a loopback address.

#include "supervisorfixture.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace Drills {

constexpr int kLaunchMs = 30000;
constexpr int kDictationMs = 30000;

/// One run of Tarnik against the fixture's installation. Replaces the fixture's
/// model store, so the fixture's own model() must not be used beside it. Ends like
/// a quit: stopForQuit, then the supervisor goes.
class TarnikRun final {
public:
    explicit TarnikRun(SupervisorFixture &fixture, SupervisorTiming timing = SupervisorTiming());
    ~TarnikRun();
    TarnikRun(const TarnikRun &) = delete;
    TarnikRun &operator=(const TarnikRun &) = delete;

    AppModel &model() { return *m_model; }
    /// start(), then waits (bounded) until the launch has ended either way.
    void launch();
    QStringList statuses;

private:
    SupervisorFixture &m_fixture;
    std::unique_ptr<AppModel> m_model;
};

/// Copies the built Scrivel to <app>/bin/scrivel, where the launch links it from.
bool installScrivel(const SupervisorFixture &fixture);
/// Queues the transcript of the next recording.
bool queueTranscript(const SupervisorFixture &fixture, const QString &name, const QString &text);
/// Everything the speech engine typed so far, one entry per dictation.
QStringList typedTexts(const SupervisorFixture &fixture);
/// Toggles a recording on and off and waits (bounded) until one more text has been
/// typed and the engine is idle again. Returns that text, or a description of what
/// did not happen, prefixed with "FAILED: ".
QString dictate(const SupervisorFixture &fixture, AppModel &model);

QByteArray readAll(const QString &path);
bool writeAll(const QString &path, const QByteArray &bytes);

/// The completion server's pid file in the fixture's runtime directory, the process
/// id it records (0 when none), and the text of the engine log.
QString pidFile(const SupervisorFixture &fixture);
qint64 recordedPid(const SupervisorFixture &fixture);
QString engineLog(const SupervisorFixture &fixture);

/// Points the catalogue's speech model at `url` with the digest and size of `body`,
/// reloads the catalogue into the fixture's values and removes the verified copy,
/// so that the next run downloads it.
void serveWhisperFrom(SupervisorFixture &fixture, const QString &url, const QByteArray &body);

} // namespace Drills
