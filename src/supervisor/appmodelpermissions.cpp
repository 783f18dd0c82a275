// Waiting for the two grants dictation needs: the user gives them outside the
// application, so a one-second poll notices them and tells the user to start.

#include "supervisor/appmodel.h"

#include "supervisor/droptimer.h"
#include "supervisor/permissionqueries.h"

#include <QPointer>
#include <QTimer>

void AppModel::permissions()
{
    QPointer<AppModel> self(this);
    m_permissionQueries.requestMicrophone([self](bool) {
        if (!self)
            return;
        emit self->permissionsChanged();
        // Only after the microphone question is settled, so the two never overlap.
        self->m_permissionQueries.promptAccessibility();
    });
    // At once, without waiting for the answer.
    if (self)
        watchPermissions();
}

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
    m_phase = StatusFacts::Phase::PermissionsGranted;
    refreshStatus();
    if (onSetupNeeded)
        onSetupNeeded();
}
