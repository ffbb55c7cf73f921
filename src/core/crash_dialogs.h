#pragma once

namespace vantra {

// Keeps the system's own error dialogs off the screens, so that a crash ends the program (and the
// system restarts it) instead of leaving a dialog on the customer's monitor. To be called first
// in main(). Does nothing where the system shows no such dialog.
void keepCrashDialogsOff();

} // namespace vantra
