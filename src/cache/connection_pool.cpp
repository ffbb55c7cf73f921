/*
 * Gives a download a manager with a free slot, or queues it, first come first served, until
 * release(), markMultiplexed() or the spread timer grants it one. m_running counts the slots taken
 * per manager, so what acquire() yields must come back through release() once.
 */
#include "connection_pool.h"

#include <QCoroSignal>
#include <QNetworkAccessManager>

#include <algorithm>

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

ConnectionPool::ConnectionPool(QObject *parent) : QObject(parent)
{
    m_spreadTimer.setSingleShot(true);
    m_spreadTimer.setInterval(patience);
    connect(&m_spreadTimer, &QTimer::timeout, this, &ConnectionPool::spread);
}

ConnectionPool::~ConnectionPool()
{
    // Wakes the waiting downloads with no manager instead of leaving their coroutines suspended
    // for good.
    for (const std::shared_ptr<ConnectionWait> &wait : m_waiting)
        wait->grant(nullptr);
}

QCoro::Task<QNetworkAccessManager *> ConnectionPool::acquire()
{
    // A newcomer never overtakes downloads already in the queue.
    if (const int free = freeManager(); free >= 0 && m_waiting.empty()) {
        ++m_running[size_t(free)];
        co_return m_managers[size_t(free)];
    }
    const auto wait = std::make_shared<ConnectionWait>();
    m_waiting.push_back(wait);
    // Later arrivals do not restart a running timer, or a steady stream of them could put off the
    // spreading for ever.
    if (!m_spreadTimer.isActive())
        m_spreadTimer.start();
    // The queue drops its reference when it grants; this coroutine's own keeps the object alive
    // until the queued signal arrives.
    co_await qCoro(wait.get(), &ConnectionWait::granted);
    co_return wait->manager();
}

void ConnectionPool::release(QNetworkAccessManager *manager)
{
    const int index = indexOf(manager);
    if (index < 0)
        return;
    --m_running[size_t(index)];
    if (m_waiting.empty()) {
        m_spreadTimer.stop();
        return;
    }
    // One slot came free, so one download gets it, and the manager's count ends where it was.
    grantFirstWaiting(index);
    m_spreadTimer.start(); // downloads are finishing: no need for more connections yet
}

void ConnectionPool::markMultiplexed(QNetworkAccessManager *manager)
{
    const int index = indexOf(manager);
    if (index < 0 || m_multiplexed[size_t(index)])
        return;
    m_multiplexed[size_t(index)] = true;
    // With six running, the capacity rises from 6 to 100, so up to 94 waiting downloads start
    // here.
    while (!m_waiting.empty() && m_running[size_t(index)] < capacity(index))
        grantFirstWaiting(index);
    if (m_waiting.empty())
        m_spreadTimer.stop();
}

int ConnectionPool::indexOf(QNetworkAccessManager *manager) const
{
    const auto found = std::find(m_managers.begin(), m_managers.begin() + m_opened, manager);
    return manager && found != m_managers.begin() + m_opened ? int(found - m_managers.begin()) : -1;
}

int ConnectionPool::capacity(int manager) const
{
    return m_multiplexed[size_t(manager)] ? downloadsPerMultiplexedManager : connectionsPerManager;
}

int ConnectionPool::freeManager()
{
    if (m_opened == 0)
        m_managers[size_t(m_opened++)] = new QNetworkAccessManager(this);
    for (int i = 0; i < m_opened; ++i) {
        if (m_running[size_t(i)] < capacity(i))
            return i;
    }
    return -1;
}

void ConnectionPool::grantFirstWaiting(int manager)
{
    const std::shared_ptr<ConnectionWait> wait = m_waiting.front();
    m_waiting.pop_front();
    // Counted at the grant, not when the download resumes: until then the slot would look free and
    // could be given out twice.
    ++m_running[size_t(manager)];
    wait->grant(m_managers[size_t(manager)]);
}

// Nothing finished within the patience while downloads wait: they get connections of their own.
void ConnectionPool::spread()
{
    // Twenty waiting downloads open up to four more managers, taking 6, 6, 6 and 2. Once all nine
    // are open, the rest wait for a release() or a multiplexed connection.
    while (!m_waiting.empty() && m_opened < maximumManagers) {
        const int index = m_opened++;
        m_managers[size_t(index)] = new QNetworkAccessManager(this);
        for (int i = 0; i < connectionsPerManager && !m_waiting.empty(); ++i)
            grantFirstWaiting(index);
    }
}

} // namespace vantra

#include "connection_pool.moc"
