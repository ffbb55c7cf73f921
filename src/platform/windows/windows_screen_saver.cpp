/*
 * Keeps the display and the system awake through SetThreadExecutionState, and lets go on
 * destruction.
 */
#include "windows_screen_saver.h"

#include <qt_windows.h>

namespace vantra {

WindowsScreenSaver::~WindowsScreenSaver()
{
    setInhibited(false);
}

void WindowsScreenSaver::setInhibited(bool inhibited)
{
    if (inhibited == m_inhibited)
        return;
    m_inhibited = inhibited;
    // ES_CONTINUOUS makes the state last until the next call; alone, it clears the other flags.
    SetThreadExecutionState(inhibited ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED
                                      : ES_CONTINUOUS);
}

} // namespace vantra
