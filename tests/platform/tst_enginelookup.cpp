// Finding the two outside engines (the variable, the bundled copy, PATH), the
// status sentence for a missing one, and the engine lines of the hardware report
// with every kind of --version answer.

#include "platform/enginelookup.h"
#include "store/engines.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A shell script at `path` (directories made), executable unless told otherwise.
void script(const QString &path, const QByteArray &body, bool executable = true)
{
    // Parent directories are made first, since places such as share/tarnik/bin do not exist in a
    // new temporary directory.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed QVERIFY here records the failure and returns from script only; the calling test
    // goes on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    // Only owner bits are set; without ExeOwner the file exists but lookup has to pass it by.
    QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                           : QFile::ReadOwner | QFile::WriteOwner);
}

// The exact sentence expected from missingText when VoxType is missing; when both engines are
// missing it comes first, joined to kServerMissing by one space.
const QString kVoxtypeMissing = QStringLiteral(
    "VoxType (the speech engine) is not installed. Install voxtype, or set TARNIK_VOXTYPE to its path, then click "
    "Start.");
const QString kServerMissing = QStringLiteral(
    "llama-server (the completion server) is not installed. Install llama.cpp's llama-server or build it with "
    "scripts/build-llama-server, or set TARNIK_LLAMA_SERVER to its path, then click Start.");

} // namespace

