#include "health/display_health.h"
#include "health/status_line.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using vantra::CampaignKind;
using vantra::DisplayHealth;
using vantra::HealthState;

Q_DECLARE_METATYPE(HealthState)

namespace {

const QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// A health on a clock the test moves, showing a whole campaign of three pictures on the customer
// monitor, full screen: the healthy display each case then spoils.
struct Rig
{
    QDateTime now = start;
    DisplayHealth health{QStringLiteral("cfd-7f3a"), QStringLiteral("Bakery till 2"), QStringLiteral("0.1.0"),
                         [this] { return now; }};

    Rig()
    {
        health.placement(true, true, QStringLiteral("HDMI-1"));
        health.screenSaverHeld(true);
        health.loadEnded(true, QStringLiteral("[a, b, c]"));
        health.campaignSwappedIn(3, CampaignKind::whole);
        health.itemShown(QStringLiteral("http://shop/a.jpg"), 0, 3, 5s);
    }
};

} // namespace

class TestDisplayHealth : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<HealthState>("state");
        QTest::addColumn<QString>("reason");

        QTest::newRow("a whole campaign rotating")
            << "" << HealthState::ok << "Showing the campaign of 3 items";
        QTest::newRow("the first load under way")
            << "starting" << HealthState::degraded << "Starting: the campaign is loading";
        QTest::newRow("the window not placed yet")
            << "not placed" << HealthState::degraded << "Starting: the window is not placed yet";
        QTest::newRow("a failed load, older pictures on show")
            << "load failed" << HealthState::degraded
            << "The last load failed, older pictures stay on show: The campaign service answered 503";
        QTest::newRow("the remembered campaign")
            << "remembered" << HealthState::degraded
            << "The remembered campaign (3 items) is shown from the cache";
        QTest::newRow("a partial campaign")
            << "partial" << HealthState::degraded << "A partial campaign is shown: 2 items arrived";
        QTest::newRow("no screen saver hold")
            << "no hold" << HealthState::degraded << "The screen saver is not held off";
        QTest::newRow("nothing shown after a load")
            << "nothing shown" << HealthState::failing
            << "Nothing is shown: The campaign service answered 503; nothing is shown";
        QTest::newRow("no customer monitor") << "no monitor" << HealthState::failing
                                             << "No customer monitor is connected; the window is on eDP-1";
        QTest::newRow("not full screen on it")
            << "not full screen" << HealthState::failing
            << "The window is not full screen on the customer monitor; it is on eDP-1";
        QTest::newRow("a picture beyond its turn and two beats")
            << "stalled" << HealthState::failing
            << "The rotation stalled: item 1 of 3 has been "
               "on show for 16 s";
        QTest::newRow("a picture late by less than two beats")
            << "late" << HealthState::ok << "Showing the campaign of 3 items";
        QTest::newRow("a long video within its length")
            << "long video" << HealthState::ok << "Showing the campaign of 3 items";
        QTest::newRow("a video that plays on")
            << "video plays on" << HealthState::ok << "Showing the campaign of 3 items";
        QTest::newRow("a campaign of one never stalls")
            << "one item" << HealthState::ok << "Showing the campaign of 1 item";
        QTest::newRow("proof of display failing")
            << "proof failing" << HealthState::failing
            << "Proof of display fails: the screen shows another picture";
        QTest::newRow("failing outranks degraded")
            << "no monitor, remembered" << HealthState::failing
            << "No customer monitor is connected; the window is on eDP-1";
    }
    void verdict()
    {
        QFETCH(QString, change);
        QFETCH(HealthState, state);
        QFETCH(QString, reason);
        const QString failedLoad = QStringLiteral("The campaign service answered 503");
        Rig rig;
        DisplayHealth &health = rig.health;
        if (change == QLatin1String("starting")) {
            DisplayHealth fresh{{}, {}, {}, [&rig] { return rig.now; }};
            rig.now = start.addSecs(60);
            QCOMPARE(fresh.verdict().state, state);
            QCOMPARE(fresh.verdict().reason, reason);
            return;
        }
        if (change == QLatin1String("not placed")) {
            DisplayHealth fresh{{}, {}, {}, [&rig] { return rig.now; }};
            fresh.loadEnded(true, QStringLiteral("[a]"));
            fresh.campaignSwappedIn(1, CampaignKind::whole);
            fresh.itemShown(QStringLiteral("http://shop/a.jpg"), 0, 1, 5s);
            QCOMPARE(fresh.verdict().reason, reason);
            QCOMPARE(fresh.verdict().state, state);
            return;
        }
        if (change == QLatin1String("load failed"))
            health.loadEnded(false, failedLoad);
        if (change.contains(QLatin1String("remembered")))
            health.campaignSwappedIn(3, CampaignKind::remembered);
        if (change == QLatin1String("partial"))
            health.campaignSwappedIn(2, CampaignKind::partial);
        if (change == QLatin1String("no hold"))
            health.screenSaverHeld(false);
        if (change == QLatin1String("nothing shown")) {
            health.campaignSwappedIn(0, CampaignKind::whole);
            health.loadEnded(false, failedLoad + QStringLiteral("; nothing is shown"));
        }
        if (change.contains(QLatin1String("no monitor")))
            health.placement(false, false, QStringLiteral("eDP-1"));
        if (change == QLatin1String("not full screen"))
            health.placement(true, false, QStringLiteral("eDP-1"));
        if (change == QLatin1String("stalled"))
            rig.now = start.addSecs(16);
        if (change == QLatin1String("late"))
            rig.now = start.addSecs(14);
        if (change == QLatin1String("long video")) {
            health.itemShown(QStringLiteral("http://shop/b.mp4"), 1, 3, 120s);
            rig.now = start.addSecs(100);
        }
        if (change == QLatin1String("video plays on")) {
            rig.now = start.addSecs(5);
            health.itemHoldsTurn();
            rig.now = start.addSecs(50 * 60);
        }
        if (change == QLatin1String("one item")) {
            health.campaignSwappedIn(1, CampaignKind::whole);
            health.itemShown(QStringLiteral("http://shop/a.jpg"), 0, 1, 5s);
            rig.now = start.addSecs(3600);
        }
        if (change == QLatin1String("proof failing"))
            health.proofResult(false, QStringLiteral("the screen shows another picture"));
        QCOMPARE(health.verdict().reason, reason);
        QCOMPARE(health.verdict().state, state);
    }

    // The fleet publishes on changed(): once for each change of the verdict or of the campaign, also
    // when only time has stalled the rotation, and not for a figure that changes neither.
    void changedSignal()
    {
        Rig rig;
        QSignalSpy changed(&rig.health, &DisplayHealth::changed);
        rig.health.cacheFigures(1000, 3, 1'000'000);
        rig.health.itemShown(QStringLiteral("http://shop/b.jpg"), 1, 3, 5s);
        QCOMPARE(changed.count(), 0);
        rig.health.campaignSwappedIn(4, CampaignKind::whole);
        QCOMPARE(changed.count(), 1);
        rig.now = start.addSecs(60);
        rig.health.recheck();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(rig.health.verdict().state, HealthState::failing);
        rig.health.recheck();
        QCOMPARE(changed.count(), 2);
    }

    // --status --json and the fleet's status carry the whole health, and a URL's password never.
    void jsonHoldsTheHealthWithoutSecrets()
    {
        Rig rig;
        rig.health.itemShown(QStringLiteral("https://shop:s3cret@cdn.example/b.jpg"), 1, 3, 5s);
        rig.health.cacheFigures(1000, 3, 1'000'000);
        rig.now = start.addSecs(90);
        const QJsonObject json = rig.health.toJson();
        const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
        QVERIFY2(!text.contains("s3cret"), text.constData());
        QCOMPARE(json[QStringLiteral("item")][QStringLiteral("url")].toString(),
                 QStringLiteral("https://shop:***@cdn.example/b.jpg"));
        QCOMPARE(json[QStringLiteral("state")].toString(), QStringLiteral("failing"));
        QCOMPARE(json[QStringLiteral("display")][QStringLiteral("name")].toString(),
                 QStringLiteral("Bakery till 2"));
        QCOMPARE(json[QStringLiteral("campaign")][QStringLiteral("kind")].toString(),
                 QStringLiteral("whole"));
        QCOMPARE(json[QStringLiteral("uptimeSeconds")].toInteger(), 90);
        QCOMPARE(json[QStringLiteral("cache")][QStringLiteral("files")].toInteger(), 3);
        QCOMPARE(json[QStringLiteral("rotationAdvances")].toInteger(), 1);
        QVERIFY(json[QStringLiteral("residentMemoryBytes")].toInteger() > 0);
    }

    // The monitoring plugin's line and exit status, from the JSON the running program answers with.
    void statusLine_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QString>("start");
        QTest::newRow("ok")
            << "" << 0
            << "VANTRA-CFD OK - Bakery till 2: Showing the campaign of 3 items | campaign_items=3 item=1";
        QTest::newRow("degraded")
            << "remembered" << 1
            << "VANTRA-CFD WARNING - Bakery till 2: The remembered campaign (3 items) is shown "
               "from the cache | campaign_items=3 item=1";
        QTest::newRow("failing")
            << "no monitor" << 2
            << "VANTRA-CFD CRITICAL - Bakery till 2: No customer monitor is connected; the "
               "window is on eDP-1 | campaign_items=3 item=1";
    }
    void statusLine()
    {
        QFETCH(QString, change);
        QFETCH(int, exitStatus);
        QFETCH(QString, start);
        Rig rig;
        if (change == QLatin1String("remembered"))
            rig.health.campaignSwappedIn(3, CampaignKind::remembered);
        if (change == QLatin1String("no monitor"))
            rig.health.placement(false, false, QStringLiteral("eDP-1"));
        const QJsonObject json = rig.health.toJson();
        QCOMPARE(int(vantra::statusLine::exitStatusOf(json)), exitStatus);
        const QString line = vantra::statusLine::of(json);
        QVERIFY2(line.startsWith(start), qPrintable(line));
        QVERIFY2(line.contains(QLatin1String(" uptime=0s resident_memory=")), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestDisplayHealth)
#include "test_display_health.moc"
