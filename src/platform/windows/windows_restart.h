#pragma once

#include "platform/api/service_manager.h"

namespace vantra {

// Windows Error Reporting restarts the program after a crash or a hang (a window that has not
// answered its messages for some seconds), once the program has registered for it. Windows
// restarts only a program that had run for at least 60 seconds: that bounds a crash loop to one
// restart a minute. Windows watches the window itself, so there are no pings.
class WindowsRestart final : public ServiceManager
{
public:
    void notifyReady() override;
    std::chrono::milliseconds pingInterval() const override { return std::chrono::milliseconds::zero(); }
    void ping() override {}
};

} // namespace vantra
