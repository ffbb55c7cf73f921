#pragma once

#include <QSemaphore>

#include <memory>

class QThreadPool;

namespace vantra::test {

// Holds every thread of a pool with a job that waits, so that the jobs started meanwhile queue up in
// the pool's order of priority, however many threads the machine gives it. They run as the threads
// are let go; the rest are let go at the end.
class HeldPool final
{
public:
    // Returns once every thread of the pool is held.
    explicit HeldPool(QThreadPool &pool);
    ~HeldPool();
    HeldPool(const HeldPool &) = delete;
    HeldPool &operator=(const HeldPool &) = delete;

    // Each thread let go runs the queued jobs one after another, the most urgent first.
    void letGo(int threads);
    void letGoAll() { letGo(m_held); }

private:
    struct Gates
    {
        QSemaphore held;
        QSemaphore open;
    };
    // Shared with the waiting jobs, which may still be on their way out after the hold's end.
    const std::shared_ptr<Gates> m_gates = std::make_shared<Gates>();
    int m_held = 0;
};

} // namespace vantra::test
