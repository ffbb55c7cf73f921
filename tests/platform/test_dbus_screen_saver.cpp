#include "core/console.h"
#include "platform/unix/dbus_screen_saver.h"
#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QFile>
#include <QTest>

#include <signal.h>

using namespace vantra;

namespace {

// Stops a process (SIGSTOP) for as long as it exists.
class StoppedProcess final
{
public:
    explicit StoppedProcess(qint64 pid) : m_pid(pid_t(pid))
    {
        if (::kill(m_pid, SIGSTOP) != 0)
            return;
        // The signal takes effect a moment later: /proc tells when the process stands still.
        m_stopped = QTest::qWaitFor([this] { return state() == 'T'; });
    }
    ~StoppedProcess() { ::kill(m_pid, SIGCONT); }
    StoppedProcess(const StoppedProcess &) = delete;
    StoppedProcess &operator=(const StoppedProcess &) = delete;

    bool isStopped() const { return m_stopped; }

private:
    // The state letter of /proc/<pid>/stat, after the command's name in parentheses.
    char state() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray line = stat.readAll();
        const qsizetype end = line.lastIndexOf(')');
        return end >= 0 && end + 2 < line.size() ? line.at(end + 2) : 0;
    }

    const pid_t m_pid;
    bool m_stopped = false;
};

// Stands in for a desktop's screen saver service and records the calls it receives.
class StandInScreenSaver final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    QStringList calls;

public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        // The two-argument arg() fills %1 and %2 together, then the next one fills %3 with the
        // cookie about to be returned, so an entry can be matched with its later UnInhibit.
        calls << QStringLiteral("Inhibit(%1, %2) -> %3").arg(application, reason).arg(m_next);
        return m_next++;
    }
    void UnInhibit(uint cookie) { calls << QStringLiteral("UnInhibit(%1)").arg(cookie); }

private:
    uint m_next = 41;
};

// One inhibition of the stand-in portal below: closing the request ends it.
class StandInRequest final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    StandInRequest(QString path, QStringList &calls, QObject *parent)
        : QObject(parent)
        , m_path(std::move(path))
        , m_calls(calls)
    {}

public slots:
    void Close() { m_calls << QStringLiteral("Close(%1)").arg(m_path); }

private:
    QString m_path;
    // Refers to the portal's own list, so that Close is recorded in order among the Inhibit calls.
    // The list must outlive the use of this object, which the portal owns as its parent.
    QStringList &m_calls;
};

// Stands in for the desktop portal's Inhibit and records the calls it receives.
class StandInPortal final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public:
    QStringList calls;
    // QDBusConnection has no default constructor, so this starts as a placeholder. The test must
    // assign the serving connection before the first Inhibit, which registers its request there.
    QDBusConnection bus{QString()};

public slots:
    QDBusObjectPath Inhibit(const QString &window, uint flags, const QVariantMap &options)
    {
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1").arg(++m_requests);
        calls << QStringLiteral("Inhibit(\"%1\", %2, %3) -> %4")
                     .arg(window, QString::number(flags), options.value("reason").toString(), path);
        // The request is exported before its path is returned, so the caller can close it as soon
        // as it has the reply.
        bus.registerObject(path, new StandInRequest(path, calls, this), QDBusConnection::ExportAllSlots);
        return QDBusObjectPath(path);
    }

private:
    int m_requests = 0;
};

const QString inhibit = QStringLiteral("Inhibit(Vantra CFD, Showing the slideshow) -> %1");

} // namespace

// The D-Bus side of the screen saver inhibitor, against a private session bus.
class TestDBusScreenSaver : public QObject
{
    Q_OBJECT

    test::PrivateBus m_bus;
    QStringList m_lines;
    std::unique_ptr<StandInScreenSaver> m_standIn;
    QDBusConnection connect() { return m_bus.connect(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_bus.start());
        console::setSink([this](const QString &text, bool) { m_lines << text; });
    }

    void cleanupTestCase()
    {
        console::setSink({});
    }

    void init()
    {
        // A new object starts again at cookie 41 with no calls, so the expected strings do not
        // depend on the order of the tests.
        m_standIn = std::make_unique<StandInScreenSaver>();
        m_lines.clear();
    }

    void cleanup()
    {
        QDBusConnection service = QDBusConnection(QStringLiteral("service"));
        if (!service.isConnected())
            return;
        service.unregisterService("org.freedesktop.ScreenSaver");
        service.unregisterObject("/org/freedesktop/ScreenSaver");
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    }

    void inhibitsAndReleasesWithItsCookie()
    {
        QDBusConnection service = m_bus.connect(QStringLiteral("service"));
        QVERIFY(service.registerObject("/org/freedesktop/ScreenSaver", m_standIn.get(),
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService("org.freedesktop.ScreenSaver"));
        DBusScreenSaver saver(connect());

        saver.setInhibited(true);
        QTRY_COMPARE(m_standIn->calls, QStringList{inhibit.arg(41)});
        saver.setInhibited(true);
        saver.setInhibited(false);
        QTRY_COMPARE(m_standIn->calls, (QStringList{inhibit.arg(41), "UnInhibit(41)"}));

        // Quick changes of mind end in the last one, with every inhibition released in turn.
        saver.setInhibited(true);
        saver.setInhibited(false);
        saver.setInhibited(true);
        QTRY_VERIFY(saver.isSettled());
        const QStringList calls = m_standIn->calls.mid(2);
        QCOMPARE(calls.last(), inhibit.arg(41 + (calls.size() + 1) / 2));
        QCOMPARE(m_lines, QStringList());
    }

    void thePortalInhibitsIdlenessAndClosesItsRequest()
    {
        QDBusConnection service = m_bus.connect(QStringLiteral("service"));
        StandInPortal portal;
        portal.bus = service;
        QVERIFY(service.registerObject("/org/freedesktop/portal/desktop", &portal,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService("org.freedesktop.portal.Desktop"));
        DBusScreenSaver saver(connect(), DBusScreenSaver::Service::portal);

        for (const bool inhibited : {true, false, true}) {
            saver.setInhibited(inhibited);
            QTRY_VERIFY(saver.isSettled());
        }
        // Flag 8: idleness, which covers the screen saver and the monitor's blanking.
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1");
        const QString inhibition = QStringLiteral("Inhibit(\"\", 8, Showing the slideshow) -> ") + request;
        QCOMPARE(portal.calls,
                 (QStringList{inhibition.arg(1), "Close(" + request.arg(1) + ")", inhibition.arg(2)}));
        service.unregisterService("org.freedesktop.portal.Desktop");
        QCOMPARE(m_lines, QStringList());
    }

    void withoutTheServiceNothingHappens()
    {
        DBusScreenSaver saver(connect());
        {
            // The bus stands still meanwhile: its answer, that no one offers the service, cannot
            // come before the call is under way, however the machine schedules it.
            const StoppedProcess stoppedBus(m_bus.processId());
            QVERIFY(stoppedBus.isStopped());
            saver.setInhibited(true);
            QVERIFY(!saver.isSettled());
        }
        QTRY_VERIFY(saver.isSettled());
        saver.setInhibited(false);
        QCOMPARE(m_lines, QStringList());
        QCOMPARE(m_standIn->calls, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestDBusScreenSaver)
#include "test_dbus_screen_saver.moc"
