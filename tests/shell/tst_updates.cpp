// The updater without a window: version order, the release label, the feed choice
// and the checks against an appcast served on 127.0.0.1.

#include "feedserver.h"
#include "updates/appcast.h"
#include "updates/bundleinfo.h"
#include "updates/updatecontroller.h"
#include "updates/versioncompare.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 20000;

QByteArray appcast(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
           "<channel><title>Tarnik</title>\n"
           + items + "</channel></rss>\n";
}

QByteArray enclosureItem(const QByteArray &shortVersion, const QByteArray &url)
{
    return "<item><title>Tarnik " + shortVersion + "</title>"
           "<enclosure url=\"" + url + "\" sparkle:version=\"100\" sparkle:shortVersionString=\""
           + shortVersion + "\" length=\"1\" type=\"application/octet-stream\"/></item>\n";
}

// A resource directory with an info.json made of the given keys.
class Resources {
public:
    explicit Resources(const QJsonObject &keys)
    {
        QFile file(m_dir.filePath(QStringLiteral("info.json")));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(keys).toJson());
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

QProcessEnvironment environmentWith(const QString &feed)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("TARNIK_APPCAST"), feed);
    return environment;
}

struct Started {
    std::unique_ptr<Resources> resources;
    std::unique_ptr<UpdateController> controller;
    QStringList log;
};

// A started controller for the feed, running version 1.9.
std::unique_ptr<Started> startedFor(const QUrl &feed)
{
    auto started = std::make_unique<Started>();
    started->resources = std::make_unique<Resources>(QJsonObject{{"CFBundleShortVersionString", "1.9"}});
    started->controller = std::make_unique<UpdateController>(started->resources->path(),
                                                             environmentWith(feed.toString()));
    started->controller->setLogger([log = &started->log](const QString &line) { log->append(line); });
    started->controller->setFirstCheckDelay(1h);
    return started;
}

} // namespace

class TestUpdates final : public QObject {
    Q_OBJECT

private slots:
    void versionOrder_data();
    void versionOrder();
    void releaseLabel_data();
    void releaseLabel();
    void feedChoice_data();
    void feedChoice();
    void check_data();
    void check();
    void unreachableFeed();
    void silentFeed();
    void oneCheckAtATime();
    void checksRepeat();
    void nothingBeforeStart();
    void relaunchMark();
};

void TestUpdates::versionOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");

    QTest::newRow("numbers, not text") << "1.10" << "1.9" << 1;
    QTest::newRow("trailing zero") << "1.2" << "1.2.0" << 0;
    QTest::newRow("two trailing zeros") << "1.2.0.0" << "1.2" << 0;
    QTest::newRow("patch release") << "1.2.1" << "1.2" << 1;
    QTest::newRow("older major") << "0.9.9" << "1.0" << -1;
    QTest::newRow("leading zeros") << "1.02" << "1.2" << 0;
    QTest::newRow("pre-release before release") << "1.2b1" << "1.2" << -1;
    QTest::newRow("pre-release after zero") << "1.2.0-beta" << "1.2" << -1;
    QTest::newRow("beta before rc") << "2.0beta2" << "2.0rc1" << -1;
    QTest::newRow("beta numbers") << "2.0b10" << "2.0b9" << 1;
    QTest::newRow("number beats tag") << "1.2.1" << "1.2b5" << 1;
    QTest::newRow("v prefix") << "v1.3" << "1.2.9" << 1;
    QTest::newRow("huge numbers") << "1.123456789012345678901" << "1.123456789012345678900" << 1;
    QTest::newRow("same") << "0.1.0" << "0.1.0" << 0;
}

void TestUpdates::versionOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(VersionCompare::compare(a, b), order);
    QCOMPARE(VersionCompare::compare(b, a), -order);
}

void TestUpdates::releaseLabel_data()
{
    QTest::addColumn<QJsonObject>("keys");
    QTest::addColumn<QString>("label");

    QTest::newRow("label set") << QJsonObject{{"TarnikReleaseLabel", "2.0 beta"}, {"CFBundleShortVersionString", "1.9"}}
                               << "2.0 beta";
    QTest::newRow("label empty") << QJsonObject{{"TarnikReleaseLabel", ""}, {"CFBundleShortVersionString", "1.9"}}
                                 << "1.9";
    QTest::newRow("label absent") << QJsonObject{{"CFBundleShortVersionString", "1.9"}} << "1.9";
    QTest::newRow("label not a string") << QJsonObject{{"TarnikReleaseLabel", 3}, {"CFBundleShortVersionString", "1.9"}}
                                        << "1.9";
    QTest::newRow("version empty") << QJsonObject{{"TarnikReleaseLabel", ""}, {"CFBundleShortVersionString", ""}}
                                   << "";
    QTest::newRow("version not a string") << QJsonObject{{"CFBundleShortVersionString", 1.9}} << "0";
    QTest::newRow("neither") << QJsonObject{} << "0";
}

