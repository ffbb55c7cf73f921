/*
 * Folds bursts of refresh requests into few loads: request() leaves its id in a single slot, and
 * one detached loop empties that slot until nothing waits.
 */
#include "fleet/refresh_coalescer.h"

#include "core/console.h"
#include "core/detached_task.h"

#include <QPointer>

#include <exception>

namespace vantra {

RefreshCoalescer::RefreshCoalescer(std::function<QCoro::Task<>()> refresh, std::function<void(const QString &)> done,
                                   QObject *parent)
    : QObject(parent), m_refresh(std::move(refresh)), m_done(std::move(done))
{
}

void RefreshCoalescer::request(const QString &requestId)
{
    m_waiting = true;
    m_waitingId = requestId;
    if (!m_running)
        startDetached(runWhileRequested());
}

QCoro::Task<> RefreshCoalescer::runWhileRequested()
{
    QPointer self(this);
    m_running = true;
    while (m_waiting) {
        // Cleared before the load starts, so a request that arrives during it sets the flag again
        // and gets another round.
        m_waiting = false;
        const QString requestId = std::exchange(m_waitingId, QString());
        try {
            co_await m_refresh();
        } catch (const std::exception &e) {
            console::line(QStringLiteral("The refresh asked for by the office failed: %1").arg(QString::fromUtf8(e.what())));
        }
        // The object may be deleted during the load; its members must not be touched then.
        if (!self)
            co_return;
        m_done(requestId);
    }
    m_running = false;
}

} // namespace vantra
