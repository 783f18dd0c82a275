// Downloading a model with curl: resume from the partial file, progress from its
// growing size, one restart when the server refuses to continue it, then SHA-256
// off the main thread before the file and its stamp are put in place.

#include "store/modelstore.h"

#include "catalogue/errors.h"
#include "catalogue/memorybudget.h"
#include "platform/processhandle.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QProcess>
#include <QPromise>
#include <QSaveFile>
#include <QStringDecoder>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr int kRangeRefused = 33;
constexpr int kTerminated = 15;

QStringList curlArguments(const QString &partial, const QString &url)
{
    return {QStringLiteral("--fail"),         QStringLiteral("--location"),
            QStringLiteral("--silent"),       QStringLiteral("--show-error"),
            QStringLiteral("--retry"),        QStringLiteral("3"),
            QStringLiteral("--retry-all-errors"),
            QStringLiteral("--continue-at"),  QStringLiteral("-"),
            QStringLiteral("--output"),       partial,
            // Named as the address, so that one beginning with "-" is never read as an option.
            QStringLiteral("--url"),          url};
}

qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

QString progressText(const QString &label, qint64 size, qint64 bytes)
{
    return QStringLiteral("Downloading ") + label + QStringLiteral(" \u00B7 ") + gigabytes(size)
           + QStringLiteral(" of ") + gigabytes(bytes);
}

// A catalogue that gives no size has no meaningful fraction; show none rather than
// an infinite or undefined one.
std::optional<double> progressFraction(qint64 size, qint64 bytes)
{
    if (bytes <= 0)
        return std::nullopt;
    return static_cast<double>(size) / static_cast<double>(bytes);
}

QString upperFirst(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// curl writes one error line for each of its attempts; the last is the one that
// ended the download, and the user is shown one sentence, not four copies.
QString curlError(const QByteArray &raw)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(raw);
    if (decoder.hasError())
        return QString();
    const QStringList lines = text.trimmed().split(QLatin1Char('\n'));
    return lines.last().trimmed();
}

// Hashing a multi-gigabyte file takes seconds; it runs on its own thread and the
// coroutine waits for the result on the main thread.
QFuture<QString> sha256InBackground(const QString &path)
{
    QPromise<QString> promise;
    QFuture<QString> future = promise.future();
    promise.start();
    std::thread([promise = std::move(promise), path]() mutable {
        try {
            promise.addResult(ModelStore::sha256Hex(path));
        } catch (...) {
            promise.setException(std::current_exception());
        }
        promise.finish();
    }).detach();
    return future;
}

void writeStamp(const QString &stamp, const QString &sha256)
{
    QSaveFile file(stamp);
    if (!file.open(QIODevice::WriteOnly))
        throw SystemError(QStringLiteral("Could not write %1: %2").arg(stamp, file.errorString()));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray text = sha256.toUtf8();
    if (file.write(text) != text.size() || !file.commit())
        throw SystemError(QStringLiteral("Could not write %1: %2").arg(stamp, file.errorString()));
}

// Ends curl when the fetch leaves its wait by any path other than curl's own exit
// (an exception from the progress callback, for instance), so it never writes on
// into a partial file behind the store's back.
struct CurlGuard {
    std::shared_ptr<QProcess> process;
    ~CurlGuard()
    {
        if (!process || process->state() == QProcess::NotRunning)
            return;
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
};

} // namespace

QCoro::Task<> ModelStore::fetchWhisper(Report report)
{
    co_await fetch(QStringLiteral("the speech model"), whisper.url, whisper.sha256, whisper.bytes, whisperPath(),
                   whisperStampPath(), std::move(report));
}

QCoro::Task<> ModelStore::fetchCleanup(Report report)
{
    // The tier's values are copied now: a tier chosen while this runs does not change
    // what is being downloaded.
    co_await fetch(QStringLiteral("the ") + tier.label + QStringLiteral(" model"), tier.cleanup.url,
                   tier.cleanup.sha256, tier.cleanup.bytes, cleanupPath(), cleanupStampPath(), std::move(report));
}

bool ModelStore::downloading() const
{
    return m_downloader && m_downloader->state() != QProcess::NotRunning;
}

void ModelStore::cancelDownload()
{
    if (!downloading())
        return;
    const auto handle = ProcessHandle::open(static_cast<pid_t>(m_downloader->processId()));
    m_downloader->terminate();
    ProcessHandle::killLater(handle, 3s);
}

QCoro::Task<> ModelStore::fetch(QString label, QString url, QString sha256, qint64 bytes, QString to, QString stamp,
                                Report report)
{
    // From here on the model counts as missing until a verified download replaces it.
    QFile::remove(to);
    QFile::remove(stamp);
    const QString partial = QDir(support).filePath(QFileInfo(to).fileName() + QStringLiteral(".partial"));

    // The store may be destroyed while this waits; after every wait nothing of it is
    // touched unless it still exists.
    const QPointer<ModelStore> self(this);

    for (bool first = true;; first = false) {
        auto process = std::make_shared<QProcess>();
        process->setProgram(curlProgram);
        process->setArguments(curlArguments(partial, url));
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        CurlGuard guard{process};

        // Starting is a fork and exec: waiting for it here takes milliseconds, and
        // unlike waiting for the started signal it also ends at once when exec fails.
        process->start(QIODevice::ReadOnly);
        if (!process->waitForStarted(30000))
            throw SystemError(QStringLiteral("Could not start %1: %2").arg(curlProgram, process->errorString()));
        m_downloader = process;

        while (process->state() != QProcess::NotRunning) {
            const qint64 size = sizeOf(partial);
            if (report)
                report(progressText(label, size, bytes), progressFraction(size, bytes));
            co_await qCoro(*process).waitForFinished(500ms);
            if (!self)
                throw CancelledError();
        }

        // A process ended by a signal reports the signal's number as its status.
        const int status = process->exitCode();
        const bool succeeded = process->exitStatus() == QProcess::NormalExit && status == 0;
        if (m_downloader == process)
            m_downloader.reset();
        if (succeeded)
            break;

        const QString error = curlError(process->readAllStandardError());
        if (first && status == kRangeRefused && process->exitStatus() == QProcess::NormalExit) {
            // The server will not continue the partial file: start again from nothing.
            QFile::remove(partial);
            continue;
        }
        if (status == kTerminated)
            throw CancelledError();
        throw ModelError(QStringLiteral("Downloading ") + label + QStringLiteral(" failed (")
                         + (error.isEmpty() ? QStringLiteral("curl exit %1").arg(status) : error)
                         + QStringLiteral("). Check the connection and click Start to resume."));
    }

    if (report)
        report(QStringLiteral("Checking ") + label + QStringLiteral("\u2026"), std::nullopt);
    const QString digest = co_await sha256InBackground(partial);
    if (!self)
        throw CancelledError();

    if (digest != sha256) {
        QFile::remove(partial);
        throw ModelError(upperFirst(label)
                         + QStringLiteral(" download was damaged. Click Start to download it again."));
    }
    // rename(2) replaces whatever may have appeared at the target meanwhile in one step.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(to).constData()) != 0)
        throw SystemError(QStringLiteral("Could not move %1 to %2: %3")
                              .arg(partial, to, QString::fromLocal8Bit(std::strerror(errno))));
    writeStamp(stamp, sha256);
}
