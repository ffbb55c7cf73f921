#include "core/console.h"
#include "platform/unix/gnome_start_overview.h"
#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTest>

using namespace vantra;

namespace {

const QString shell = QStringLiteral("org.gnome.Shell");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");

// Stands in for GNOME Shell's OverviewActive: read, set (or refused) and announced as the shell
// announces it.
class StandInShell final : public QDBusVirtualObject
{
    Q_OBJECT

public:
    // Takes the connection that also owns the shell's name: setOverview() sends its signal through
    // it, and a listener matching on the sender's name would not get one sent from another
    // connection.
    explicit StandInShell(QDBusConnection bus) : m_bus(std::move(bus)) {}

    int reads = 0;
    QList<bool> sets; // every value set
    bool refuse = false;

    void setOverview(bool active)
    {
        m_active = active;
        QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/gnome/Shell"), properties,
                                                          QStringLiteral("PropertiesChanged"));
        changed.setArguments({shell, QVariantMap{{QStringLiteral("OverviewActive"), active}}, QStringList()});
        m_bus.send(changed);
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QVariantList arguments = message.arguments();
        // False leaves the answer to Qt, which sends an error. GetAll ends here too: it has one
        // argument, so value(1) is an invalid QVariant and its text is empty.
        if (message.interface() != properties || arguments.value(1).toString() != u"OverviewActive")
            return false;
        if (message.member() == u"Get") {
            ++reads;
            // Get returns a D-Bus variant, so the bool is wrapped in a QDBusVariant; a bare bool
            // would give the reply another signature.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_active))));
        } else if (message.member() == u"Set") {
            const bool active = arguments.value(2).value<QDBusVariant>().variant().toBool();
            // Recorded before a refusal, so the refused row sees the same single false as the
            // others.
            sets << active;
            if (refuse) {
                connection.send(message.createErrorReply(QDBusError::AccessDenied, "Not for you"));
                return true;
            }
            connection.send(message.createReply());
            setOverview(active);
        }
        return true;
    }

private:
    QDBusConnection m_bus;
    bool m_active = false;
};

const QString leaving = QStringLiteral(
    "GNOME Shell shows its overview over the monitors: leaving it, so that the customer's monitor shows the "
    "slideshow.");

} // namespace

// Leaving GNOME Shell's overview of its start, against a private session bus.
class TestGnomeStartOverview : public QObject
{
    Q_OBJECT

    test::PrivateBus m_bus;
    QStringList m_lines;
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

    void init() { m_lines.clear(); }

    // The stand-in's connection closes, and the next case starts once the bus has let its name go:
    // the bus may see the close after the next case's first call.
    void cleanup()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("shell"));
        QDBusConnection observer = m_bus.connect(QStringLiteral("observer"));
        QTRY_VERIFY(!observer.interface()->isServiceRegistered(shell).value());
    }

    void theOverviewOfTheStartIsLeft_data()
    {
        QTest::addColumn<bool>("openAtTheCall");
        QTest::addColumn<bool>("refused");
        QTest::newRow("open") << true << false;
        QTest::newRow("opening after") << false << false;
        QTest::newRow("refused") << true << true;
    }

    void theOverviewOfTheStartIsLeft()
    {
        QFETCH(bool, openAtTheCall);
        QFETCH(bool, refused);
        QDBusConnection bus = m_bus.connect(QStringLiteral("shell"));
        StandInShell standIn(bus);
        standIn.refuse = refused;
        QVERIFY(bus.registerVirtualObject("/org/gnome/Shell", &standIn));
        QVERIFY(bus.registerService(shell));
        if (openAtTheCall)
            standIn.setOverview(true);
        GnomeStartOverview overview(connect());

        overview.leave();
        if (!openAtTheCall) {
            // Once the program has found it closed.
            QTRY_COMPARE(standIn.reads, 1);
            // The read has answered false by now, so it is the signal sent here that tells of the
            // opening.
            standIn.setOverview(true);
        }
        QTRY_COMPARE(standIn.sets, QList<bool>{false});
        QVERIFY(!overview.isWatching());
        QStringList said{leaving};
        if (refused) {
            said << QStringLiteral(
                "GNOME Shell's overview could not be left, and covers the customer's monitor "
                "until somebody leaves it: Not for you");
        }
        QTRY_COMPARE(m_lines, said);
    }

    void withoutGnomeShellNothingHappens()
    {
        GnomeStartOverview overview(connect());
        overview.leave();
        // leave() returns before it has found that there is no shell, so it still watches here and
        // stops once the event loop has run.
        QVERIFY(overview.isWatching());
        QTRY_VERIFY(!overview.isWatching());
        QCOMPARE(m_lines, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestGnomeStartOverview)
#include "test_gnome_start_overview.moc"
