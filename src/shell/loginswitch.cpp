#include "shell/loginswitch.h"

#include "platform/autostartentry.h"

LoginSwitch::LoginSwitch(QString path, QString executable, QString appId, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_executable(std::move(executable)), m_appId(std::move(appId))
{
}

bool LoginSwitch::isOn() const
{
    return AutostartEntry::isOn(m_path);
}

void LoginSwitch::set(bool on)
{
    m_problem = on ? AutostartEntry::turnOn(m_path, m_executable, m_appId) : AutostartEntry::turnOff(m_path);
    emit changed();
}

void LoginSwitch::refresh()
{
    m_problem = AutostartEntry::refresh(m_path, m_executable);
    emit changed();
}
