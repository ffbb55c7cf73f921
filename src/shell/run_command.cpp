#include "run_command.h"

#include "display/display_commands.h"
#include "display/display_manager.h"
#include "globals/globals.h"
#include "settings_screen/settings_screen.h"
#include "widgets/navigator.h"

#include <cstdio>
#include <cstdlib>

namespace vantra {

// The targets are taken by value: a coroutine keeps its parameters for as long as it runs.
QCoro::Task<> runCommand(Command command, CommandTargets targets)
{
    switch (command) {
    case Command::moveToPrimary:
    case Command::moveToSecondary:
    case Command::toggleFullScreen:
        co_await runDisplayCommand(command, targets.displayManager);
        break;
    case Command::refresh: {
        ValueNotifier &notifier = refreshNotifier();
        notifier.setValue(notifier.value() + 1);
        break;
    }
    case Command::settings:
        co_await targets.displayManager.moveToPrimaryDisplay();
        if (Navigator *navigator = navigatorKey().currentNavigator())
            navigator->push(new SettingsScreen(targets.displayManager, targets.preferences));
        break;
    case Command::exit:
        // At once: std::exit or QCoreApplication::exit would first run static destructors or
        // unwind the event loop, with widgets, timers and detached tasks still alive, which
        // can hang or crash on the way out. Preferences are on disk after every write and
        // nothing else needs saving; only buffered console output would be lost, so it is
        // flushed first. The tray host drops the icon once the process is gone.
        targets.beforeExit();
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

} // namespace vantra
