#include "systemd_service_manager.h"

#include "core/console.h"

#include <QString>

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vantra {

void SystemdServiceManager::notify(const char *state)
{
    const int result = sd_notify(0, state);
    // Once: a socket that has gone would otherwise fill the log with a line at every ping.
    if (result < 0 && !m_failureReported) {
        m_failureReported = true;
        console::error(QStringLiteral("Cannot tell systemd \"%1\": %2; systemd may restart the program")
                           .arg(QString::fromLatin1(state), QString::fromLocal8Bit(std::strerror(-result))));
    }
}

void SystemdServiceManager::notifyReady()
{
    notify("READY=1");
}

std::chrono::milliseconds SystemdServiceManager::pingInterval() const
{
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0)
        return std::chrono::milliseconds::zero();
    // Half the time systemd waits, as sd_watchdog_enabled(3) advises: a late ping still counts.
    return std::max(std::chrono::milliseconds(1), std::chrono::milliseconds(usec / 2000));
}

void SystemdServiceManager::ping()
{
    notify("WATCHDOG=1");
}

} // namespace vantra
