#pragma once

#include "platform/unix/screen_saver_way.h"

namespace vantra {

// The X screen-saver extension's suspend, which holds off the screen saver and DPMS alike
// until released or until the program's connection to the X server ends. Does nothing
// where the program does not run on X11 or the server lacks the extension (as XWayland does).
class X11ScreenSaver final : public ScreenSaverWay
{
public:
    void setInhibited(bool inhibited) override;

private:
    bool m_inhibited = false;
};

} // namespace vantra
