// Waiting for the two grants dictation needs: the user gives them outside the
// application, so a one-second poll notices them and tells the user to start.

#include "supervisor/appmodel.h"

#include "supervisor/droptimer.h"
#include "supervisor/permissionqueries.h"

#include <QTimer>

void AppModel::watchPermissions()
{
    if (m_permissionTimer)
        return;
    if (m_permissionQueries.microphoneGranted() && m_permissionQueries.accessibilityGranted())
        return;
    m_permissionTimer = new QTimer(this);
    m_permissionTimer->setInterval(permissionInterval);
    connect(m_permissionTimer, &QTimer::timeout, this, &AppModel::permissionTick);
    m_permissionTimer->start();
}

void AppModel::permissionTick()
{
    // The setup window's two rows follow the system about once a second.
    emit permissionsChanged();
    if (!m_permissionQueries.microphoneGranted() || !m_permissionQueries.accessibilityGranted())
        return;
    dropTimer(m_permissionTimer);
    // Grants arriving while dictation runs or starts only end the poll.
    if (m_ready || m_busy)
        return;
    setStatus(QStringLiteral("Permissions granted. Click Start."));
    setFailed(false);
    if (onSetupNeeded)
        onSetupNeeded();
}
