#pragma once
// A private Xvfb for tests that need monitors of their own or must not share the
// pointer and the focus with other tests. Several monitors lie side by side, top
// aligned, on one X screen, described to clients as RandR monitors (what Qt reads;
// Xvfb's Xinerama would stack its screens at the same origin). The first monitor is
// the primary one. Started before the QApplication, stopped by its process id. Test
// helper only.

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

class OwnXServer final {
public:
    /// Starts Xvfb with monitors of these sizes from left to right. Check `display()`.
    explicit OwnXServer(const QList<QSize> &monitors)
    {
        if (!m_dir.isValid() || monitors.isEmpty())
            return;
        int width = 0;
        int height = 0;
        for (const QSize &monitor : monitors) {
            width += monitor.width();
            height = std::max(height, monitor.height());
        }
        const QString displayFile = m_dir.filePath(QStringLiteral("display"));
        // -noreset: the monitors must outlive the short xrandr connections.
        const QString command = QStringLiteral("exec Xvfb -displayfd 3 -nolisten tcp -noreset +extension XTEST "
                                               "-screen 0 %1x%2x24 3>'%3'")
                                    .arg(width).arg(height).arg(displayFile);
        // Xvfb reports every display number it finds taken on its way: keep that out of
        // the test's output.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("xvfb.log")));
        m_process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        if (!m_process.waitForStarted(10000))
            return;
        QString display;
        const QDeadlineTimer deadline(15000);
        while (display.isEmpty() && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QFile file(displayFile);
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray number = file.readLine().trimmed();
                if (!number.isEmpty())
                    display = QStringLiteral(":") + QString::fromLatin1(number);
            }
            if (display.isEmpty())
                QThread::msleep(50);
        }
        if (display.isEmpty())
            return;

        // The first monitor takes over Xvfb's one output, so no monitor spans them all.
        int x = 0;
        for (qsizetype i = 0; i < monitors.size(); ++i) {
            const QSize size = monitors.at(i);
            const QString geometry = QStringLiteral("%1/%2x%3/%4+%5+0")
                                         .arg(size.width()).arg(size.width() / 4)
                                         .arg(size.height()).arg(size.height() / 4).arg(x);
            const QString name = i == 0 ? QStringLiteral("*monitor0") : QStringLiteral("monitor%1").arg(i);
            if (!xrandr(display, {QStringLiteral("--setmonitor"), name, geometry,
                                  i == 0 ? QStringLiteral("screen") : QStringLiteral("none")}))
                return;
            x += size.width();
        }
        m_display = display;
    }

    ~OwnXServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate(); // signal 15 to our own Xvfb (sh exec'd it, same pid)
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    /// ":N", or empty when Xvfb or its monitors did not come up.
    QString display() const { return m_display; }

private:
    static bool xrandr(const QString &display, const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("xrandr"), arguments);
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(2000);
            return false;
        }
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_display;
};
