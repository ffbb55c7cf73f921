/*
 * Runs a real FleetLink against a live TLS broker and watches it from outside, as an office client
 * would. A test takes settings from inputs(), changes what it needs, starts a link, and waits for
 * MQTT messages seen by a probe or for console lines gathered in m_lines. The QTRY macros keep the
 * event loop turning while they wait, so link, probes and coroutines advance on the one thread.
 * All tests share one broker, and with it the messages it retains, so live() and answered() filter
 * out the kept ones. Slots run in the order they are declared.
 */
#include "core/console.h"
#include "fleet/fleet_link.h"
#include "fleet/fleet_topics.h"
#include "support/mqtt_probe.h"
#include "support/noisy_jpeg.h"
#include "support/test_broker.h"

#include <QCoroSignal>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace vantra;
using test::MqttProbe;
using test::TestBroker;

namespace {

// In milliseconds. A QTRY wait ends as soon as its condition holds, so only a failing test takes
// the full minute.
constexpr int deadline = 60'000; // generous: a starved CI machine still gets there

// Holds a refresh until the test opens it.
class Gate final : public QObject
{
    Q_OBJECT
signals:
    // An emission wakes only coroutines already waiting on it. One sent while nobody waits is
    // lost, so a test must know that the refresh has started before it opens the gate.
    void opened();
};

QByteArray commandJson(const QString &name, const QString &requestId)
{
    // With "refresh" and "r-1" this gives {"command":"refresh","request_id":"r-1"}. An empty id is
    // still written, as an empty text, not left out.
    return QJsonDocument(QJsonObject{{QStringLiteral("command"), name}, {QStringLiteral("request_id"), requestId}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject json(const QByteArray &payload)
{
    // A payload that is not a JSON object gives an empty one, so a lookup in it yields an empty
    // text and the comparison fails with no need for a check here.
    return QJsonDocument::fromJson(payload).object();
}

// Messages that arrived while the probe was subscribed, not the ones the broker kept.
QList<QByteArray> live(const MqttProbe &probe, const QString &topic)
{
    QList<QByteArray> payloads;
    // A broker sets the retained flag only on copies it sends because of a new subscription. A
    // message published as retained reaches an existing subscriber with the flag off, and so
    // counts as live.
    for (const auto &message : probe.messages(topic))
        if (!message.retained)
            payloads.append(message.payload);
    return payloads;
}

bool answered(const MqttProbe &probe, const QString &topic, const QString &requestId)
{
    // Looks through the whole history, not just the last message, because another status may
    // follow the answer before the test looks.
    for (const auto &message : probe.messages(topic))
        if (!message.retained && json(message.payload).value(QStringLiteral("request_id")).toString() == requestId)
            return true;
    return false;
}


} // namespace

// The display's link against Debian's mosquitto with TLS, a password file and an ACL: its
// availability, the retained status, the office's commands, refusals, and the broker going away.
class TestFleetLink : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestBroker> m_broker;
    // Built from the same tenant and display id that inputs() hands to the link, so both sides
    // mean the same topics.
    const FleetTopics m_topics = FleetTopics::of(TestBroker::tenant, TestBroker::displayId);
    // Console lines since the current test or data row began. Filled by the sink from
    // initTestCase() and cleared by init().
    QStringList m_lines;
    // Read by the status callback each time it is called, so a test can change the verdict under a
    // running link.
    QString m_verdict = QStringLiteral("healthy");
    int m_refreshes = 0;

    // Settings that connect successfully. The callbacks capture this and not a copy, so they see
    // later changes to m_verdict and count into m_refreshes. Each call writes the password file
    // anew, so a test that wants another password has to write it after calling this.
    FleetLinkInputs inputs()
    {
        FleetLinkInputs inputs;
        inputs.tenant = TestBroker::tenant;
        inputs.displayId = TestBroker::displayId;
        inputs.settings.brokerUrl = m_broker->url();
        inputs.settings.caFile = m_broker->caFile();
        inputs.settings.username = TestBroker::displayUser;
        inputs.settings.passwordFile =
            m_broker->writeSecretFile(QStringLiteral("display-password"), TestBroker::displayPassword + '\n', 0600);
        inputs.settings.keepAliveSeconds = 5;
        inputs.status = [this] { return QJsonObject{{QStringLiteral("verdict"), m_verdict}}; };
        // Finishes without suspending, so a refresh is complete as soon as it is started. Tests
        // that need one in flight put their own coroutine here.
        inputs.refresh = [this]() -> QCoro::Task<> {
            ++m_refreshes;
            co_return;
        };
        return inputs;
    }

    // A client subscribed to everything under vantra/. A new one is sent the retained messages
    // first, which is how tests see what the broker kept. Returns null when it cannot connect, and
    // callers check that with QVERIFY, which can only leave the function it stands in.
    std::unique_ptr<MqttProbe> office()
    {
        auto probe = std::make_unique<MqttProbe>(*m_broker, TestBroker::officeUser, TestBroker::officePassword);
        if (!probe->connect({QStringLiteral("vantra/#")}))
            return nullptr;
        return probe;
    }

    // Matches a part of the line, with case.
    QStringList linesWith(const QString &text) const { return m_lines.filter(text); }

private slots:
    void initTestCase()
    {
        m_broker = std::make_unique<TestBroker>();
        QVERIFY(m_broker->start());
        // The sink holds this, so cleanupTestCase() takes it out before the test object goes away.
        console::setSink([this](const QString &text, bool) { m_lines.append(text); });
    }
    void cleanupTestCase() { console::setSink({}); }
    // Runs before each data row too, so the counts of lines and refreshes that the tests compare
    // belong to one row.
    void init()
    {
        m_lines.clear();
        m_verdict = QStringLiteral("healthy");
        m_refreshes = 0;
    }

    void onlineThenOfflineOnACleanEnd()
    {
        // Subscribed before the link exists. A probe that came later would get "online" with the
        // retained flag, and live() would drop it.
        auto watcher = office();
        QVERIFY(watcher);
        auto link = std::make_unique<FleetLink>(inputs());
        QVERIFY(link->start());
        QTRY_VERIFY_WITH_TIMEOUT(live(*watcher, m_topics.availability).contains("online"), deadline);
        QTRY_COMPARE_WITH_TIMEOUT(link->brokerState(), QStringLiteral("connected"), deadline);
        QCOMPARE(linesWith(QStringLiteral("Connected to the broker %1").arg(m_broker->url())).size(), 1);
        link.reset();
        QTRY_VERIFY_WITH_TIMEOUT(watcher->last(m_topics.availability)->payload == "offline", deadline);
        // This subscription is older than the message, so the flag is off even though the broker
        // stores it. The second probe gets the stored copy with the flag on.
        QVERIFY(!watcher->last(m_topics.availability)->retained);
        // Retained for whoever looks later.
        auto later = office();
        QVERIFY(later);
        QTRY_VERIFY_WITH_TIMEOUT(later->last(m_topics.availability).has_value(), deadline);
        QCOMPARE(later->last(m_topics.availability)->payload, QByteArray("offline"));
        QVERIFY(later->last(m_topics.availability)->retained);
    }

    // Killed without a word, the display is declared offline by the broker's last will.
    void offlineByTheWillWhenKilled()
    {
        auto watcher = office();
        QVERIFY(watcher);
        // Only the settings reach the other process. The status and refresh callbacks stay here,
        // and the runner leaves its own unset.
        const FleetLinkInputs settings = inputs();
        QProcess display;
        // The order is the one the runner reads by position. With the program name it counts seven
        // arguments, and with any other number it exits with 2.
        display.start(QStringLiteral(VANTRA_TEST_FLEET_RUNNER),
                      {settings.settings.brokerUrl, settings.settings.caFile, settings.settings.username,
                       settings.settings.passwordFile, settings.tenant, settings.displayId});
        QTRY_VERIFY_WITH_TIMEOUT(live(*watcher, m_topics.availability).contains("online"), deadline);
        // Counted before the kill, so that growth proves a new message and last() cannot be the
        // "online" seen above.
        const int before = int(live(*watcher, m_topics.availability).size());
        display.kill(); // SIGKILL
        QVERIFY(display.waitForFinished(deadline));
        QTRY_VERIFY_WITH_TIMEOUT(live(*watcher, m_topics.availability).size() > before, deadline);
        QCOMPARE(live(*watcher, m_topics.availability).last(), QByteArray("offline"));
    }

    void retainedStatusWithTheVerdict()
    {
        FleetLink link(inputs());
        QVERIFY(link.start());
        QTRY_COMPARE_WITH_TIMEOUT(link.brokerState(), QStringLiteral("connected"), deadline);
        // A monitor that comes later gets the status the broker kept.
        auto monitor = office();
        QVERIFY(monitor);
        QTRY_VERIFY_WITH_TIMEOUT(monitor->last(m_topics.status).has_value(), deadline);
        QVERIFY(monitor->last(m_topics.status)->retained);
        QCOMPARE(json(monitor->last(m_topics.status)->payload).value(QStringLiteral("verdict")).toString(),
                 QStringLiteral("healthy"));
        // The status callback returns nothing but the verdict, so the time was added by the link.
        QVERIFY(json(monitor->last(m_topics.status)->payload).contains(QStringLiteral("time")));
        // A new verdict is published at once (within the second that answers are kept apart).
        m_verdict = QStringLiteral("degraded");
        link.statusChanged();
        // The first status reached this probe as a retained copy, which live() leaves out, so this
        // waits for a fresh publication.
        QTRY_VERIFY_WITH_TIMEOUT(!live(*monitor, m_topics.status).isEmpty(), deadline);
        QCOMPARE(json(live(*monitor, m_topics.status).last()).value(QStringLiteral("verdict")).toString(),
                 QStringLiteral("degraded"));
    }

    void commands_data()
    {
        QTest::addColumn<bool>("toTheChain");
        QTest::newRow("the display's topic") << false;
        QTest::newRow("the chain's topic") << true;
    }
    void commands()
    {
        QFETCH(bool, toTheChain);
        // Only the topic of the command changes between the rows. The answers are expected on the
        // display's own topics either way.
        const QString topic = toTheChain ? m_topics.chainCommand : m_topics.command;
        FleetLinkInputs settings = inputs();
        const QByteArray screen = test::noisyJpeg(1920, 1080);
        // Guards the size check further down: a picture that already fitted would pass it without
        // being shrunk.
        QVERIFY(screen.size() > 100 * 1024);
        // Holds a reference to screen. The link is declared after it and so is destroyed first.
        settings.screenshot = [&] { return screen; };
        FleetLink link(settings);
        QVERIFY(link.start());
        auto desk = office();
        QVERIFY(desk);
        QTRY_COMPARE_WITH_TIMEOUT(link.brokerState(), QStringLiteral("connected"), deadline);

        desk->publish(topic, commandJson(QStringLiteral("refresh"), QStringLiteral("r-1")));
        QTRY_VERIFY_WITH_TIMEOUT(answered(*desk, m_topics.status, QStringLiteral("r-1")), deadline);
        QCOMPARE(m_refreshes, 1);

        // A second of slack for a timestamp cut to whole seconds: asked at 05.900 and stamped 05,
        // it still passes because the limit is 04.900.
        const QDateTime asked = QDateTime::currentDateTimeUtc().addSecs(-1);
        desk->publish(topic, commandJson(QStringLiteral("screenshot"), QStringLiteral("p-1")));
        QTRY_VERIFY_WITH_TIMEOUT(desk->last(m_topics.screenshot).has_value(), deadline);
        const QJsonObject shot = json(desk->last(m_topics.screenshot)->payload);
        QCOMPARE(shot.value(QStringLiteral("request_id")).toString(), QStringLiteral("p-1"));
        const QDateTime taken = QDateTime::fromString(shot.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        QVERIFY(taken.isValid() && taken >= asked);
        const QByteArray jpeg = QByteArray::fromBase64(shot.value(QStringLiteral("jpeg")).toString().toLatin1());
        // The limit applies to the decoded picture. As base64 text, 102400 bytes take 136536
        // characters.
        QVERIFY(jpeg.size() <= 100 * 1024);
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        QCOMPARE(QImage::fromData(jpeg, "JPEG").isNull(), false);

        desk->publish(topic, commandJson(QStringLiteral("status"), QStringLiteral("s-1")));
        QTRY_VERIFY_WITH_TIMEOUT(answered(*desk, m_topics.status, QStringLiteral("s-1")), deadline);
    }

    void badCommandsAreOneLineEach_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("line");
        QTest::newRow("not JSON") << QByteArray("{refresh") << "not a JSON object";
        QTest::newRow("unknown") << commandJson(QStringLiteral("reboot"), QString()) << "unknown command \"reboot\"";
        // Valid JSON with a known command, 65573 bytes long, so nothing but its size can get it
        // refused.
        QTest::newRow("oversized") << commandJson(QStringLiteral("refresh"), QString(64 * 1024, u'x'))
                                   << "more than the 4096";
    }
    void badCommandsAreOneLineEach()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, line);
        FleetLink link(inputs());
        QVERIFY(link.start());
        auto desk = office();
        QVERIFY(desk);
        QTRY_COMPARE_WITH_TIMEOUT(link.brokerState(), QStringLiteral("connected"), deadline);
        desk->publish(m_topics.command, payload);
        // Commands are taken in order: once this one is answered, the bad one was seen.
        desk->publish(m_topics.command, commandJson(QStringLiteral("status"), QStringLiteral("after")));
        QTRY_VERIFY_WITH_TIMEOUT(answered(*desk, m_topics.status, QStringLiteral("after")), deadline);
        QCOMPARE(linesWith(QStringLiteral("Ignored")).size(), 1);
        QVERIFY2(linesWith(QStringLiteral("Ignored")).first().contains(line), qPrintable(m_lines.join(u'\n')));
        // The oversized row names a real refresh, so this would catch a command that was reported
        // as ignored and carried out all the same.
        QCOMPARE(m_refreshes, 0);
    }

