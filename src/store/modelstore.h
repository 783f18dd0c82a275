#pragma once
/// The one store of model files and owner of the download process; also the
/// completion server's life cycle (start, adopt, replace, stop) and its readiness
/// checks. Lives on the main thread; hashing runs off it.

#include "catalogue/hardware.h"
#include "catalogue/modelspec.h"
#include "store/enginelog.h"
#include "store/llamaserver.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;
class QProcess;

class ModelStore final : public QObject {
    Q_OBJECT
public:
    /// Progress: a line of text and a fraction (none while verifying).
    using Report = std::function<void(const QString &text, std::optional<double> fraction)>;

    ModelStore(ModelSpec::Whisper whisper, ModelSpec::Tier tier, QString support, QString resources,
               QString endpoint, QObject *parent = nullptr);
    ~ModelStore() override;

    ModelSpec::Whisper whisper;
    ModelSpec::Tier tier;  // changed when the user chooses another cleanup model
    QString support;
    QString resources;
    QString endpoint;      // a field, so tests can run a server double on a free port

    // ---- Model files, downloads and verification ------------------------------------

    /// The file is a regular file (not a link) of the right size whose stamp holds the
    /// expected digest. Never hashes, never throws.
    static bool verified(const QString &file, const QString &stamp, qint64 bytes, const QString &sha256);
    QString whisperPath() const;        // support + "whisper.bin"
    QString whisperStampPath() const;   // support + "whisper.bin.sha256"
    bool whisperReady() const;
    QString cleanupPath() const;        // support + the current tier's cleanup file name
    QString cleanupStampPath() const;
    bool cleanupReady() const;
    /// Throws a ModelError when the disk cannot take the missing models plus 2 GB.
    void checkDiskSpace() const;
    QCoro::Task<> fetchWhisper(Report report);
    QCoro::Task<> fetchCleanup(Report report);
    /// SHA-256 of a file, 64 lowercase hex digits; throws SystemError on a read error.
    static QString sha256Hex(const QString &path);
    /// A download process is running.
    bool downloading() const;
    /// Terminates the running download; its fetch ends with a CancelledError.
    void cancelDownload();

    /// Seams for tests: the downloader program and the free-space query.
    QString curlProgram = QStringLiteral("/usr/bin/curl");
    std::function<std::optional<qint64>(const QString &path)> freeBytes;

    // ---- Completion server life cycle, readiness and warm-up --------------------------

    /// Adopts, replaces or starts the server and returns it once it answers healthy.
    QCoro::Task<LlamaServer> startServer(QString binary, std::shared_ptr<EngineLog> log);
    /// Removes the pid file and stops the server (signal 15, signal 9 three seconds
    /// later off the main thread). Returns at once.
    void stopServer(const LlamaServer &server);
    /// The server a start in progress has spawned or adopted and is still waiting
    /// for, if any. Nobody else knows of it yet: quitting must end it, and so does
    /// destroying the store.
    const std::optional<LlamaServer> &startingServer() const { return m_starting; }
    std::optional<LlamaServer> leftoverServer(const QString &binary) const;
    std::optional<pid_t> staleServer(const QString &binary) const;
    QString pidFilePath() const;        // support + "run/llama-server.pid"
    /// The file that holds the key of the server in use (support + "run/llama-key"):
    /// given to the server at its start and named to Scrivel. Removed when that
    /// server is stopped.
    QString keyFilePath() const;
    /// GET base + path with a 1-second time-out, with the key: the HTTP status, or none.
    QCoro::Task<std::optional<int>> httpStatus(QString base, QString path);
    /// "model_path" of the server's "/props" (asked with the key), or none.
    QCoro::Task<std::optional<QString>> servedModel();
    /// The leftover server on the port keeps itself private with the key in the key
    /// file (it refuses "/props" without a key and answers it with this one) and
    /// serves `model`. Makes that key the one the store sends when it does.
    QCoro::Task<bool> privateWithKeyServing(QString model);
    /// One completion from the tier's template with "ok\n" and "n_predict" 1.
    QCoro::Task<bool> warmUp();
    /// After the warm-up: one short completion of a 40-word dictation, timed by the
    /// server itself. None when it fails or the server reports no usable timings.
    QCoro::Task<std::optional<CleanupSpeed>> measureSpeed();
    /// The speeds in a completion answer's "timings", when it read and generated
    /// enough tokens to tell.
    static std::optional<CleanupSpeed> speedFromAnswer(const QByteArray &body);

    // ---- The served model's measured speed, kept beside its stamp --------------------

    QString cleanupSpeedPath() const;   // cleanupPath() + ".speed"
    /// Writes the speed with the model's digest and whether it ran on a GPU,
    /// privately; failures are ignored.
    void keepSpeed(const CleanupSpeed &speed, bool gpu = false) const;
    /// Whether the server's own log says it put model layers on a GPU: llama.cpp
    /// prints "offloaded N/M layers to GPU" while loading, only where it has one.
    static bool offloadedToGpu(const QString &serverLog);
    /// The most recently kept speed among the catalogue's cleanup models whose
    /// digest still matches, with that model's size; none when there is none.
    static std::optional<MeasuredSpeed> keptSpeed(const ModelSpec &spec, const QString &support);

    /// Seams for tests: how often and how far apart the readiness probes run.
    int loadProbes = 720;
    std::chrono::milliseconds probePause{250};

private:
    // Downloads.
    QCoro::Task<> fetch(QString label, QString url, QString sha256, qint64 bytes, QString to, QString stamp,
                        Report report);
    std::shared_ptr<QProcess> m_downloader;

    // Server.
    QCoro::Task<LlamaServer> loaded(LlamaServer server);
    /// Marks the server as starting, waits for it to load and clears the mark.
    QCoro::Task<LlamaServer> loadedStarting(LlamaServer server);
    std::optional<LlamaServer> m_starting;
    // The key sent with every request to the server, and the server it belongs to
    // (the one whose stop removes the key file).
    QByteArray m_key;
    pid_t m_keyOwner = 0;
    std::optional<pid_t> recordedPid() const;
    /// A request to the server at base + path, with the key unless told otherwise.
    QNetworkRequest serverRequest(const QString &base, const QString &path, bool withKey = true) const;
    /// GET "/props" without any key: the HTTP status, or none.
    QCoro::Task<std::optional<int>> keylessStatus();
    /// Signal 15, up to 4 seconds for the process to go, then signal 9.
    static QCoro::Task<> end(std::shared_ptr<ProcessHandle> process);
    QNetworkAccessManager *network();
    QNetworkAccessManager *m_network = nullptr;
};
