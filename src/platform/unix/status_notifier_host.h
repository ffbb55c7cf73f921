#pragma once

#include <functional>

namespace vantra {

// Waits for a tray on the session bus: a StatusNotifier host (KDE Plasma's panel, GNOME's
// AppIndicator extension, swaybar, waybar, …) registered with the StatusNotifierWatcher. Calls
// onHost once, as soon as there is one: at once, when the watcher appears, or at one of the
// checks made every second while a watcher is there without a host yet. Without a session bus
// it never calls.
void waitForStatusNotifierHost(std::function<void()> onHost);

} // namespace vantra
