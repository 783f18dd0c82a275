// Process inspection through /proc: names, executables and listening sockets of
// real processes, and nothing for ids that name no process.

#include "platform/processinspector.h"
#include "serverdouble.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <unistd.h>

class TestProcessInspector final : public QObject {
    Q_OBJECT
private slots:
    void describesItself();
    void describesAChild();
    void goneOrInvalidIdsHaveNothing_data();
    void goneOrInvalidIdsHaveNothing();
    void listens_data();
    void listens();
    void aConnectionIsNotAListener();
    void cleanupTestCase();

private:
    const ProcessInspector &m_inspector = ProcessInspector::system();
};

void TestProcessInspector::describesItself()
{
    const pid_t self = ::getpid();
    QVERIFY(m_inspector.exists(self));
    QCOMPARE(m_inspector.processName(self), QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15));
    QCOMPARE(m_inspector.executablePath(self), QCoreApplication::applicationFilePath());
}

void TestProcessInspector::describesAChild()
{
    ServerDouble server;
    QProcess &process = server.start();
    QVERIFY(server.waitForPort());
    const auto pid = static_cast<pid_t>(process.processId());
    QCOMPARE(m_inspector.processName(pid), QStringLiteral("llama-server"));
    QCOMPARE(m_inspector.executablePath(pid), QFileInfo(ServerDouble::binary()).canonicalFilePath());
    QVERIFY(m_inspector.listens(pid, server.port()));
    QVERIFY(!m_inspector.listens(pid, ServerDouble::freePort()));
    QVERIFY(!m_inspector.listens(::getpid(), server.port()));
}

void TestProcessInspector::goneOrInvalidIdsHaveNothing_data()
{
    QTest::addColumn<int>("pid");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -1;

    // A child that has ended and been collected.
    QProcess finished;
    finished.start(QStringLiteral("/bin/true"));
    QVERIFY(finished.waitForFinished(5000));
    QTest::newRow("ended") << static_cast<int>(finished.processId());
}

void TestProcessInspector::goneOrInvalidIdsHaveNothing()
{
    QFETCH(int, pid);
    if (pid > 0 && m_inspector.exists(pid))
        QSKIP("The id was taken by another process meanwhile.");
    QVERIFY(!m_inspector.exists(pid));
    QCOMPARE(m_inspector.processName(pid), std::nullopt);
    QCOMPARE(m_inspector.executablePath(pid), std::nullopt);
    QVERIFY(!m_inspector.listens(pid, 80));
}

void TestProcessInspector::listens_data()
{
    QTest::addColumn<QHostAddress>("address");
    QTest::newRow("IPv4 loopback") << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("IPv6 loopback") << QHostAddress(QHostAddress::LocalHostIPv6);
    QTest::newRow("any address") << QHostAddress(QHostAddress::Any);
}

void TestProcessInspector::listens()
{
    QFETCH(QHostAddress, address);
    QTcpServer listener;
    if (!listener.listen(address, 0))
        QSKIP("This machine cannot listen on that address.");
    QVERIFY(m_inspector.listens(::getpid(), listener.serverPort()));
    QVERIFY(!m_inspector.listens(::getpid(), static_cast<quint16>(listener.serverPort() + 1)));
    listener.close();
    QVERIFY(!m_inspector.listens(::getpid(), listener.serverPort()));
}

void TestProcessInspector::aConnectionIsNotAListener()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    QVERIFY(client.waitForConnected(3000));
    QVERIFY(listener.waitForNewConnection(3000));
    std::unique_ptr<QTcpSocket> accepted(listener.nextPendingConnection());
    listener.close();
    // Both ends of the connection are this process's sockets, in state "established".
    QVERIFY(!m_inspector.listens(::getpid(), client.localPort()));
    QVERIFY(!m_inspector.listens(::getpid(), client.peerPort()));
}

void TestProcessInspector::cleanupTestCase()
{
    QCOMPARE(ServerDouble::survivors(), QList<pid_t>());
}

QTEST_GUILESS_MAIN(TestProcessInspector)
#include "tst_processinspector.moc"
