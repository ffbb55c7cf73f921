#include "core/console.h"
#include "platform/unix/dbus_screen_saver.h"

#include <QDBusConnection>
#include <QProcess>
#include <QTest>

using namespace vantra;

namespace {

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
        calls << QStringLiteral("Inhibit(%1, %2) -> %3").arg(application, reason).arg(m_next);
        return m_next++;
    }
    void UnInhibit(uint cookie) { calls << QStringLiteral("UnInhibit(%1)").arg(cookie); }

private:
    uint m_next = 41;
};

const QString inhibit = QStringLiteral("Inhibit(Vantra CFD, Showing the slideshow) -> %1");

} // namespace

// The D-Bus side of the screen saver inhibitor, against a private session bus.
class TestDBusScreenSaver : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    QString m_address;
    QStringList m_lines;
    std::unique_ptr<StandInScreenSaver> m_standIn;
    int m_connections = 0;

    QDBusConnection connect()
    {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("c%1").arg(++m_connections));
    }

private slots:
    void initTestCase()
    {
        m_bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        QVERIFY2(m_bus.waitForStarted(), "dbus-daemon is missing (scripts/install-deps.sh installs it)");
        QTRY_VERIFY(m_bus.canReadLine());
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        console::setSink([this](const QString &text, bool) { m_lines << text; });
    }

    void cleanupTestCase()
    {
        console::setSink({});
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    void init()
    {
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
        QDBusConnection service = QDBusConnection::connectToBus(m_address, QStringLiteral("service"));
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

    void withoutTheServiceNothingHappens()
    {
        DBusScreenSaver saver(connect());
        saver.setInhibited(true);
        QVERIFY(!saver.isSettled());
        QTRY_VERIFY(saver.isSettled());
        saver.setInhibited(false);
        QCOMPARE(m_lines, QStringList());
        QCOMPARE(m_standIn->calls, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestDBusScreenSaver)
#include "test_dbus_screen_saver.moc"