void TestUpdates::releaseLabel()
{
    QFETCH(QJsonObject, keys);
    QFETCH(QString, label);
    const Resources resources(keys);
    QCOMPARE(BundleInfo::load(resources.path()).releaseLabel(), label);
    QCOMPARE(UpdateController(resources.path(), QProcessEnvironment()).releaseLabel(), label);
}

void TestUpdates::feedChoice_data()
{
    QTest::addColumn<QJsonObject>("keys");
    QTest::addColumn<QString>("variable");  // the value of TARNIK_APPCAST; null: unset
    QTest::addColumn<bool>("starts");
    QTest::addColumn<QString>("feedOrLog");

    const QJsonObject withFeed{{"CFBundleShortVersionString", "1.9"},
                               {"SUFeedURL", "https://updates.example.org/appcast.xml"}};
    const QJsonObject withoutFeed{{"CFBundleShortVersionString", "1.9"}};

    QTest::newRow("variable wins over info.json")
        << withFeed << "http://127.0.0.1:8123/appcast.xml" << true << "http://127.0.0.1:8123/appcast.xml";
    QTest::newRow("variable without info.json feed")
        << withoutFeed << "https://mirror.example.org/feed.xml" << true << "https://mirror.example.org/feed.xml";
    QTest::newRow("variable set but empty")
        << withFeed << "" << false << "Updates are off: The update feed address is empty.";
    QTest::newRow("unset, info.json feed") << withFeed << QString() << true << "https://updates.example.org/appcast.xml";
    QTest::newRow("unset, no info.json feed")
        << withoutFeed << QString() << false << "Updates are off: No update feed is configured.";
    QTest::newRow("unset, empty info.json feed (a build without one)")
        << QJsonObject{{"CFBundleShortVersionString", "1.9"}, {"SUFeedURL", ""}} << QString() << false
        << "Updates are off: No update feed is configured.";
    QTest::newRow("not a web address")
        << withoutFeed << "file:///tmp/appcast.xml" << false
        << "Updates are off: The update feed address \"file:///tmp/appcast.xml\" is not an http or https address.";
    QTest::newRow("plain http to another computer")
        << withoutFeed << "http://updates.example.org/appcast.xml" << false
        << "Updates are off: The update feed address \"http://updates.example.org/appcast.xml\" does not use https.";
    QTest::newRow("no version to compare with")
        << QJsonObject{{"SUFeedURL", "https://updates.example.org/appcast.xml"}} << QString() << false
        << "Updates are off: info.json does not name the version of Tarnik, so there is nothing to compare the "
           "feed with.";
}

void TestUpdates::feedChoice()
{
    QFETCH(QJsonObject, keys);
    QFETCH(QString, variable);
    QFETCH(bool, starts);
    QFETCH(QString, feedOrLog);

    const Resources resources(keys);
    const QProcessEnvironment environment = variable.isNull() ? QProcessEnvironment() : environmentWith(variable);
    UpdateController controller(resources.path(), environment);
    QStringList log;
    controller.setLogger([&log](const QString &line) { log.append(line); });
    controller.setFirstCheckDelay(1h);

    QCOMPARE(controller.start(), starts);
    QCOMPARE(controller.isStarted(), starts);
    if (starts) {
        QCOMPARE(controller.feed().toString(), feedOrLog);
        QVERIFY(log.isEmpty());
    } else {
        QCOMPARE(log, QStringList{feedOrLog});
        QCOMPARE(QStringLiteral("Updates are off: ") + controller.failureReason(), feedOrLog);
    }
}