    // Hundreds of refreshes a second make one load in flight and one waiting, no more.
    void aCommandFloodIsCoalesced()
    {
        Gate gate;
        int started = 0;
        int finished = 0;
        FleetLinkInputs settings = inputs();
        settings.refresh = [&]() -> QCoro::Task<> {
            // Counted before the wait. Once a test sees the new number, that load is already
            // suspended at the gate and the next emission will reach it.
            ++started;
            co_await qCoro(&gate, &Gate::opened);
            ++finished;
        };
        FleetLink link(settings);
        QVERIFY(link.start());
        auto desk = office();
        QVERIFY(desk);
        QTRY_COMPARE_WITH_TIMEOUT(link.brokerState(), QStringLiteral("connected"), deadline);
        for (int i = 0; i < 500; ++i)
            desk->publish(i % 2 ? m_topics.command : m_topics.chainCommand,
                          commandJson(QStringLiteral("refresh"), QStringLiteral("f-%1").arg(i)));
        // Sent last and answered while the first load is still held, which shows that the link
        // goes on taking commands during a refresh. Only after this answer does a count of one
        // load say anything about the flood.
        desk->publish(m_topics.command, commandJson(QStringLiteral("status"), QStringLiteral("flooded")));
        QTRY_VERIFY_WITH_TIMEOUT(answered(*desk, m_topics.status, QStringLiteral("flooded")), deadline);
        QCOMPARE(started, 1);
        emit gate.opened();
        // The second load must be at the gate before it is opened again, otherwise the emission is
        // lost and the load never finishes.
        QTRY_COMPARE_WITH_TIMEOUT(started, 2, deadline);
        emit gate.opened();
        QTRY_COMPARE_WITH_TIMEOUT(finished, 2, deadline);
        // Five hundred requests, two loads: the one in flight, and one for all that came in
        // meanwhile.
        QCOMPARE(started, 2);
        // The load that ran last answers for the newest request.
        QTRY_VERIFY_WITH_TIMEOUT(answered(*desk, m_topics.status, QStringLiteral("f-499")), deadline);
    }

