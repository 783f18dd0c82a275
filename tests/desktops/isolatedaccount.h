#pragma once
/// How a desktop test runs: started as root (as CTest in CI is), it stages the built
/// files, forks, and the child enters a network namespace of its own (loopback up, so
/// the completion server's fixed port of the machine is never touched) and a mount
/// namespace (with an empty tmpfs over /run/systemd where the desktop must not find
/// the machine's login manager), then continues as the unprivileged account
/// tarnik-wl and runs the tests. The parent keeps the child's pictures in the test
/// output folder and removes the stage.

#include <QString>
#include <QStringList>

namespace IsolatedAccount {

struct Run {
    const char *testName;
    /// Built files the tests read besides the desktop scene's.
    QStringList extraPaths;
    /// Where pictures go (kept after the run).
    QString outputDirectory;
    /// Hide the machine's /run/systemd behind an empty tmpfs.
    bool hideSystemd = false;
    int (*runTests)(int argc, char *argv[]) = nullptr;
};

/// The test program's main.
int main(int argc, char *argv[], const Run &run);

/// Why the tests cannot run isolated here at all (not started as root), for QSKIP;
/// or empty.
QString skipReason();
/// What went wrong making the namespaces or becoming the account, for QFAIL; or empty.
QString failure();

} // namespace IsolatedAccount
