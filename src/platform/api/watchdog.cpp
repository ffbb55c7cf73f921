/*
 * Reports readiness once per start(), then pings on a timer.
 */
#include "watchdog.h"

namespace vantra {

Watchdog::Watchdog(ServiceManager &manager, QObject *parent) : QObject(parent), m_manager(manager)
{
    connect(&m_timer, &QTimer::timeout, this, [this] { m_manager.ping(); });
}

void Watchdog::start()
{
    m_manager.notifyReady();
    const std::chrono::milliseconds interval = m_manager.pingInterval();
    // A QTimer with interval zero would fire on every event loop pass.
    if (interval.count() <= 0)
        return;
    // The timer's first timeout comes a whole interval later.
    m_manager.ping();
    m_timer.start(interval);
}

} // namespace vantra