    void refusedWithOneLine_data()
    {
        QTest::addColumn<bool>("wrongCa");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("line");
        // Each row has a single fault. Here the password is right and TLS fails before it would be
        // sent; in the other row the CA is right and the broker turns the login down.
        QTest::newRow("a CA that did not sign the broker's certificate")
            << true << TestBroker::displayPassword << "certificate verify failed";
        QTest::newRow("a wrong password") << false << QByteArray("not-the-password") << "not authorised";
    }
    void refusedWithOneLine()
    {
        QFETCH(bool, wrongCa);
        QFETCH(QByteArray, password);
        QFETCH(QString, line);
        auto watcher = office();
        QVERIFY(watcher);
        FleetLinkInputs settings = inputs();
        if (wrongCa)
            settings.settings.caFile = m_broker->otherCaFile();
        // Has to follow inputs(), which writes the right password under this same name.
        settings.settings.passwordFile =
            m_broker->writeSecretFile(QStringLiteral("display-password"), password + '\n', 0600);
        const int seenBefore = m_broker->connectionsSeen();
        FleetLink link(settings);
        QVERIFY(link.start());
        // Three attempts, with waits between them, and still one line.
        QTRY_VERIFY_WITH_TIMEOUT(m_broker->connectionsSeen() >= seenBefore + 3, deadline);
        QTRY_COMPARE_WITH_TIMEOUT(linesWith(QStringLiteral("Cannot connect to the broker")).size(), 1, deadline);
        QVERIFY2(linesWith(QStringLiteral("Cannot connect")).first().contains(line), qPrintable(m_lines.join(u'\n')));
        // Counts all console output, so a repeated attempt may not add a line with other wording
        // either.
        QCOMPARE(m_lines.size(), 1);
        QVERIFY(!m_lines.first().contains(QString::fromLatin1(password)));
        QVERIFY(!link.isConnected());
        QVERIFY(link.brokerState().startsWith(QStringLiteral("disconnected: ")));
        // The watcher was subscribed before the link started, so an "online" at any point would be
        // in its live messages.
        QVERIFY(!live(*watcher, m_topics.availability).contains("online"));
    }

