#pragma once

#include "platform/unix/screen_saver_way.h"

#include <functional>
#include <memory>
#include <vector>

class QWindow;

namespace vantra {

// Holds off the screen saver every way a Linux desktop may offer: the X server's own (with
// DPMS), a desktop's screen saver service and the desktop portal on the session bus, and the
// Wayland compositor's idle inhibitor on the window's surface. When the first inhibition finds
// none of them, one console line says so.
class DesktopScreenSaver final : public ScreenSaverInhibitor
{
public:
    // `window` gives the program's window, or null while there is none.
    explicit DesktopScreenSaver(std::function<QWindow *()> window);
    // The ways given, in place of the desktop's (tests).
    explicit DesktopScreenSaver(std::vector<std::unique_ptr<ScreenSaverWay>> ways);

    void setInhibited(bool inhibited) override;

private:
    void onOutcome(bool held);

    std::vector<std::unique_ptr<ScreenSaverWay>> m_ways;
    // Outcomes of the first inhibition still to come; -1 once it is judged.
    int m_firstOutcomesDue = 0;
    bool m_heldFirst = false;
};

} // namespace vantra
