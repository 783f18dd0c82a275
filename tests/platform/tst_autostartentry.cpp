// The login entry behind "Start Tarnik when you log in": turning it on and off, what
// counts as on, a moved tarnik rewritten, an entry the user switched off left alone,
// a folder that cannot be made giving a sentence, and odd install paths launched
// by GLib's own launcher.

#include "platform/autostartentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kId = QStringLiteral("org.tarnik.Tarnik");

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray entry(const QByteArray &exec, const QByteArray &extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=Tarnik\nExec=" + exec + "\n" + extra;
}

} // namespace

class TestAutostartEntry : public QObject
{
    Q_OBJECT

private slots:
    void path_data()
    {
        QTest::addColumn<QString>("configHome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("XDG_CONFIG_HOME") << "/home/ann/cfg" << "/home/ann/cfg/autostart/org.tarnik.Tarnik.desktop";
        QTest::newRow("unset") << QString() << "/home/ann/.config/autostart/org.tarnik.Tarnik.desktop";
        QTest::newRow("relative, so ignored") << "cfg" << "/home/ann/.config/autostart/org.tarnik.Tarnik.desktop";
    }

    void path()
    {
        QFETCH(QString, configHome);
        QFETCH(QString, expected);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/ann"));
        if (!configHome.isNull())
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        QCOMPARE(AutostartEntry::path(environment, kId), expected);
    }

    void execValue_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/opt/tarnik/bin/tarnik" << "/opt/tarnik/bin/tarnik --autostart";
        QTest::newRow("space") << "/home/ann/My Apps/tarnik" << "\"/home/ann/My Apps/tarnik\" --autostart";
        QTest::newRow("dollar and quote") << "/tmp/$x\"y/tarnik" << "\"/tmp/\\\\$x\\\\\"y/tarnik\" --autostart";
        QTest::newRow("backslash") << "/tmp/a\\b/tarnik" << "\"/tmp/a\\\\\\\\b/tarnik\" --autostart";
        QTest::newRow("percent") << "/tmp/100%/tarnik" << "env /tmp/100%%/tarnik --autostart";
        QTest::newRow("percent and space") << "/tmp/100% sure/tarnik" << "env \"/tmp/100%% sure/tarnik\" --autostart";
        QTest::newRow("tab") << "/tmp/a\tb/tarnik" << "\"/tmp/a\\tb/tarnik\" --autostart";
        QTest::newRow("line break: none") << "/tmp/a\nb/tarnik" << QString();
        QTest::newRow("carriage return: none") << "/tmp/a\rb/tarnik" << QString();
        QTest::newRow("escape character: none") << "/tmp/a\x1b[2Jb/tarnik" << QString();
    }

    void execValue()
    {
        QFETCH(QString, executable);
        QFETCH(QString, expected);
        QCOMPARE(AutostartEntry::execValue(executable), expected);
    }

