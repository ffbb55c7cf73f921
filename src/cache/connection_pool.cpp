/*
 * Shares one network access manager among downloads by counting the slots taken and queueing
 * callers beyond the capacity. acquire() takes a free slot at once or suspends on a wait;
 * release() and markMultiplexed() grant waits in arrival order. Each manager acquired must be
 * released once, or its slot stays taken.
 */
#include "connection_pool.h"

#include <QCoroSignal>
#include <QNetworkAccessManager>

namespace vantra {

// A download waiting for a connection; granted() follows from the event loop.
class ConnectionWait final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionWait)

public:
    ConnectionWait() = default;

    void grant(QNetworkAccessManager *manager)
    {
        m_manager = manager;
        // Queued: the release that grants runs at the end of another download's coroutine.
        QMetaObject::invokeMethod(this, &ConnectionWait::granted, Qt::QueuedConnection);
    }
    QNetworkAccessManager *manager() const { return m_manager; }

signals:
    void granted();

private:
    QNetworkAccessManager *m_manager = nullptr;
};

ConnectionPool::ConnectionPool(QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
}

ConnectionPool::~ConnectionPool()
{
    // The suspended coroutine shares ownership of its wait, so it can still resume after the pool
    // is gone, with a null manager.
    for (const std::shared_ptr<ConnectionWait> &wait : m_waiting)
        wait->grant(nullptr);
}

QCoro::Task<QNetworkAccessManager *> ConnectionPool::acquire()
{
    if (m_running < capacity() && m_waiting.empty()) {
        ++m_running;
        co_return m_manager;
    }
    const auto wait = std::make_shared<ConnectionWait>();
    m_waiting.push_back(wait);
    co_await qCoro(wait.get(), &ConnectionWait::granted);
    // Reads only the local wait, as the pool may be destroyed by now.
    co_return wait->manager();
}

void ConnectionPool::release(QNetworkAccessManager *manager)
{
    if (!manager || manager != m_manager)
        return;
    --m_running;
    if (!m_waiting.empty())
        grantFirstWaiting();
}

void ConnectionPool::markMultiplexed(QNetworkAccessManager *manager)
{
    if (!manager || manager != m_manager || m_multiplexed)
        return;
    m_multiplexed = true;
    // With six slots taken and the capacity now 100, up to 94 waits are granted.
    while (!m_waiting.empty() && m_running < capacity())
        grantFirstWaiting();
}

int ConnectionPool::capacity() const
{
    return m_multiplexed ? downloadsPerMultiplexedConnection : connectionsPerHost;
}

void ConnectionPool::grantFirstWaiting()
{
    const std::shared_ptr<ConnectionWait> wait = m_waiting.front();
    m_waiting.pop_front();
    // Counted before the waiter resumes, so an acquire() in between cannot take its slot.
    ++m_running;
    wait->grant(m_manager);
}

} // namespace vantra

#include "connection_pool.moc"
