#pragma once

#include "platform/api/service_manager.h"

#include <QObject>
#include <QTimer>

namespace vantra {

// Tells the service manager that the program is up, then pings it from a timer on the UI
// thread's event loop: a blocked UI thread stops the pings, and the manager restarts the program.
class Watchdog final : public QObject
{
public:
    explicit Watchdog(ServiceManager &manager, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(Watchdog)

    void start();

private:
    ServiceManager &m_manager;
    QTimer m_timer;
};

} // namespace vantra
