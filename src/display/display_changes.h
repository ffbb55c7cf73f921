#pragma once

#include "platform/api/display_service.h"

#include <QCoroTask>

namespace vantra {

class DisplayManager;

// Follows the monitors as they come and go, so that the customer's slideshow never covers
// the operator's monitor. The monitor that holds the window gone: the window leaves full
// screen for the primary monitor's usable area, with one console line. A monitor other than
// the primary appears while the operator's last placement was the secondary monitor: the
// display manager discovers the monitors again and puts the window back there, full screen.
// Any change makes the next move discover the monitors again. Changes are handled one at a
// time, in order; a failure goes to the console and the next change is handled as usual.
namespace displayChanges {

// Starts following the changes that `displays` reports, applied to `manager`.
void follow(DisplayService &displays, DisplayManager &manager);

// What one change does to the display manager and the window.
QCoro::Task<> apply(DisplayChange change, DisplayService &displays, DisplayManager &manager);

} // namespace displayChanges
} // namespace vantra
