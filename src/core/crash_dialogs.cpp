#include "crash_dialogs.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// MinGW-w64's werapi.h does not compile by itself; the one function needed, as Windows declares it.
extern "C" HRESULT WINAPI WerSetFlags(DWORD flags);
#ifndef WER_FAULT_REPORTING_NO_UI
#define WER_FAULT_REPORTING_NO_UI 0x20
#endif
#endif

namespace vantra {

void keepCrashDialogsOff()
{
#ifdef Q_OS_WIN
    // No "insert a disk" or "cannot open file" boxes; the crash itself goes to Windows Error
    // Reporting, told to show nothing, which then restarts the program (see WindowsRestart).
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    WerSetFlags(WER_FAULT_REPORTING_NO_UI);
#endif
}

} // namespace vantra
