#pragma once

#include "platform/api/service_manager.h"

namespace vantra {

// systemd's notification protocol (sd_notify): READY=1 once, and WATCHDOG=1 at half of the
// unit's WatchdogSec, which systemd passes as WATCHDOG_USEC. Outside a unit (no NOTIFY_SOCKET)
// every call does nothing. A message systemd cannot be sent is reported once on the console.
class SystemdServiceManager final : public ServiceManager
{
public:
    void notifyReady() override;
    std::chrono::milliseconds pingInterval() const override;
    void ping() override;

private:
    void notify(const char *state);

    bool m_failureReported = false;
};

} // namespace vantra
