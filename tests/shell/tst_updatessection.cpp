// The updates section of the setup window and the "Check for Updates…" window,
// against an appcast served on 127.0.0.1. Runs on the offscreen platform when
// there is no display.

#include "feedserver.h"
#include "updates/updatecheckdialog.h"
#include "updates/updatecontroller.h"
#include "updates/updateoutcomeview.h"
#include "updates/updatessection.h"

#include <QApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 20000;

QByteArray appcastOffering(const QByteArray &version, const QByteArray &url)
{
    return "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
           "<item><title>Tarnik " + version + "</title><enclosure url=\"" + url
           + "\" sparkle:shortVersionString=\"" + version + "\"/></item></channel></rss>";
}

} // namespace

// Stands in for the browser: QDesktopServices hands web addresses to it.
class Browser final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class TestUpdatesSection final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void releaseText();
    void checkNowShowsOutcome_data();
    void checkNowShowsOutcome();
    void checkWindowChecksWhenPresented();

private:
    std::unique_ptr<UpdateController> controllerFor(const QUrl &feed);

    QTemporaryDir m_resources;
    Browser m_browser;
};

void TestUpdatesSection::init()
{
    m_browser.opened.clear();
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "open");
    QFile info(m_resources.filePath(QStringLiteral("info.json")));
    QVERIFY(info.open(QIODevice::WriteOnly));
    info.write(QJsonDocument(QJsonObject{{"CFBundleShortVersionString", "1.9"},
                                         {"TarnikReleaseLabel", "1.9 (spring)"}})
                   .toJson());
}

void TestUpdatesSection::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

std::unique_ptr<UpdateController> TestUpdatesSection::controllerFor(const QUrl &feed)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("TARNIK_APPCAST"), feed.toString());
    auto controller = std::make_unique<UpdateController>(m_resources.path(), environment);
    controller->setFirstCheckDelay(1h);
    controller->setLogger([](const QString &) {});
    return controller;
}

void TestUpdatesSection::releaseText()
{
    FeedServer server;
    const auto controller = controllerFor(server.url());
    QVERIFY(controller->start());
    UpdatesSection section(controller.get());
    QCOMPARE(section.releaseText()->text(),
             QStringLiteral("Tarnik 1.9 (spring) \u00B7 checks for updates every six hours"));
    QCOMPARE(section.checkButton()->text(), QStringLiteral("Check Now"));
    QVERIFY(section.checkButton()->isEnabled());
    // Nothing to show before the first check.
    QVERIFY(section.outcomeView()->isHidden());
}

void TestUpdatesSection::checkNowShowsOutcome_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("opens");  // what Download opens; empty: no Download button

    QTest::newRow("newer version")
        << appcastOffering("1.10", "https://downloads.example.org/tarnik-1.10.tar.gz") << true
        << "Tarnik 1.10 is available." << "https://downloads.example.org/tarnik-1.10.tar.gz";
    QTest::newRow("newer version without a web address")
        << appcastOffering("1.10", "file:///usr/bin/tarnik") << true
        << "Tarnik 1.10 is available, but the update feed gives no web address to download it from." << "";
    QTest::newRow("up to date") << appcastOffering("1.9.0", "https://example.org/x") << true
                                << "Tarnik is up to date." << "";
    QTest::newRow("malformed feed") << QByteArray("<rss><channel>") << true
                                    << "The update feed is not a valid appcast." << "";
    QTest::newRow("unreachable feed") << QByteArray() << false
                                      << "The update feed could not be read: Connection refused. Try again later."
                                      << "";
}

void TestUpdatesSection::checkNowShowsOutcome()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, reachable);
    QFETCH(QString, message);
    QFETCH(QString, opens);

    FeedServer server;
    server.answer(body);
    QUrl feed = server.url();
    if (!reachable)
        feed.setPort(FeedServer::closedPort());
    const auto controller = controllerFor(feed);
    QVERIFY(controller->start());

    UpdatesSection section(controller.get());
    section.show();
    QSignalSpy finished(controller.get(), &UpdateController::checkFinished);
    QTest::mouseClick(section.checkButton(), Qt::LeftButton);
    QVERIFY(!section.checkButton()->isEnabled());
    QCOMPARE(section.outcomeView()->messageLabel()->text(), QStringLiteral("Checking for updates…"));
    QVERIFY(finished.wait(kWaitMs));

    QVERIFY(section.checkButton()->isEnabled());
    QVERIFY(!section.outcomeView()->isHidden());
    QCOMPARE(section.outcomeView()->messageLabel()->text(), message);
    QPushButton *download = section.outcomeView()->downloadButton();
    QCOMPARE(download->isHidden(), opens.isEmpty());
    if (!opens.isEmpty()) {
        QCOMPARE(download->text(), QStringLiteral("Download"));
        QTest::mouseClick(download, Qt::LeftButton);
        QCOMPARE(m_browser.opened, QList<QUrl>{QUrl(opens)});
    }
}

void TestUpdatesSection::checkWindowChecksWhenPresented()
{
    FeedServer server;
    server.answer(appcastOffering("2.0", "https://downloads.example.org/tarnik-2.0.tar.gz"));
    const auto controller = controllerFor(server.url());
    QVERIFY(controller->start());

    UpdateCheckDialog dialog(controller.get());
    QSignalSpy finished(controller.get(), &UpdateController::checkFinished);
    dialog.present();
    QVERIFY(dialog.isVisible());
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(dialog.outcomeView()->messageLabel()->text(), QStringLiteral("Tarnik 2.0 is available."));
    QVERIFY(!dialog.outcomeView()->downloadButton()->isHidden());
    QCOMPARE(server.requests(), 1);
}

int main(int argc, char **argv)
{
    // Without a display the widgets still work on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestUpdatesSection test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updatessection.moc"
