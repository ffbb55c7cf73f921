#include "windows_restart.h"

#include "core/console.h"

#include <QString>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace vantra {

void WindowsRestart::notifyReady()
{
    // Restarted with no options: a restart is a plain start. Not after an update's reboot or a
    // patch: the autostart entry starts the program at the next login anyway.
    const HRESULT result = RegisterApplicationRestart(L"", RESTART_NO_PATCH | RESTART_NO_REBOOT);
    if (FAILED(result)) {
        console::error(QStringLiteral("Cannot ask Windows to restart the program after a crash (error 0x%1)")
                           .arg(static_cast<unsigned long>(result), 8, 16, QLatin1Char('0')));
    }
}

} // namespace vantra