    void aSecretFileOthersMayReadIsRefused_data()
    {
        QTest::addColumn<bool>("keyFile");
        QTest::newRow("the password file") << false;
        QTest::newRow("the key file") << true;
    }
    void aSecretFileOthersMayReadIsRefused()
    {
        QFETCH(bool, keyFile);
        FleetLinkInputs settings = inputs();
        // Mode 0644 lets the group and all others read the file.
        const QString open = m_broker->writeSecretFile(QStringLiteral("open-secret"), "open-secret-text\n", 0644);
        if (keyFile) {
            // The password file from inputs() stays as it was, readable by its owner alone, so in
            // this row the refusal has to come from the key.
            settings.settings.certFile = m_broker->caFile();
            settings.settings.keyFile = open;
        } else {
            settings.settings.passwordFile = open;
        }
        const int seenBefore = m_broker->connectionsSeen();
        FleetLink link(settings);
        QVERIFY(!link.start());
        QCOMPARE(m_lines.size(), 1);
        QVERIFY2(m_lines.first().contains(open) && m_lines.first().contains(QStringLiteral("other users")),
                 qPrintable(m_lines.first()));
        QVERIFY(!m_lines.first().contains(QStringLiteral("open-secret-text")));
        // "not connecting" is the state after start() has refused. A link that started and has no
        // connection reports "disconnected: " and a reason.
        QVERIFY(link.brokerState().startsWith(QStringLiteral("not connecting")));
        // The refusal comes before any connection: the broker has seen nobody new.
        QCOMPARE(m_broker->connectionsSeen(), seenBefore);
    }

