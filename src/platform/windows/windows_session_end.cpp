#include "windows_session_end.h"

#include "core/console.h"

#include <QGuiApplication>
#include <QSessionManager>

#include <qt_windows.h>

namespace vantra {
namespace {

// The one watcher the handler hands requests to. Read on the UI thread only.
WindowsSessionEnd *watcher = nullptr;

BOOL WINAPI onControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return FALSE;
    QMetaObject::invokeMethod(
        application,
        [] {
            if (watcher)
                watcher->notify();
        },
        Qt::QueuedConnection);
    // Returning from a close, logoff or shutdown ends the process at once; waiting here leaves
    // the UI thread its time to tidy up until main() returns or the system's timeout ends it.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

} // namespace

WindowsSessionEnd::WindowsSessionEnd()
{
    watcher = this;
    if (!SetConsoleCtrlHandler(onControl, TRUE))
        console::error(QStringLiteral("Cannot watch for the console's end: error %1").arg(GetLastError()));
    if (qGuiApp) {
        m_commitData = QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, qGuiApp,
                                        [this](QSessionManager &) { notify(); });
    }
}

WindowsSessionEnd::~WindowsSessionEnd()
{
    SetConsoleCtrlHandler(onControl, FALSE);
    QObject::disconnect(m_commitData);
    if (watcher == this)
        watcher = nullptr;
}

void WindowsSessionEnd::watch(std::function<void()> onEnd)
{
    m_onEnd = std::move(onEnd);
}

void WindowsSessionEnd::notify() const
{
    if (m_onEnd)
        m_onEnd();
}

} // namespace vantra
