#include "crash_dialogs.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <csignal>
#include <cstdlib>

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
    // The C runtime's abort() (std::terminate, qFatal) shows its "Runtime Error" box in a program
    // without a console, and then ends with status 3, which Windows does not count as a crash.
    // Its message goes to standard error instead, and the abort becomes a crash that Windows
    // Error Reporting takes, without a dialog, and restarts.
    _set_error_mode(_OUT_TO_STDERR);
    std::signal(SIGABRT, [](int) { RaiseFailFastException(nullptr, nullptr, 0); });
#endif
}

} // namespace vantra
