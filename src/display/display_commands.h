#pragma once

#include "core/commands.h"

#include <QCoroTask>

namespace vantra {

class DisplayManager;

// The commands that only place the window, carried out by the display manager given; the settings page's
// buttons and the shell's commands share them. Any other command does nothing here. Throws what
// the display manager throws.
QCoro::Task<> runDisplayCommand(Command command, DisplayManager &displays);

} // namespace vantra
