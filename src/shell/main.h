#pragma once

#include <QCoroTask>

namespace vantra {

// Start-up: readies the window service, hands it the window options and the
// readiness callback, and runs the root view. Expects a QApplication; the
// program then lives in its event loop.
QCoro::Task<> main();

// Called once by the window service when the window is ready to be shown.
QCoro::Task<> onWindowReady();

} // namespace vantra