void TestUpdates::check_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<UpdateOutcome::Kind>("kind");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("download");  // relative: to the feed server
    QTest::addColumn<QString>("message");

    using Kind = UpdateOutcome::Kind;
    const QByteArray ok = "200 OK";

    QTest::newRow("newest of several, by number")
        << appcast(enclosureItem("1.9.5", "https://downloads.example.org/tarnik-1.9.5.tar.gz")
                   + enclosureItem("1.10", "https://downloads.example.org/tarnik-1.10.tar.gz")
                   + enclosureItem("1.2", "https://downloads.example.org/tarnik-1.2.tar.gz"))
        << ok << Kind::UpdateAvailable << "1.10" << "https://downloads.example.org/tarnik-1.10.tar.gz"
        << "Tarnik 1.10 is available.";
    QTest::newRow("versions as elements, the link as the address")
        << appcast("<item><title>Tarnik 2.0</title><link>https://example.org/tarnik/2.0</link>"
                   "<sparkle:version>2.0</sparkle:version></item>")
        << ok << Kind::UpdateAvailable << "2.0" << "https://example.org/tarnik/2.0" << "Tarnik 2.0 is available.";
    QTest::newRow("short version wins over the build number")
        << appcast("<item><sparkle:version>3000</sparkle:version>"
                   "<sparkle:shortVersionString>1.9.1</sparkle:shortVersionString>"
                   "<enclosure url=\"https://example.org/t.tar.gz\"/></item>")
        << ok << Kind::UpdateAvailable << "1.9.1" << "https://example.org/t.tar.gz" << "Tarnik 1.9.1 is available.";
    QTest::newRow("only a version on the enclosure")
        << appcast("<item><enclosure url=\"https://example.org/t-3.tar.gz\" sparkle:version=\"3\"/></item>")
        << ok << Kind::UpdateAvailable << "3" << "https://example.org/t-3.tar.gz" << "Tarnik 3 is available.";
    QTest::newRow("relative address")
        << appcast(enclosureItem("2.1", "files/tarnik-2.1.tar.gz")) << ok << Kind::UpdateAvailable << "2.1"
        << "/files/tarnik-2.1.tar.gz" << "Tarnik 2.1 is available.";
    QTest::newRow("address that is not a web page")
        << appcast(enclosureItem("2.2", "javascript:alert(1)")) << ok << Kind::UpdateAvailable << "2.2" << ""
        << "Tarnik 2.2 is available, but the update feed gives no web address to download it from.";
    QTest::newRow("other systems and channels left out")
        << appcast("<item><enclosure url=\"https://example.org/mac.zip\" sparkle:os=\"macos\" "
                   "sparkle:shortVersionString=\"5.0\"/></item>"
                   "<item><sparkle:channel>beta</sparkle:channel><enclosure url=\"https://example.org/b.tar.gz\" "
                   "sparkle:shortVersionString=\"4.0b1\"/></item>"
                   + enclosureItem("1.9.0", "https://example.org/1.9.0.tar.gz"))
        << ok << Kind::UpToDate << "" << "" << "Tarnik is up to date.";
    QTest::newRow("same version written longer")
        << appcast(enclosureItem("1.9.0", "https://example.org/1.9.0.tar.gz")) << ok << Kind::UpToDate << "" << ""
        << "Tarnik is up to date.";
    QTest::newRow("only older versions")
        << appcast(enclosureItem("1.8", "https://example.org/1.8.tar.gz")) << ok << Kind::UpToDate << "" << ""
        << "Tarnik is up to date.";
    QTest::newRow("no items") << appcast("") << ok << Kind::UpToDate << "" << "" << "Tarnik is up to date.";
    QTest::newRow("broken XML")
        << QByteArray("<rss><channel><item><title>Tarnik</item></channel>") << ok << Kind::Failed << "" << ""
        << "The update feed is not a valid appcast.";
    QTest::newRow("cut off after the items")
        << appcast(enclosureItem("2.0", "https://example.org/2.0.tar.gz")).chopped(10) << ok << Kind::Failed << ""
        << "" << "The update feed is not a valid appcast.";
    QTest::newRow("a web page, not a feed")
        << QByteArray("<html><body>Moved</body></html>") << ok << Kind::Failed << "" << ""
        << "The update feed is not a valid appcast.";
    QTest::newRow("far too large for an appcast")
        << QByteArray(UpdateController::kMaximumFeedBytes + 1024 * 1024, ' ') << ok << Kind::Failed << "" << ""
        << "The update feed is too large to be an appcast.";
    QTest::newRow("not found")
        << QByteArray("gone") << QByteArray("404 Not Found") << Kind::Failed << "" << ""
        << "The update feed could not be read: the server answered 404 Not Found. Try again later.";
}

