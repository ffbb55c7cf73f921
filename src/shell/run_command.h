#pragma once

#include "core/commands.h"

#include <QCoroTask>

#include <functional>

namespace vantra {

class DisplayManager;
class PreferenceSource;

// What the operator's commands act on, handed out by the program's composition root.
struct CommandTargets
{
    DisplayManager &displayManager;
    PreferenceSource &preferences;
    // Runs just before "exit" ends the process: what must still be said on the way out.
    std::function<void()> beforeExit = [] {};
};

// Carries out one of the operator's commands, from the tray, a second start or anywhere else.
// "exit" ends the process on the spot with status 0; "settings" moves the window to the primary
// monitor, then pushes a settings page onto the shell's navigator if there is one. Throws what
// the display operations throw.
QCoro::Task<> runCommand(Command command, CommandTargets targets);

} // namespace vantra