    // Last: it stops the broker that the others use.
    void theBrokerStoppedAndStartedAgain()
    {
        FleetLink link(inputs());
        QVERIFY(link.start());
        QTRY_COMPARE_WITH_TIMEOUT(link.brokerState(), QStringLiteral("connected"), deadline);
        m_broker->stop();
        QTRY_COMPARE_WITH_TIMEOUT(linesWith(QStringLiteral("Lost the connection to the broker")).size(), 1, deadline);
        QVERIFY(link.brokerState().startsWith(QStringLiteral("disconnected: ")));
        // Attempts fail while it is away: no more lines than the first of them.
        const int seenBefore = m_broker->connectionsSeen();
        QVERIFY(m_broker->start());
        // Nothing calls start() again, so the running link has found the broker by its own
        // attempts.
        QTRY_COMPARE_WITH_TIMEOUT(link.brokerState(), QStringLiteral("connected"), deadline);
        QCOMPARE(linesWith(QStringLiteral("is back")).size(), 1);
        QVERIFY(m_broker->connectionsSeen() > seenBefore);
        // None or one, depending on whether an attempt fell into the time the broker was away.
        QVERIFY2(linesWith(QStringLiteral("Cannot connect")).size() <= 1, qPrintable(m_lines.join(u'\n')));
        // The broker kept nothing: online and the status are there again.
        auto monitor = office();
        QVERIFY(monitor);
        QTRY_VERIFY_WITH_TIMEOUT(monitor->last(m_topics.status).has_value(), deadline);
        QTRY_VERIFY_WITH_TIMEOUT(monitor->last(m_topics.availability).has_value(), deadline);
        QCOMPARE(monitor->last(m_topics.availability)->payload, QByteArray("online"));
    }
};

QTEST_GUILESS_MAIN(TestFleetLink)
#include "test_fleet_link.moc"
