#include "support/notify_socket.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;
using vantra::test::NotifySocket;

namespace {

constexpr std::chrono::milliseconds patience = vantra::test::notifyPatience;

class Probe final
{
public:
    Probe(const NotifySocket &socket, const QByteArray &watchdogUsec)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NOTIFY_SOCKET"), socket.path());
        environment.remove(QStringLiteral("WATCHDOG_PID"));
        if (watchdogUsec.isEmpty())
            environment.remove(QStringLiteral("WATCHDOG_USEC"));
        else
            environment.insert(QStringLiteral("WATCHDOG_USEC"), QString::fromLatin1(watchdogUsec));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(VANTRA_WATCHDOG_PROBE));
    }
    ~Probe()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(static_cast<int>(patience.count())))
            m_process.kill();
    }

    QByteArray line()
    {
        while (!m_process.canReadLine() && m_process.waitForReadyRead(static_cast<int>(patience.count()))) {
        }
        return m_process.readLine().trimmed();
    }
    // Ends the probe (an empty line) and gives what it wrote to standard error.
    QByteArray end()
    {
        send("");
        m_process.waitForFinished(static_cast<int>(patience.count()));
        return m_process.readAllStandardError();
    }
    void send(const QByteArray &line)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten();
    }

private:
    QProcess m_process;
};

} // namespace

// The watchdog of the systemd user unit as systemd sees it: the datagrams on a real NOTIFY_SOCKET
// from a process with the watchdog on its event loop.
class TestSystemdWatchdog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void pingsAtHalfTheWatchdogTime_data()
    {
        QTest::addColumn<QByteArray>("watchdogUsec");
        QTest::addColumn<int>("intervalMs");
        QTest::newRow("WatchdogSec=0.4") << QByteArray("400000") << 200;
        QTest::newRow("WatchdogSec=30") << QByteArray("30000000") << 15000;
        QTest::newRow("no watchdog") << QByteArray() << 0;
    }
    void pingsAtHalfTheWatchdogTime()
    {
        QFETCH(QByteArray, watchdogUsec);
        QFETCH(int, intervalMs);
        NotifySocket socket(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u'=', u'-')));
        QVERIFY(socket.bound());
        // Started before the probe: every ping is sent after it, however late it is read.
        QElapsedTimer sinceStart;
        sinceStart.start();
        Probe probe(socket, watchdogUsec);
        QCOMPARE(probe.line(), QByteArray("interval ") + QByteArray::number(intervalMs));

        QCOMPARE(socket.next(), QByteArray("READY=1"));
        if (intervalMs == 0 || intervalMs > 1000) {
            // Only the first ping comes at once; with no watchdog not even that.
            if (intervalMs > 0)
                QCOMPARE(socket.next(), QByteArray("WATCHDOG=1"));
            QCOMPARE(socket.next(500ms), QByteArray());
            return;
        }
        // Counted, not timed, but never faster than the interval (a timer may fire a little early):
        // the fifth ping, one at once and four after it, comes four intervals after the start at
        // the earliest. A slow machine only makes it later.
        constexpr int pings = 5;
        for (int i = 0; i < pings; ++i)
            QCOMPARE(socket.next(), QByteArray("WATCHDOG=1"));
        QVERIFY2(sinceStart.elapsed() >= (pings - 1) * intervalMs * 9 / 10,
                 qPrintable(QString::number(sinceStart.elapsed())));
    }

    // A socket that is not there (systemd gone): one line, not one at every ping.
    void aLostSocketIsReportedOnce()
    {
        const NotifySocket gone(m_dir.filePath(QStringLiteral("not-bound/notify")));
        Probe probe(gone, "200000");
        QCOMPARE(probe.line(), QByteArray("interval 100"));
        // Once it has answered, it has tried READY=1 and the first ping.
        probe.send("block");
        QCOMPARE(probe.line(), QByteArray("blocked"));
        probe.send("go");
        QCOMPARE(probe.line(), QByteArray("unblocked"));
        const QList<QByteArray> lines = probe.end().trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("Cannot tell systemd \"READY=1\": "), lines.first().constData());
    }

    void pingsStopWhileTheEventLoopIsBlocked()
    {
        NotifySocket socket(m_dir.filePath(QStringLiteral("blocked")));
        QVERIFY(socket.bound());
        Probe probe(socket, "200000");
        QCOMPARE(probe.line(), QByteArray("interval 100"));
        QCOMPARE(socket.next(), QByteArray("READY=1"));
        QCOMPARE(socket.next(), QByteArray("WATCHDOG=1"));
        QCOMPARE(socket.next(), QByteArray("WATCHDOG=1"));

        probe.send("block");
        QCOMPARE(probe.line(), QByteArray("blocked"));
        socket.drain();
        // Ten intervals without a ping: a slower machine can only make fewer.
        QCOMPARE(socket.next(1000ms), QByteArray());

        probe.send("go");
        QCOMPARE(probe.line(), QByteArray("unblocked"));
        QCOMPARE(socket.next(), QByteArray("WATCHDOG=1"));
    }
};

QTEST_GUILESS_MAIN(TestSystemdWatchdog)
#include "test_systemd_watchdog.moc"
