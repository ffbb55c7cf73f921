#pragma once

#include "platform/unix/screen_saver_way.h"

#include <functional>

class QWindow;
struct wl_event_queue;
struct zwp_idle_inhibit_manager_v1;
struct zwp_idle_inhibitor_v1;

namespace vantra {

// The Wayland compositor's idle-inhibit protocol: while the window's surface is shown, the
// compositor neither blanks the outputs nor locks the session (sway, KWin, GNOME's mutter and
// other wlroots compositors offer it). Holds where the program runs on Wayland, the compositor
// offers the protocol and the window has a surface.
class WaylandIdleInhibitor final : public ScreenSaverWay
{
public:
    // `window` gives the window whose surface holds the inhibition, or null while there is none.
    explicit WaylandIdleInhibitor(std::function<QWindow *()> window);
    ~WaylandIdleInhibitor() override;

    void setInhibited(bool inhibited) override;

private:
    bool bindManager();

    std::function<QWindow *()> m_window;
    wl_event_queue *m_queue = nullptr;
    zwp_idle_inhibit_manager_v1 *m_manager = nullptr;
    zwp_idle_inhibitor_v1 *m_inhibitor = nullptr;
    bool m_looked = false;
};

} // namespace vantra
