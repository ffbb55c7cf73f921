#pragma once

#include <QCoroTask>
#include <QPoint>
#include <QWindow> // WId

namespace vantra::swayPlacement {

// sway tiles an X11 window on the output it opened on and takes no move from the window itself:
// full screen then covers that output. Its IPC socket (SWAYSOCK) moves the window, full screen or
// not, to another output.

// Whether sway places the window: the program runs on X11 through sway's XWayland.
bool placesX11Window();
// Moves the X11 window, full screen or not, to the sway output at the point (in sway's layout, which
// XWayland shares). Throws PlatformError when sway cannot be reached, has no output there or refuses.
QCoro::Task<> moveToOutputAt(WId window, QPoint point);

} // namespace vantra::swayPlacement
