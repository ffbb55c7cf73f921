#pragma once

#include <QCoroTask>

namespace vantra {

// Start-up: readies the window service, hands it the window options and the
// readiness callback, sets up the tray icon and runs the root view. A tray that
// cannot be set up is reported on the console and the root view runs anyway.
// Expects a QApplication; the program then lives in its event loop.
QCoro::Task<> main();

// The program as started: one instance per session (a second start hands over to the
// first and ends the event loop with status 0), then main(), then a tidy end on the
// system's request.
QCoro::Task<> start();

// Called once by the window service when the window is ready to be shown: shows
// and focuses it, then puts it full screen on the secondary monitor. The root view
// is shown only after that.
QCoro::Task<> onWindowReady();

// Ends the link to the chain's broker cleanly (it says "offline"), if there is one; the program's
// ends call it before they leave, since they run no destructors.
void leaveTheFleet();

} // namespace vantra
