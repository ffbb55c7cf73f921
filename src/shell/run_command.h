#pragma once

#include "core/commands.h"

#include <QCoroTask>

namespace vantra {

// Carries out one of the operator's commands, from the tray, a second start or anywhere else.
// "exit" ends the process on the spot with status 0; "settings" moves the window to the primary
// monitor, then pushes a settings page onto the shell's navigator if there is one. Throws what
// the display operations throw.
QCoro::Task<> runCommand(Command command);

} // namespace vantra
