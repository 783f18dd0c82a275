#include "updates/updatecontroller.h"

#include "catalogue/errors.h"
#include "updates/appcast.h"
#include "updates/versioncompare.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <syslog.h>

namespace {

const char *const kFeedVariable = "TARNIK_APPCAST";
const char *const kRelaunchKey = "relaunchingAfterUpdate";

void writeToSystemLog(const QString &line)
{
    syslog(LOG_NOTICE, "%s", line.toUtf8().constData());
}

bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString withoutFinalStop(QString text)
{
    text = text.trimmed();
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace

UpdateController::UpdateController(const QString &resourceDirectory, const QProcessEnvironment &environment,
                                   QObject *parent)
    : QObject(parent),
      m_info(BundleInfo::load(resourceDirectory)),
      m_environment(environment),
      m_network(new QNetworkAccessManager(this)),
      m_log(writeToSystemLog)
{
    qRegisterMetaType<UpdateOutcome>();
    m_timer.setInterval(kCheckInterval);
    m_firstCheck.setSingleShot(true);
    m_firstCheck.setInterval(kFirstCheckDelay);
    connect(&m_timer, &QTimer::timeout, this, &UpdateController::checkNow);
    connect(&m_firstCheck, &QTimer::timeout, this, &UpdateController::checkNow);
}

UpdateController::~UpdateController()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

std::optional<QString> UpdateController::feedAddress(const QProcessEnvironment &environment, const BundleInfo &info)
{
    if (environment.contains(QLatin1String(kFeedVariable)))
        return environment.value(QLatin1String(kFeedVariable));
    return info.feedUrl();
}

std::optional<QString> UpdateController::refusal(const std::optional<QString> &address) const
{
    if (!address)
        return QStringLiteral("No update feed is configured.");
    const QString text = address->trimmed();
    if (text.isEmpty())
        return QStringLiteral("The update feed address is empty.");
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QStringLiteral("The update feed address \"%1\" is not an http or https address.").arg(text);
    // Over plain http anyone on the way could swap the download address the user is
    // offered; only a feed on this computer may do without https.
    if (scheme == QLatin1String("http") && !isLoopback(url))
        return QStringLiteral("The update feed address \"%1\" does not use https.").arg(text);
    if (!m_info.version())
        return QStringLiteral("info.json does not name the version of Tarnik, so there is nothing to compare "
                              "the feed with.");
    return std::nullopt;
}

bool UpdateController::start()
{
    if (m_started)
        return true;
    const std::optional<QString> address = feedAddress(m_environment, m_info);
    if (const std::optional<QString> reason = refusal(address)) {
        m_failureReason = *reason;
        m_log(QStringLiteral("Updates are off: ") + *reason);
        return false;
    }
    m_feed = QUrl(address->trimmed(), QUrl::StrictMode);
    m_failureReason.clear();
    m_started = true;
    m_timer.start();
    m_firstCheck.start();
    return true;
}

void UpdateController::setCheckInterval(std::chrono::milliseconds interval)
{
    m_timer.setInterval(interval);
}

void UpdateController::setFirstCheckDelay(std::chrono::milliseconds delay)
{
    m_firstCheck.setInterval(delay);
}

void UpdateController::checkNow()
{
    if (!m_started || m_reply)
        return;
    m_firstCheck.stop();

    QNetworkRequest request(m_feed);
    request.setTransferTimeout(int(m_timeout.count()));
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Tarnik/%1").arg(m_info.version().value_or(QStringLiteral("0"))));
    request.setRawHeader("Accept", "application/rss+xml, application/xml, text/xml, */*");
    m_tooLarge = false;
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received > kMaximumFeedBytes && m_reply) {
            m_tooLarge = true;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &UpdateController::finishCheck);

    UpdateOutcome checking;
    checking.kind = UpdateOutcome::Kind::Checking;
    checking.message = QStringLiteral("Checking for updates…");
    publish(checking);
}

void UpdateController::finishCheck()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    reply->deleteLater();

    UpdateOutcome outcome;
    outcome.kind = UpdateOutcome::Kind::Failed;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_tooLarge) {
        outcome.message = QStringLiteral("The update feed is too large to be an appcast.");
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        outcome.message = QStringLiteral("The update feed did not answer in time. Try again later.");
    } else if (status >= 400) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
        outcome.message = QStringLiteral("The update feed could not be read: the server answered %1. Try again later.")
                              .arg(reason.isEmpty() ? QString::number(status) : QString::number(status) + u' ' + reason);
    } else if (reply->error() != QNetworkReply::NoError) {
        outcome.message = QStringLiteral("The update feed could not be read: %1. Try again later.")
                              .arg(withoutFinalStop(reply->errorString()));
    } else {
        outcome = outcomeOf(reply->readAll());
    }
    m_reply = nullptr;
    publish(outcome);
    emit checkFinished(m_outcome);
}

UpdateOutcome UpdateController::outcomeOf(const QByteArray &body) const
{
    UpdateOutcome outcome;
    try {
        const std::optional<AppcastItem> newest = Appcast::parse(body, m_feed).newest();
        const QString running = m_info.version().value_or(QStringLiteral("0"));
        if (newest && VersionCompare::compare(newest->displayVersion, running) > 0) {
            outcome.kind = UpdateOutcome::Kind::UpdateAvailable;
            outcome.version = newest->displayVersion;
            outcome.download = newest->download;
            outcome.title = newest->title;
            outcome.message = outcome.download.isEmpty()
                ? QStringLiteral("Tarnik %1 is available, but the update feed gives no web address to download "
                                 "it from.").arg(outcome.version)
                : QStringLiteral("Tarnik %1 is available.").arg(outcome.version);
        } else {
            outcome.kind = UpdateOutcome::Kind::UpToDate;
            outcome.message = QStringLiteral("Tarnik is up to date.");
        }
    } catch (const TarnikError &error) {
        outcome.kind = UpdateOutcome::Kind::Failed;
        outcome.message = error.description();
    }
    return outcome;
}

void UpdateController::publish(UpdateOutcome outcome)
{
    m_outcome = std::move(outcome);
    emit outcomeChanged(m_outcome);
}

void UpdateController::markRelaunching(QSettings &settings)
{
    settings.setValue(QLatin1String(kRelaunchKey), true);
}

bool UpdateController::takeRelaunchMark(QSettings &settings)
{
    const bool relaunching = settings.value(QLatin1String(kRelaunchKey), false).toBool();
    settings.remove(QLatin1String(kRelaunchKey));
    return relaunching;
}
