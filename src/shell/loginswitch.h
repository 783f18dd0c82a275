#pragma once
/// "Start Tarnik when you log in": the switch the setup window and the tray menu
/// share. Its state is the login entry itself (see AutostartEntry), read afresh, so
/// an entry the user's desktop switched off shows as off. A failure to change it is
/// kept as a sentence for the window to show.

#include <QObject>
#include <QString>

class LoginSwitch final : public QObject {
    Q_OBJECT
public:
    /// `path` is the entry's file, `executable` this tarnik's absolute path.
    LoginSwitch(QString path, QString executable, QString appId, QObject *parent = nullptr);

    bool isOn() const;
    /// Turns the entry on or off; announces changed() whatever the outcome.
    void set(bool on);
    /// Points an entry that is on at this tarnik when it names another one.
    void refresh();
    /// The sentence of the last failure, or empty.
    QString problem() const { return m_problem; }
    QString path() const { return m_path; }

signals:
    void changed();

private:
    QString m_path;
    QString m_executable;
    QString m_appId;
    QString m_problem;
};
