/*
 * Answers GET /metrics with text built from the health at each request. The constructor sets the
 * route, and listen() then opens the socket and hands it to the HTTP server.
 */
#include "metrics_endpoint.h"

#include "core/console.h"
#include "health/display_health.h"
#include "health/metrics_text.h"

#include <QHttpServerResponse>
#include <QTcpServer>

namespace vantra {

// The health is held by reference and read at each request, so it must outlive this endpoint.
MetricsEndpoint::MetricsEndpoint(const DisplayHealth &health, QObject *parent)
    : QObject(parent)
    , m_health(health)
{
    m_server.route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get, [this] {
        return QHttpServerResponse(QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"),
                                   metricsText(m_health));
    });
}

bool MetricsEndpoint::listen(const MetricsAddress &where)
{
    // No return here: an unusable setting carries the default address, which is then listened on.
    if (!where.problem.isEmpty())
        console::line(where.problem);
    if (where.off)
        return true;
    auto *tcp = new QTcpServer(&m_server);
    // The parse gives port 0 never; a test's MetricsAddress may, to take a free one.
    if (!tcp->listen(where.address, where.port)) {
        console::line(QStringLiteral("Cannot serve /metrics on %1: %2. The display goes on without it.")
                          .arg(where.toString(), tcp->errorString()));
        // Deleted only after errorString() has been read; otherwise it would stay as a child of
        // m_server.
        delete tcp;
        return false;
    }
    m_server.bind(tcp);
    // Port 0 lets the system choose, so the console line takes the port from the socket, not from
    // the setting.
    MetricsAddress listened = where;
    listened.port = tcp->serverPort();
    console::line(QStringLiteral("Serving /metrics on http://%1/metrics").arg(listened.toString()));
    return true;
}

quint16 MetricsEndpoint::port() const
{
    const QList<QTcpServer *> servers = m_server.servers();
    return servers.isEmpty() ? 0 : servers.first()->serverPort();
}

} // namespace vantra
