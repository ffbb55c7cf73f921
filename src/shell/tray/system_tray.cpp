/*
 * Builds the operator's tray from the command table, each menu action starting its command as a
 * detached task. initSystemTray hands icon, tool tip and menu to the tray service before it asks
 * for a host, so they are already set if a tray turns up later. Without a host, a console line
 * lists the command-line options that do the same.
 */
#include "system_tray.h"

#include "core/commands.h"
#include "core/console.h"
#include "core/detached_task.h"
#include "platform/api/tray_service.h"
#include "shell/command_line.h"
#include "shell/run_command.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vantra {

QString trayIconPath()
{
    // canonicalFilePath resolves links, so a link to the program finds the icon beside the real file.
    QString directory = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    // canonicalFilePath gives an empty string for a path that does not exist; the unresolved
    // directory then serves.
    if (directory.isEmpty())
        directory = QCoreApplication::applicationDirPath();
    const QStringList parts{directory,
                            QStringLiteral("data"),
                            QStringLiteral("app_assets"),
                            QStringLiteral("assets"),
                            QStringLiteral("icon"),
                            QStringLiteral("icon.ico")};
    return QDir::toNativeSeparators(parts.join(u'/'));
}

QList<QAction *> trayMenuActions(QObject *owner, const CommandTargets &targets)
{
    QList<QAction *> actions;
    for (const CommandInfo &info : commands()) {
        if (info.separatorBefore) {
            // A separator is an entry of its own in the list, so an action's position need not
            // match its command's position in the table; the key in its data identifies it.
            auto *separator = new QAction(owner);
            separator->setSeparator(true);
            actions << separator;
        }
        auto *action = new QAction(info.label, owner);
        action->setData(info.key);
        // The lambda keeps its own copy of the targets, since the caller's reference may be gone
        // by the time of a click. With the owner as context, the connection ends when the owner is
        // destroyed.
        QObject::connect(action, &QAction::triggered, owner,
                         [command = info.command, targets] { startDetached(runCommand(command, targets)); });
        actions << action;
    }
    return actions;
}

void initSystemTray(TrayService &tray, const CommandTargets &targets)
{
    tray.setIcon(trayIconPath());
    tray.setToolTip(QStringLiteral("Vantra CFD"));
    tray.setContextMenu(trayMenuActions(&tray, targets));
    if (!tray.hasHost()) {
        console::line(
            QStringLiteral("No tray on this desktop: start vantra-cfd again with %1 for what the tray "
                           "menu does (the desktop's launcher offers them too); the icon appears once "
                           "a tray does.")
                .arg(commandLine::optionList()));
    }
}

} // namespace vantra
