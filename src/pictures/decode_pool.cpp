#include "decode_pool.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <deque>
#include <mutex>

namespace vantra {
namespace {

struct WaitingDecode
{
    qint64 cost = 0;
    int priority = 0;
    std::function<void()> decode;
};

// The decodes waiting for room, and the memory of those running. The pool is given one runner at
// a time; a runner takes the first waiting decode when it fits and, before running it, gives the
// pool another runner for the next one when that fits too. A decode that ends gives room back and
// wakes a runner in turn. The order is kept here rather than in the pool's queue, so a runner
// that reaches a worker late still takes the decode wanted most by then.
class DecodeBudget final
{
public:
    void start(qint64 cost, int priority, std::function<void()> decode)
    {
        const std::lock_guard lock(m_mutex);
        const auto before =
            std::find_if(m_waiting.begin(), m_waiting.end(),
                         [priority](const WaitingDecode &w) { return w.priority < priority; });
        m_waiting.insert(before, {std::max<qint64>(cost, 0), priority, std::move(decode)});
        wakeRunnerIfRoom();
    }

    qint64 inFlight()
    {
        const std::lock_guard lock(m_mutex);
        return m_inFlight;
    }
    qint64 peak()
    {
        const std::lock_guard lock(m_mutex);
        return m_peak;
    }
    void resetPeak()
    {
        const std::lock_guard lock(m_mutex);
        m_peak = m_inFlight;
    }

private:
    bool fits(const WaitingDecode &next) const
    {
        if (m_awaitedRunning > 0)
            return false;
        if (m_inFlight == 0)
            return true;
        return next.priority < awaitedDecodePriority && m_inFlight + next.cost <= decodeBudgetBytes;
    }

    void wakeRunnerIfRoom()
    {
        if (m_runnerQueued || m_waiting.empty() || !fits(m_waiting.front()))
            return;
        m_runnerQueued = true;
        decodePool()->start([this] { run(); }, m_waiting.front().priority);
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        m_runnerQueued = false;
        if (m_waiting.empty() || !fits(m_waiting.front()))
            return; // a decode that ends wakes another runner
        WaitingDecode next = std::move(m_waiting.front());
        m_waiting.pop_front();
        const int awaited = next.priority >= awaitedDecodePriority ? 1 : 0;
        m_inFlight += next.cost;
        m_awaitedRunning += awaited;
        m_peak = std::max(m_peak, m_inFlight);
        wakeRunnerIfRoom();
        lock.unlock();
        const auto ended = qScopeGuard([&] {
            lock.lock();
            m_inFlight -= next.cost;
            m_awaitedRunning -= awaited;
            wakeRunnerIfRoom();
        });
        next.decode();
    }

    std::mutex m_mutex;
    // Highest priority first, in the order they came within one.
    std::deque<WaitingDecode> m_waiting;
    qint64 m_inFlight = 0;
    qint64 m_peak = 0;
    int m_awaitedRunning = 0;
    bool m_runnerQueued = false;
};

DecodeBudget &budget()
{
    static DecodeBudget instance;
    return instance;
}

} // namespace

// Pictures are decoded when a campaign is loaded or the window resized, never while the rotation
// switches, so every core can take part; the budget, not the number of threads, bounds the memory.
QThreadPool *decodePool()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    }
    return pool;
}

void startBudgetedDecode(qint64 costBytes, int priority, std::function<void()> decode)
{
    budget().start(costBytes, priority, std::move(decode));
}

qint64 decodeBytesInFlight()
{
    return budget().inFlight();
}

qint64 peakDecodeBytesInFlight()
{
    return budget().peak();
}

void resetPeakDecodeBytesInFlight()
{
    budget().resetPeak();
}

} // namespace vantra
