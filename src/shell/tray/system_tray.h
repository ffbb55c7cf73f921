#pragma once

#include "shell/run_command.h"

#include <QList>
#include <QString>

class QAction;
class QObject;

namespace vantra {

class TrayService;

// The operator's controls in the system tray: the icon and its menu of commands.

// <executable's folder>/data/app_assets/assets/icon/icon.ico in the platform's notation,
// where the build and the installation put the icon.
QString trayIconPath();

// The tray menu: an action for each command in the table's order, with its label, its key as
// the action's data and separators where the table has them, owned by the owner given. A
// triggered action carries out its command on the targets (a failure goes to the console).
QList<QAction *> trayMenuActions(QObject *owner, const CommandTargets &targets);

// Sets the tray's icon, tool tip and menu, and says how to reach the commands when the desktop
// has no tray; throws what the tray service throws.
void initSystemTray(TrayService &tray, const CommandTargets &targets);

} // namespace vantra