class TestEngineLookup final : public QObject {
    Q_OBJECT

private slots:
    // Which copy is found. The places a case fills: "variable", "bundled", "path"
    // (a directory on PATH), "later" (a second PATH directory); "" for none.
    void lookupOrder_data()
    {
        QTest::addColumn<QStringList>("present");     // where an executable copy lies
        QTest::addColumn<QString>("variable");        // what TARNIK_VOXTYPE says: a place, "unset", "empty", "missing"
        QTest::addColumn<QString>("pathEntries");     // PATH, with {path}, {later} and {dir} filled in
        QTest::addColumn<QString>("expected");        // the place found, or "none"
        QTest::addColumn<int>("source");

        using S = FoundEngine::Source;
        // Source is compared as int because the data table stores FoundEngine::Source that way.
        QTest::newRow("the variable wins over everything")
            << QStringList{"variable", "bundled", "path"} << "variable" << "{path}" << "variable" << int(S::Variable);
        QTest::newRow("bundled copy before PATH")
            << QStringList{"bundled", "path"} << "unset" << "{path}" << "bundled" << int(S::Bundled);
        QTest::newRow("an empty variable counts as unset")
            << QStringList{"bundled"} << "empty" << "{path}" << "bundled" << int(S::Bundled);
        QTest::newRow("PATH when nothing is bundled")
            << QStringList{"path", "later"} << "unset" << "{path}:{later}" << "path" << int(S::Path);
        QTest::newRow("PATH skips a directory without it")
            << QStringList{"later"} << "unset" << "{path}:{later}" << "later" << int(S::Path);
        QTest::newRow("PATH skips a copy that is not executable")
            << QStringList{"later", "path-not-executable"} << "unset" << "{path}:{later}" << "later" << int(S::Path);
        // The PATH holds a relative entry and, between the two colons, an empty one; copies lie in
        // the working directory and in relative/dir, so "none" shows that neither entry is
        // searched.
        QTest::newRow("a relative PATH entry is never searched")
            << QStringList{} << "unset" << "relative/dir::{later}" << "none" << int(S::NotFound);
        QTest::newRow("nowhere")
            << QStringList{} << "unset" << "{path}:{later}" << "none" << int(S::NotFound);
        // A set variable that names no file gives NotFound although bundled and PATH copies exist:
        // the lookup does not fall back.
        QTest::newRow("a variable naming no file is not passed over")
            << QStringList{"bundled", "path"} << "missing" << "{path}" << "none" << int(S::NotFound);
        QTest::newRow("a variable naming a file that is not executable")
            << QStringList{"bundled", "variable-not-executable"} << "variable" << "{path}" << "none"
            << int(S::NotFound);
    }
    void lookupOrder()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, variable);
        QFETCH(QString, pathEntries);
        QFETCH(QString, expected);
        QFETCH(int, source);

        QTemporaryDir dir;
        const QMap<QString, QString> places{{"variable", dir.filePath("chosen/my-voxtype")},
                                            {"bundled", dir.filePath("share/tarnik/bin/voxtype")},
                                            {"path", dir.filePath("path/voxtype")},
                                            {"later", dir.filePath("later/voxtype")}};
        // A "-not-executable" suffix is stripped to find the place, so "path-not-executable"
        // writes path/voxtype without its execute bit.
        for (QString place : present) {
            const bool notExecutable = place.endsWith(QLatin1String("-not-executable"));
            place.remove(QStringLiteral("-not-executable"));
            script(places.value(place), "exit 0", !notExecutable);
        }
        // The working directory and a directory below it hold copies too: an empty or
        // relative PATH entry would find them.
        script(dir.filePath("voxtype"), "exit 0");
        script(dir.filePath("relative/dir/voxtype"), "exit 0");
        // The working directory is moved into the temporary directory so the relative copies would
        // be reachable; the guard puts it back on every return, failed checks included.
        const QString previous = QDir::currentPath();
        const auto back = qScopeGuard([&previous] { QDir::setCurrent(previous); });
        QDir::setCurrent(dir.path());

        // The environment starts empty, not from the system, so the "unset" row truly has no
        // TARNIK_VOXTYPE and PATH holds only the row's entries.
        QProcessEnvironment environment;
        QString pathValue = pathEntries;
        // For example "{path}:{later}" becomes "<dir>/path:<dir>/later".
        pathValue.replace(QStringLiteral("{path}"), dir.filePath("path"))
            .replace(QStringLiteral("{later}"), dir.filePath("later"));
        environment.insert(QStringLiteral("PATH"), pathValue);
        if (variable == QLatin1String("variable"))
            environment.insert(QStringLiteral("TARNIK_VOXTYPE"), places.value("variable"));
        else if (variable == QLatin1String("empty"))
            environment.insert(QStringLiteral("TARNIK_VOXTYPE"), QString());
        else if (variable == QLatin1String("missing"))
            environment.insert(QStringLiteral("TARNIK_VOXTYPE"), dir.filePath("nowhere/voxtype"));

        // The arguments are the program name, the variable to check, the bundled location and the
        // environment to read.
        const FoundEngine found = EngineLookup::find(QStringLiteral("voxtype"), QStringLiteral("TARNIK_VOXTYPE"),
                                                     places.value("bundled"), environment);
        QCOMPARE(found.path, expected == QLatin1String("none") ? QString() : places.value(expected));
        QCOMPARE(int(found.source), source);
        QCOMPARE(found.variable, QStringLiteral("TARNIK_VOXTYPE"));
        // badVariable() must be true exactly for the rows whose variable names a missing file or a
        // file that cannot be run.
        QCOMPARE(found.badVariable(), variable == QLatin1String("missing") ||
                                          present.contains(QStringLiteral("variable-not-executable")));
    }

    // A relative variable is taken from the working directory, as TARNIK_SUPPORT is.
    void relativeVariable()
    {
        QTemporaryDir dir;
        script(dir.filePath("engines/llama-server"), "exit 0");
        const QString previous = QDir::currentPath();
        const auto back = qScopeGuard([&previous] { QDir::setCurrent(previous); });
        QDir::setCurrent(dir.path());
        QProcessEnvironment environment;
        // The value is relative and holds "..": it must come back as an absolute path against the
        // working directory with "engines/../" removed.
        environment.insert(QStringLiteral("TARNIK_LLAMA_SERVER"), QStringLiteral("engines/../engines/llama-server"));
        // The environment has no PATH and nothing is bundled for VoxType, so only the server is
        // found.
        const Engines engines = Engines::find(environment, dir.filePath("share/tarnik"));
        QCOMPARE(engines.llamaServer.path, dir.filePath("engines/llama-server"));
        QCOMPARE(engines.llamaServer.source, FoundEngine::Source::Variable);
        QVERIFY(!engines.voxtype.found());
    }

    void missingText_data()
    {
        QTest::addColumn<bool>("voxtype");
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("badVoxtype");  // a value TARNIK_VOXTYPE holds that names no file
        QTest::addColumn<QString>("text");
        QTest::newRow("both found") << true << true << QString() << QString();
        QTest::newRow("speech engine missing") << false << true << QString() << kVoxtypeMissing;
        QTest::newRow("completion server missing") << true << false << QString() << kServerMissing;
        QTest::newRow("both missing") << false << false << QString() << kVoxtypeMissing + ' ' + kServerMissing;
        // A variable naming nothing gives its own sentence, quoting the value, in place of the
        // not-installed one.
        QTest::newRow("the variable names nothing")
            << false << true << "/opt/vt/voxtype"
            << "TARNIK_VOXTYPE names /opt/vt/voxtype, which is not an executable file. Correct or unset it and "
               "restart Tarnik.";
    }
    void missingText()
    {
        QFETCH(bool, voxtype);
        QFETCH(bool, server);
        QFETCH(QString, badVoxtype);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString share = dir.filePath("share/tarnik");
        // The bundled copies lie at bin/voxtype and llama/llama-server under the share directory.
        if (voxtype)
            script(share + "/bin/voxtype", "exit 0");
        if (server)
            script(share + "/llama/llama-server", "exit 0");
        QProcessEnvironment environment;
        // PATH names a directory that is never created, so only the bundled copies can be found.
        environment.insert(QStringLiteral("PATH"), dir.filePath("empty"));
        if (!badVoxtype.isEmpty())
            environment.insert(QStringLiteral("TARNIK_VOXTYPE"), badVoxtype);
        // Checking has_value() on its own shows that "both found" gives no value at all rather
        // than an empty string.
        const std::optional<QString> missing = Engines::find(environment, share).missingText();
        QCOMPARE(missing.value_or(QString()), text);
        QCOMPARE(missing.has_value(), !text.isEmpty());
    }

    // The report names each engine's path and the first line of its answer; nothing
    // an engine does to the question makes the report fail or wait long.
    void report_data()
    {
        QTest::addColumn<QByteArray>("body");  // the speech engine's script; "" for no engine
        QTest::addColumn<QString>("line");     // the VoxType line, {path} for the script's path
        // Only the first line of the answer is kept; "more" is dropped.
        QTest::newRow("answers on standard output")
            << QByteArray("[ \"$1\" = --version ] && echo 'voxtype 1.4.2' && echo 'more'") << "VoxType: {path} (voxtype 1.4.2)";
        // Standard output is empty, so standard error is used; the blank line is skipped and the
        // spaces around the answer are trimmed.
        QTest::newRow("answers on standard error after a blank line")
            << QByteArray("echo >&2; echo '  version: 0.9.0-dev (build 1, commit eaced9a)  ' >&2")
            << "VoxType: {path} (version: 0.9.0-dev (build 1, commit eaced9a))";
        QTest::newRow("fails") << QByteArray("echo 'unknown option' >&2; exit 3")
                               << "VoxType: {path} (--version failed with exit status 3)";
        // $$ is the shell's own process, so the engine ends by a signal rather than by exiting.
        QTest::newRow("crashes") << QByteArray("kill -SEGV $$") << "VoxType: {path} (--version crashed)";
        QTest::newRow("says nothing") << QByteArray("exit 0") << "VoxType: {path} (--version printed nothing)";
        // exec replaces the shell with sleep, so the engine process itself hangs and the report
        // must give up after 2 seconds.
        QTest::newRow("hangs") << QByteArray("exec sleep 30")
                               << "VoxType: {path} (no answer to --version within 2 seconds)";
        // An empty body writes no script, so no VoxType exists anywhere.
        QTest::newRow("not installed") << QByteArray() << "VoxType: not found";
    }
    void report()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, line);
        QTemporaryDir dir;
        const QString share = dir.filePath("share/tarnik");
        const QString path = share + "/bin/voxtype";
        if (!body.isEmpty())
            script(path, body);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), dir.filePath("empty"));
        // The server variable names a file that is never made, which fixes the second report line.
        environment.insert(QStringLiteral("TARNIK_LLAMA_SERVER"), dir.filePath("gone/llama-server"));
        const Engines engines = Engines::find(environment, share);

        // waitFor runs the report coroutine to its end; the report is one line per engine joined
        // by '\n'.
        const QStringList lines = QCoro::waitFor(engines.report()).split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QString(line).replace(QStringLiteral("{path}"), path));
        QCOMPARE(lines.at(1), QStringLiteral("llama-server: not found (TARNIK_LLAMA_SERVER names %1, which is not "
                                             "an executable file)")
                                  .arg(dir.filePath("gone/llama-server")));
    }
};

QTEST_GUILESS_MAIN(TestEngineLookup)
#include "tst_enginelookup.moc"
