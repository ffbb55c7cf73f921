#include "pictures/decode_pool.h"
#include "support/held_pool.h"

#include <QApplication>
#include <QSemaphore>
#include <QThreadPool>
#include <QTest>

#include <algorithm>
#include <atomic>

using namespace vantra;

// The order and company decodes run in on the pool, as the decode budget lets them.
class TestDecodeBudget : public QObject
{
    Q_OBJECT

private slots:
    // A decode the screen waits for starts once those running have ended and has the pool to
    // itself; the decodes behind it start after it, and decodes of the same kind run side by side.
    void anAwaitedDecodeRunsAlone()
    {
        constexpr qint64 cost = 1024 * 1024;
        QSemaphore backgroundGate;
        QSemaphore awaitedGate;
        std::atomic<int> backgroundRunning = 0;
        std::atomic<int> backgroundDone = 0;
        std::atomic<bool> awaitedRunning = false;
        std::atomic<qint64> inFlightAtAwaitedStart = -1;
        std::atomic<bool> laterSawAwaited = true;
        std::atomic<bool> laterDone = false;

        QCOMPARE(decodeBytesInFlight(), 0);
        // Threads enough for a decode to start beside the two running, were the budget to let it.
        decodePool()->setMaxThreadCount(std::max(3, decodePool()->maxThreadCount()));
        {
            test::HeldPool held(*decodePool());
            for (int i = 0; i < 2; ++i) {
                startBudgetedDecode(cost, 0, [&] {
                    ++backgroundRunning;
                    backgroundGate.acquire();
                    ++backgroundDone;
                });
            }
            held.letGoAll();
            QTRY_COMPARE(backgroundRunning.load(), 2); // side by side

            startBudgetedDecode(cost, awaitedDecodePriority, [&] {
                awaitedRunning = true;
                inFlightAtAwaitedStart = decodeBytesInFlight();
                awaitedGate.acquire();
                awaitedRunning = false;
            });
            startBudgetedDecode(cost, 0, [&] {
                laterSawAwaited = awaitedRunning.load();
                laterDone = true;
            });
            backgroundGate.release(2);
            QTRY_VERIFY(awaitedRunning.load());
            QCOMPARE(backgroundDone.load(), 2);
            QCOMPARE(inFlightAtAwaitedStart.load(), cost);
            QVERIFY(!laterDone.load());
            awaitedGate.release();
            QTRY_VERIFY(laterDone.load());
            QVERIFY(!laterSawAwaited.load());
        }
        QTRY_COMPARE(decodeBytesInFlight(), 0);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestDecodeBudget test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_decode_budget.moc"
