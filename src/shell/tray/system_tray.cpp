#include "system_tray.h"

#include "core/console.h"
#include "display/display_manager.h"
#include "globals/globals.h"
#include "widgets/navigator.h"
#include "settings_screen/settings_screen.h"
#include "shell/command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace vantra {

QString trayIconPath()
{
    // canonicalFilePath resolves links, so a link to the program finds the icon beside the real file.
    QString directory = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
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

QList<TrayMenuItem> trayMenuItems()
{
    return {
        TrayMenuItem::normal(trayKeys::movePrimary, QStringLiteral("Move to Primary Display")),
        TrayMenuItem::normal(trayKeys::moveSecondary, QStringLiteral("Move to Secondary Display")),
        TrayMenuItem::separator(),
        TrayMenuItem::normal(trayKeys::toggleFullScreen, QStringLiteral("Toggle Fullscreen")),
        TrayMenuItem::separator(),
        TrayMenuItem::normal(trayKeys::refresh, QStringLiteral("Refresh Images")),
        TrayMenuItem::normal(trayKeys::settings, QStringLiteral("Settings")),
        TrayMenuItem::separator(),
        TrayMenuItem::normal(trayKeys::exit, QStringLiteral("Exit")),
    };
}

QCoro::Task<> initSystemTray(TrayService &tray)
{
    co_await tray.setIcon(trayIconPath());
    co_await tray.setToolTip(QStringLiteral("Vantra CFD"));
    co_await tray.setContextMenu(trayMenuItems());
    if (!tray.hasHost()) {
        console::line(
            QStringLiteral("No tray on this desktop: start vantra-cfd again with %1 for what the tray "
                           "menu does (the desktop's launcher offers them too); the icon appears once "
                           "a tray does.")
                .arg(commandLine::optionList()));
    }
}

// The item is taken by value: a coroutine keeps its parameters for as long as it runs,
// and a reference could outlive the caller's item.
QCoro::Task<> onTrayMenuItemClick(TrayMenuItem item, DisplayManager &displayManager,
                                  PreferenceSource &preferences)
{
    co_await runTrayCommand(item.key, displayManager, preferences);
}

QCoro::Task<> runTrayCommand(QString key, DisplayManager &displayManager, PreferenceSource &preferences)
{
    if (key == trayKeys::movePrimary) {
        co_await displayManager.moveToPrimaryDisplay();
    } else if (key == trayKeys::moveSecondary) {
        co_await displayManager.moveToSecondaryDisplay();
    } else if (key == trayKeys::toggleFullScreen) {
        co_await displayManager.toggleFullScreen();
    } else if (key == trayKeys::refresh) {
        ValueNotifier &notifier = refreshNotifier();
        notifier.setValue(notifier.value() + 1);
    } else if (key == trayKeys::settings) {
        co_await displayManager.moveToPrimaryDisplay();
        if (Navigator *navigator = navigatorKey().currentNavigator())
            navigator->push(new SettingsScreen(displayManager, preferences));
    } else if (key == trayKeys::exit) {
        // At once: std::exit or QCoreApplication::exit would first run static destructors or
        // unwind the event loop, with widgets, timers and detached tasks still alive, which
        // can hang or crash on the way out. Preferences are on disk after every write and
        // nothing else needs saving; only buffered console output would be lost, so it is
        // flushed first. The tray host drops the icon once the process is gone.
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

} // namespace vantra
