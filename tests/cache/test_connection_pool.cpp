#include "cache/connection_pool.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace vantra;

namespace {

struct Grant
{
    QNetworkAccessManager *manager = nullptr;
    bool granted = false;
};

QCoro::Task<> take(ConnectionPool &pool, Grant &grant)
{
    grant.manager = co_await pool.acquire();
    grant.granted = true;
}

} // namespace

// How the downloads of a load share their connections: six at a time to a host, the others
// waiting for one to finish, and all at once on a connection that carries many downloads.
class TestConnectionPool : public QObject
{
    Q_OBJECT

    std::vector<Grant> m_grants;
    std::vector<QCoro::Task<>> m_tasks;
    std::unique_ptr<ConnectionPool> m_pool;

    void acquire(int count)
    {
        m_grants.resize(size_t(count)); // not resized again while the tasks refer to it
        for (Grant &grant : m_grants)
            m_tasks.push_back(take(*m_pool, grant));
        QCoreApplication::processEvents();
    }

    int granted() const
    {
        return int(std::count_if(m_grants.begin(), m_grants.end(), [](const Grant &g) { return g.granted; }));
    }

private slots:
    void init()
    {
        m_pool = std::make_unique<ConnectionPool>();
    }

    // A pool that goes lets its waiting downloads go on, without a manager.
    void cleanup()
    {
        m_pool.reset();
        QTRY_COMPARE(granted(), int(m_grants.size()));
        m_tasks.clear();
        m_grants.clear();
    }

    void sixAtOnceThenTheNextWaitsForAFinish()
    {
        acquire(7);
        QCOMPARE(granted(), ConnectionPool::connectionsPerHost);
        QNetworkAccessManager *const first = m_grants.front().manager;
        QVERIFY(first);
        m_pool->release(first);
        QTRY_VERIFY(m_grants.back().granted);
        QCOMPARE(m_grants.back().manager, first);
    }

    // However long the six take, the others wait for one of them: no further connections to the
    // host, as a browser keeps to six.
    void noMoreConnectionsWhenNoneFinishes()
    {
        acquire(8);
        QCOMPARE(granted(), ConnectionPool::connectionsPerHost);
        QTest::qWait(1000); // well past the moment a pool that opened more connections did
        QCOMPARE(granted(), ConnectionPool::connectionsPerHost);
        m_pool->release(m_grants.front().manager);
        QTRY_COMPARE(granted(), ConnectionPool::connectionsPerHost + 1);
        QCOMPARE(m_grants[6].manager, m_grants[0].manager);
    }

    void aMultiplexedManagerTakesEveryWaitingDownload()
    {
        acquire(20);
        QCOMPARE(granted(), ConnectionPool::connectionsPerHost);
        QNetworkAccessManager *const first = m_grants.front().manager;
        m_pool->markMultiplexed(first);
        // All on that manager: none on a further connection.
        QTRY_COMPARE(granted(), 20);
        for (const Grant &grant : m_grants)
            QCOMPARE(grant.manager, first);
    }
};

QTEST_GUILESS_MAIN(TestConnectionPool)
#include "test_connection_pool.moc"
