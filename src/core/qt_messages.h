#pragma once

namespace vantra {

// Qt's own warnings (its media back-end's at every turn of a video it cannot play, its network
// stack's) are no lines for the operator: from now on each goes to the log file once per run,
// and nowhere else. Debug and info messages, which only a developer turns on, and fatal ones
// go on as before.
void routeQtWarningsToTheLog();

} // namespace vantra
