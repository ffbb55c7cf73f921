#pragma once

#include "platform/api/tray_service.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace vantra {

class DisplayManager;
class PreferenceSource;

// The operator's controls in the system tray: the icon with its menu, and what
// each menu entry does. The entries are told apart by key.
namespace trayKeys {
inline const QString movePrimary = QStringLiteral("move_primary");
inline const QString moveSecondary = QStringLiteral("move_secondary");
inline const QString toggleFullScreen = QStringLiteral("toggle_fullscreen");
inline const QString refresh = QStringLiteral("refresh");
inline const QString settings = QStringLiteral("settings");
inline const QString exit = QStringLiteral("exit");
} // namespace trayKeys

// <executable's folder>/data/app_assets/assets/icon/icon.ico in the platform's notation,
// where the build and the installation put the icon.
QString trayIconPath();

// The tray menu's entries in their order, with fresh ids.
QList<TrayMenuItem> trayMenuItems();

// Sets the tray's icon, tool tip and menu, and says how to reach the commands when the desktop
// has no tray; throws what the tray service throws.
QCoro::Task<> initSystemTray(TrayService &tray);

// Carries out a chosen menu entry; an entry it does not know does nothing. "exit" ends
// the process on the spot with status 0. Throws what the display operations throw.
QCoro::Task<> onTrayMenuItemClick(TrayMenuItem item, DisplayManager &displayManager,
                                  PreferenceSource &preferences);
// The same for the entry's key, as a second start hands it over.
QCoro::Task<> runTrayCommand(QString key, DisplayManager &displayManager, PreferenceSource &preferences);

} // namespace vantra