void TestUpdates::check()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, status);
    QFETCH(UpdateOutcome::Kind, kind);
    QFETCH(QString, version);
    QFETCH(QString, download);
    QFETCH(QString, message);

    FeedServer server;
    server.answer(body, status);
    const auto started = startedFor(server.url());
    UpdateController &controller = *started->controller;
    QVERIFY(controller.start());

    QSignalSpy finished(&controller, &UpdateController::checkFinished);
    controller.checkNow();
    QVERIFY(controller.isChecking());
    QCOMPARE(controller.outcome().kind, UpdateOutcome::Kind::Checking);
    QCOMPARE(controller.outcome().message, QStringLiteral("Checking for updates…"));
    QVERIFY(finished.wait(kWaitMs));

    const UpdateOutcome outcome = controller.outcome();
    QVERIFY(!controller.isChecking());
    QCOMPARE(outcome.kind, kind);
    QCOMPARE(outcome.version, version);
    const QString expectedDownload = download.startsWith(u'/') ? server.url(download).toString() : download;
    QCOMPARE(outcome.download.toString(), expectedDownload);
    QCOMPARE(outcome.message, message);
    QCOMPARE(finished.first().first().value<UpdateOutcome>().message, message);
}

void TestUpdates::unreachableFeed()
{
    QUrl feed(QStringLiteral("http://127.0.0.1/appcast.xml"));
    feed.setPort(FeedServer::closedPort());
    const auto started = startedFor(feed);
    QVERIFY(started->controller->start());

    QSignalSpy finished(started->controller.get(), &UpdateController::checkFinished);
    started->controller->checkNow();
    QVERIFY(finished.wait(kWaitMs));
    const UpdateOutcome &outcome = started->controller->outcome();
    QCOMPARE(outcome.kind, UpdateOutcome::Kind::Failed);
    QCOMPARE(outcome.message, QStringLiteral("The update feed could not be read: Connection refused. Try again later."));
}

void TestUpdates::silentFeed()
{
    FeedServer server;
    server.stayQuiet();
    const auto started = startedFor(server.url());
    started->controller->setTimeout(300ms);
    QVERIFY(started->controller->start());

    QSignalSpy finished(started->controller.get(), &UpdateController::checkFinished);
    started->controller->checkNow();
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(started->controller->outcome().kind, UpdateOutcome::Kind::Failed);
    QCOMPARE(started->controller->outcome().message,
             QStringLiteral("The update feed did not answer in time. Try again later."));
}

void TestUpdates::oneCheckAtATime()
{
    FeedServer server;
    server.answer(appcast(enclosureItem("2.0", "https://example.org/2.0.tar.gz")));
    const auto started = startedFor(server.url());
    QVERIFY(started->controller->start());

    QSignalSpy finished(started->controller.get(), &UpdateController::checkFinished);
    started->controller->checkNow();
    started->controller->checkNow();
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(server.requests(), 1);
    QCOMPARE(started->controller->outcome().kind, UpdateOutcome::Kind::UpdateAvailable);
}

void TestUpdates::checksRepeat()
{
    FeedServer server;
    server.answer(appcast(enclosureItem("1.9", "https://example.org/1.9.tar.gz")));
    const auto started = startedFor(server.url());
    started->controller->setFirstCheckDelay(0ms);
    started->controller->setCheckInterval(50ms);
    QVERIFY(started->controller->start());

    // The first check comes by itself, then the interval brings more.
    QSignalSpy finished(started->controller.get(), &UpdateController::checkFinished);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 3, kWaitMs);
    QCOMPARE(finished.last().first().value<UpdateOutcome>().kind, UpdateOutcome::Kind::UpToDate);
}

void TestUpdates::nothingBeforeStart()
{
    FeedServer server;
    server.answer(appcast(""));
    const auto started = startedFor(server.url());
    started->controller->checkNow();
    QVERIFY(!started->controller->isChecking());
    QCOMPARE(started->controller->outcome().kind, UpdateOutcome::Kind::None);
    QCOMPARE(server.requests(), 0);
}

void TestUpdates::relaunchMark()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("Tarnik.conf")), QSettings::IniFormat);
    QVERIFY(!UpdateController::takeRelaunchMark(settings));

    UpdateController::markRelaunching(settings);
    settings.sync();
    QSettings reread(dir.filePath(QStringLiteral("Tarnik.conf")), QSettings::IniFormat);
    QCOMPARE(reread.value(QStringLiteral("relaunchingAfterUpdate")).toBool(), true);

    QVERIFY(UpdateController::takeRelaunchMark(reread));
    QVERIFY(!reread.contains(QStringLiteral("relaunchingAfterUpdate")));
    QVERIFY(!UpdateController::takeRelaunchMark(reread));
}

QTEST_GUILESS_MAIN(TestUpdates)
#include "tst_updates.moc"
