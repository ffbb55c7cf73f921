#pragma once

#include "platform/api/session_end.h"

#include <QAbstractNativeEventFilter>

namespace vantra {

// Ctrl+C, Ctrl+Break, the console's close, logoff and shutdown through the console control
// handler, and the end of the user's session through WM_ENDSESSION. The handler runs on a thread
// of its own and only hands the request to the UI thread. Windows ends the process as soon as it
// has its answer to either, so the answer waits, with the event loop running, until the listener
// has ended the process or the system's patience (about five seconds) is nearly spent.
class WindowsSessionEnd final : public SessionEnd, private QAbstractNativeEventFilter
{
public:
    WindowsSessionEnd();
    ~WindowsSessionEnd() override;

    void watch(std::function<void()> onEnd) override;

    // On the UI thread: calls the listener.
    void notify() const;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    std::function<void()> m_onEnd;
    bool m_ending = false;
};

} // namespace vantra
