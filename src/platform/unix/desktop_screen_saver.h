#pragma once

#include "platform/unix/dbus_screen_saver.h"
#include "platform/unix/x11_screen_saver.h"

namespace vantra {

// Holds off the screen saver both ways a Linux desktop may have it: the X server's own
// (with DPMS) and a desktop's screen saver service on the session bus.
class DesktopScreenSaver final : public ScreenSaverInhibitor
{
public:
    void setInhibited(bool inhibited) override
    {
        m_x11.setInhibited(inhibited);
        m_dbus.setInhibited(inhibited);
    }

private:
    X11ScreenSaver m_x11;
    DBusScreenSaver m_dbus;
};

} // namespace vantra
