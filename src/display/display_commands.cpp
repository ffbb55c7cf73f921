#include "display_commands.h"

#include "display/display_manager.h"

namespace vantra {

QCoro::Task<> runDisplayCommand(Command command, DisplayManager &displays)
{
    switch (command) {
    case Command::moveToPrimary:
        co_await displays.moveToPrimaryDisplay();
        break;
    case Command::moveToSecondary:
        co_await displays.moveToSecondaryDisplay();
        break;
    case Command::toggleFullScreen:
        co_await displays.toggleFullScreen();
        break;
    case Command::refresh:
    case Command::settings:
    case Command::exit:
        break;
    }
}

} // namespace vantra
