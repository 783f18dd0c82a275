#include "shell/delegateparts.h"

#include "platform/autostartentry.h"
#include "platform/appid.h"

#include "overlay/levelmeter.h"
#include "overlay/overlay.h"
#include "platform/gui/desktoppermissionqueries.h"
#include "platform/gui/hotkeyregistrarfactory.h"
#include "platform/typingfacts.h"
#include "store/processvalues.h"

#include <QSystemTrayIcon>

DelegateParts DelegateParts::real(const ProcessValues &values)
{
    DelegateParts parts;
    parts.overlay = std::make_unique<Overlay>();
    parts.meter = std::make_unique<LevelMeter>();
    auto permissions = std::make_unique<DesktopPermissionQueries>(values.resources);
    DesktopPermissionQueries *desktop = permissions.get();
    parts.openPrivacySettings = [desktop] { desktop->openHelpPage(); };
    parts.permissions = std::move(permissions);
    parts.hotkey = createHotkeyRegistrar();
    parts.updates = std::make_unique<UpdateController>(values.resources);
    parts.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    parts.autostartPath = AutostartEntry::path(QProcessEnvironment::systemEnvironment(), QStringLiteral(TARNIK_APP_ID));
    parts.typingFacts = [] { return std::optional(TypingFacts::gather()); };
    return parts;
}