    // What the file says is what GLib's launcher runs: "gio launch" reads the entry
    // with GLib's own parser and starts it. The program here is a script in a folder
    // of the odd name that records its arguments.
    void glibLaunchesTheEntry_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "bin";
        QTest::newRow("space") << "My Apps";
        QTest::newRow("percent") << "100%";
        QTest::newRow("percent and space") << "100% sure";
        QTest::newRow("field code look-alike") << "%u";
        QTest::newRow("tab") << "a\tb";
        QTest::newRow("dollar, quote and backtick") << "$HOME\"`x`";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("single quote and semicolon") << "it's;here";
    }

    void glibLaunchesTheEntry()
    {
        QFETCH(QString, folder);
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (gio.isEmpty())
            QSKIP("gio (libglib2.0-bin, installed by scripts/setup) is missing");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString marker = dir.filePath(QStringLiteral("launched"));
        const QString program = dir.filePath(folder + QStringLiteral("/tarnik"));
        QVERIFY(write(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + marker.toUtf8() + "'\n"));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString desktop = dir.filePath(kId + QStringLiteral(".desktop"));
        QVERIFY(write(desktop, AutostartEntry::contents(program, kId)));

        QProcess launch;
        launch.start(gio, {QStringLiteral("launch"), desktop});
        QVERIFY(launch.waitForFinished(10000));
        QVERIFY2(launch.exitStatus() == QProcess::NormalExit && launch.exitCode() == 0,
                 launch.readAllStandardError().constData());
        QTRY_VERIFY_WITH_TIMEOUT(read(marker).endsWith('\n'), 10000);
        QCOMPARE(QString::fromUtf8(read(marker)), program + QStringLiteral("\n--autostart\n"));

        // And the desktop's own validator finds nothing wrong with the file.
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validator.isEmpty()) {
            QProcess validate;
            validate.start(validator, {desktop});
            QVERIFY(validate.waitForFinished(10000));
            QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        }
    }

    void isOn_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("on");
        QTest::newRow("written by Tarnik") << AutostartEntry::contents("/opt/t/bin/tarnik", kId) << true;
        QTest::newRow("hidden by the user") << entry("/opt/t/bin/tarnik --autostart", "Hidden=true\n") << false;
        QTest::newRow("disabled in GNOME's settings")
            << entry("/opt/t/bin/tarnik --autostart", "X-GNOME-Autostart-enabled=false\n") << false;
        QTest::newRow("Hidden in another group only")
            << entry("/opt/t/bin/tarnik --autostart", "[Desktop Action x]\nHidden=true\n") << true;
    }

    void isOn()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, on);
        QTemporaryDir home;
        const QString path = home.filePath(QStringLiteral("autostart/") + kId + QStringLiteral(".desktop"));
        QVERIFY(!AutostartEntry::isOn(path));
        QVERIFY(write(path, file));
        QCOMPARE(AutostartEntry::isOn(path), on);
    }

    void switching_data()
    {
        QTest::addColumn<QByteArray>("before");  // empty: no file
        QTest::addColumn<bool>("turnOn");
        QTest::addColumn<bool>("onAfter");

        QTest::newRow("on from nothing") << QByteArray() << true << true;
        QTest::newRow("on over an entry the user hid") << entry("/old/tarnik --autostart", "Hidden=true\n") << true
                                                       << true;
        QTest::newRow("off") << AutostartEntry::contents("/opt/t/bin/tarnik", kId) << false << false;
        QTest::newRow("off with nothing there") << QByteArray() << false << false;
    }

    void switching()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, turnOn);
        QFETCH(bool, onAfter);
        QTemporaryDir home;
        const QString path = home.filePath(QStringLiteral("config/autostart/") + kId + QStringLiteral(".desktop"));
        const QString tarnik = QStringLiteral("/opt/tarnik/bin/tarnik");
        if (!before.isEmpty())
            QVERIFY(write(path, before));

        const QString problem = turnOn ? AutostartEntry::turnOn(path, tarnik, kId) : AutostartEntry::turnOff(path);
        QCOMPARE(problem, QString());
        QCOMPARE(AutostartEntry::isOn(path), onAfter);
        QCOMPARE(QFileInfo::exists(path), onAfter);
        if (onAfter) {
            const QByteArray written = read(path);
            QVERIFY(written.contains("\nExec=/opt/tarnik/bin/tarnik --autostart\n"));
            QVERIFY(written.contains("\nIcon=org.tarnik.Tarnik\n"));
            QVERIFY(!written.contains("Hidden"));
            QCOMPARE(QFileInfo(path).permissions(),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        }
    }

    void refresh_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");  // empty: unchanged

        const QByteArray delay = "X-GNOME-Autostart-Delay=5\n";
        QTest::newRow("a moved tarnik is rewritten, the user's lines kept")
            << entry("/old/build/app/bin/tarnik --autostart", delay)
            << entry("/opt/tarnik/bin/tarnik --autostart", delay);
        QTest::newRow("the current path is left alone") << entry("/opt/tarnik/bin/tarnik --autostart") << QByteArray();
        QTest::newRow("an entry the user hid stays hidden")
            << entry("/old/tarnik --autostart", "Hidden=true\n") << QByteArray();
        QTest::newRow("an entry the desktop disabled stays disabled")
            << entry("/old/tarnik --autostart", "X-GNOME-Autostart-enabled=false\n") << QByteArray();
    }

    void refresh()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QTemporaryDir home;
        const QString path = home.filePath(QStringLiteral("autostart/") + kId + QStringLiteral(".desktop"));
        QVERIFY(write(path, before));
        QCOMPARE(AutostartEntry::refresh(path, QStringLiteral("/opt/tarnik/bin/tarnik")), QString());
        QCOMPARE(read(path), after.isEmpty() ? before : after);
    }

    void refreshWithoutEntry()
    {
        QTemporaryDir home;
        const QString path = home.filePath(QStringLiteral("autostart/") + kId + QStringLiteral(".desktop"));
        QCOMPARE(AutostartEntry::refresh(path, QStringLiteral("/opt/tarnik/bin/tarnik")), QString());
        QVERIFY(!QFileInfo::exists(path));
    }

    // A regular file where the configuration folder should be: no user, root
    // included, can create the autostart folder under it.
    void unwritableFolder()
    {
        QTemporaryDir home;
        QVERIFY(write(home.filePath(QStringLiteral("config")), "not a folder"));
        const QString path = home.filePath(QStringLiteral("config/autostart/") + kId + QStringLiteral(".desktop"));

        const QString problem = AutostartEntry::turnOn(path, QStringLiteral("/opt/tarnik/bin/tarnik"), kId);
        QVERIFY2(problem.startsWith(QLatin1String("Tarnik could not turn on starting at login: ")), qPrintable(problem));
        QVERIFY(problem.contains(home.filePath(QStringLiteral("config/autostart"))));
        QVERIFY(problem.endsWith(QLatin1String("then turn the switch on again.")));
        QVERIFY(!AutostartEntry::isOn(path));
        QCOMPARE(AutostartEntry::turnOff(path), QString());
    }

    void unremovableEntry()
    {
        // A folder in the entry's place cannot be removed as a file.
        QTemporaryDir home;
        const QString path = home.filePath(QStringLiteral("autostart/") + kId + QStringLiteral(".desktop"));
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        const QString problem = AutostartEntry::turnOff(path);
        QVERIFY2(problem.startsWith(QLatin1String("Tarnik could not turn off starting at login: ")),
                 qPrintable(problem));
        QVERIFY(problem.contains(path));
    }
};

QTEST_GUILESS_MAIN(TestAutostartEntry)
#include "tst_autostartentry.moc"
