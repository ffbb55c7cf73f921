#pragma once

#include "platform/api/screen_saver_inhibitor.h"

namespace vantra {

// The thread execution state: while inhibited, the display and the system stay on, which holds
// off the screen saver and display sleep alike. The state belongs to the UI thread that sets it.
class WindowsScreenSaver final : public ScreenSaverInhibitor
{
public:
    ~WindowsScreenSaver() override;

    void setInhibited(bool inhibited) override;

private:
    bool m_inhibited = false;
};

} // namespace vantra
