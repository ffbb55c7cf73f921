#include "windows_session_end.h"

#include "core/console.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qt_windows.h>

#include <chrono>

namespace vantra {
namespace {

// Windows offers to end a program that takes longer over the end of the session after about
// five seconds.
constexpr std::chrono::milliseconds endSessionPatience{4000};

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
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installNativeEventFilter(this);
}

WindowsSessionEnd::~WindowsSessionEnd()
{
    SetConsoleCtrlHandler(onControl, FALSE);
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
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

// WM_QUERYENDSESSION only asks, and another program may still refuse the end; WM_ENDSESSION says
// that it comes. It arrives at each top-level window, Qt's hidden ones included: the first counts.
bool WindowsSessionEnd::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "windows_generic_MSG")
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message != WM_ENDSESSION || !msg->wParam || !m_onEnd || m_ending)
        return false;
    m_ending = true;
    notify();
    QEventLoop loop;
    QTimer::singleShot(endSessionPatience, &loop, &QEventLoop::quit);
    loop.exec();
    return false;
}

} // namespace vantra
