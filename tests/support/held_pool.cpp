#include "support/held_pool.h"

#include <QThreadPool>

#include <algorithm>
#include <limits>

namespace vantra::test {

// A pool's threads may still be busy with earlier jobs: those end first, as they would anyway.
constexpr int heldWithinMs = 60'000;

HeldPool::HeldPool(QThreadPool &pool)
{
    const int threads = pool.maxThreadCount();
    for (int i = 0; i < threads; ++i) {
        // Ahead of anything queued, so that no later job starts before every thread is held.
        pool.start(
            [gates = m_gates] {
                gates->held.release();
                gates->open.acquire();
            },
            std::numeric_limits<int>::max());
    }
    if (!m_gates->held.tryAcquire(threads, heldWithinMs))
        qFatal("the pool's threads could not be held");
    m_held = threads;
}

HeldPool::~HeldPool()
{
    letGoAll();
}

void HeldPool::letGo(int threads)
{
    threads = std::clamp(threads, 0, m_held);
    m_held -= threads;
    m_gates->open.release(threads);
}

} // namespace vantra::test
