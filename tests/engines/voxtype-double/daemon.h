#pragma once
/// The engine's daemon as the double plays it: "loads" for a while, says "idle"
/// in its state file, and takes toggles over a Unix socket next to that file. A
/// recording ends in "transcribing": the next transcript of the test's queue goes
/// through the post-process command and is "typed" into the test's file, and on
/// request with XTEST key events into the focused X window.

#include "engineconfig.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

class Daemon final : public QObject {
    Q_OBJECT
public:
    explicit Daemon(EngineConfig config, QObject *parent = nullptr);
    /// Starts listening and loading; false (with a message on stderr) when it cannot.
    bool start();

    /// The socket the toggle command talks to, beside the state file.
    static QString socketPath(const QString &runtimeDirectory);

private:
    void loaded();
    void onConnection();
    QString toggle();
    void transcribe();
    void setState(const QString &state);
    static QString nextTranscript();
    static void type(const QString &text);

    EngineConfig m_config;
    QLocalServer *m_server = nullptr;
    QString m_state;  // "loading", then "idle", "recording", "transcribing"
};
