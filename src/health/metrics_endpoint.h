#pragma once

#include "health/metrics_address.h"

#include <QHttpServer>
#include <QObject>

namespace vantra {

class DisplayHealth;

// Serves the health's metrics at GET /metrics for Prometheus to scrape; nothing else, and nothing
// to write. An address that cannot be listened on (taken, not on this machine) is one console
// line and the display goes on without it.
class MetricsEndpoint final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MetricsEndpoint)

public:
    MetricsEndpoint(const DisplayHealth &health, QObject *parent = nullptr);

    // Listens where the setting says; false (with the console line) when it cannot. Off: true.
    bool listen(const MetricsAddress &where);
    // The port listened on, 0 for none (a test listens on port 0 and reads the one it got).
    quint16 port() const;

private:
    const DisplayHealth &m_health;
    QHttpServer m_server;
};

} // namespace vantra
