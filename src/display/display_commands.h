#pragma once

#include "core/commands.h"

#include <QCoroTask>

namespace vantra {

// The commands that only place the window, carried out by the display manager; the settings page's
// buttons and the shell's commands share them. Any other command does nothing here. Throws what
// the display manager throws.
QCoro::Task<> runDisplayCommand(Command command);

} // namespace vantra
