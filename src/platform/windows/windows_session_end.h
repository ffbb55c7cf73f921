#pragma once

#include "platform/api/session_end.h"

#include <QMetaObject>

namespace vantra {

// Ctrl+C, Ctrl+Break, the console's close, logoff and shutdown through the console control
// handler, and the end of the user's session through the application's commit-data request.
// The handler runs on a thread of its own and only hands the request to the UI thread.
class WindowsSessionEnd final : public SessionEnd
{
public:
    WindowsSessionEnd();
    ~WindowsSessionEnd() override;

    void watch(std::function<void()> onEnd) override;

    // On the UI thread: calls the listener.
    void notify() const;

private:
    std::function<void()> m_onEnd;
    QMetaObject::Connection m_commitData;
};

} // namespace vantra
