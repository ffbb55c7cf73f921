/*
 * Checks how a DisplayManager moves the window when monitors come and go, with fakes in place of
 * the platform's display and window services. A case sets the monitors the fake will list, reports
 * a change to the follower set up in init(), and compares the window calls and console lines that
 * result. The list has to be set before the report, since the reaction may ask for monitors at
 * once. takeCalls() and takeLines() empty their logs, so a later comparison sees only what came
 * after.
 */
#include "core/console.h"
#include "display/display_changes.h"
#include "display/display_manager.h"

#include "support/fake_display_service.h"
#include "support/fake_window_service.h"
#include "support/wait_for.h"

#include <QTest>

using namespace vantra;

namespace {

DisplayInfo monitor(const QString &id, QRectF area)
{
    return {.id = id,
            .name = id,
            .size = area.size(),
            .visiblePosition = area.topLeft(),
            .visibleSize = area.size(),
            .scaleFactor = 1.0};
}

const DisplayInfo mainMonitor = monitor("DP-1", {0, 0, 1920, 1080});
// The primary's usable area once it is alone and the panel's strut counts.
const DisplayInfo mainAlone = monitor("DP-1", {0, 0, 1920, 1056});
const DisplayInfo side = monitor("HDMI-1", {1920, 0, 1280, 1024});
const DisplayInfo far = monitor("DP-2", {3200, 0, 1920, 1200});

const QString detected = QStringLiteral("Detected 2 display(s):");
const QString sideGone = QStringLiteral("Display HDMI-1 is gone: the window moves to the primary display.");

} // namespace

// The rules by which the window follows the monitors, against the fake display and window services.
class TestDisplayChanges : public QObject
{
    Q_OBJECT

    QStringList m_lines;
    std::unique_ptr<test::FakeDisplayService> m_displays;
    std::unique_ptr<test::FakeWindowService> m_window;
    std::unique_ptr<DisplayManager> m_manager;

    void attach(const QList<DisplayInfo> &displays, const DisplayInfo &primary)
    {
        m_displays->enumerations = {displays};
        m_displays->primary = primary;
        m_displays->requests.clear();
    }
    // Gives no identity, so in the cases that use this helper only the id says which monitor is
    // meant.
    void report(DisplayChange::Kind kind, const QString &id) { m_displays->reportChange({kind, id}); }
    // The requests since the last call.
    QStringList takeCalls() { return std::exchange(m_window->calls, {}); }
    QStringList takeLines() { return std::exchange(m_lines, {}); }

private slots:
    void initTestCase()
    {
        // The prefix lets one list keep both kinds of line in the order they were written. The
        // sink holds this object's address, so cleanupTestCase() takes it out again.
        console::setSink([this](const QString &text, bool isError) {
            m_lines << (isError ? QStringLiteral("error: ") : QString()) + text;
        });
    }
    void cleanupTestCase() { console::setSink({}); }

    // Every case starts after start-up's move: full screen on the secondary monitor.
    void init()
    {
        // The manager works on the two fakes and must go before they are replaced; otherwise it
        // would be left pointing at destroyed objects.
        m_manager.reset();
        m_displays = std::make_unique<test::FakeDisplayService>();
        m_window = std::make_unique<test::FakeWindowService>();
        m_manager = std::make_unique<DisplayManager>(*m_displays, *m_window);
        displayChanges::follow(*m_displays, *m_manager);
        attach({mainMonitor, side}, mainMonitor);
        test::waitFor((*m_manager).moveToSecondaryDisplay());
        QCOMPARE(takeCalls(), (QStringList{"move(1920, 0)", "fullScreen on"}));
        takeLines();
    }

    void aLostMonitorSendsTheWindowToThePrimaryAndItsReturnBringsItBack()
    {
        attach({mainAlone}, mainAlone);
        report(DisplayChange::Kind::removed, "HDMI-1");
        // The order is part of the rule: full screen is left before the move. QTRY_COMPARE runs
        // the event loop until the calls match.
        QTRY_COMPARE(m_window->calls, (QStringList{"fullScreen off", "move(0, 0)"}));
        takeCalls();
        QCOMPARE(takeLines(), QStringList{sideGone});
        // The rescue asks for the primary alone, with no enumeration, and the known monitors are
        // dropped. The placement still reads secondary, which is what lets the monitor's return
        // bring the window back.
        QCOMPARE(m_displays->requests, QStringList{"primary"});
        QVERIFY(!(*m_manager).isInitialized());
        QCOMPARE((*m_manager).lastPlacement(), DisplayManager::Placement::secondary);

        // Until the monitor is back, the operator's "Move to Secondary Display" finds none.
        test::waitFor((*m_manager).moveToSecondaryDisplay());
        // This move ran a discovery that listed only DP-1, so the manager now holds a one-monitor
        // result that the later added report has to replace.
        QCOMPARE(takeCalls(), QStringList());
        QVERIFY(m_lines.contains("Secondary display not identified or not enough displays."));
        takeLines();

        attach({mainMonitor, side}, mainMonitor);
        report(DisplayChange::Kind::added, "HDMI-1");
        QTRY_COMPARE(m_window->calls, (QStringList{"move(1920, 0)", "fullScreen on"}));
        QCOMPARE(m_lines.count(detected), 2);
        QCOMPARE(m_lines.first(), detected);
        QCOMPARE((*m_manager).secondary()->id, QStringLiteral("HDMI-1"));
    }

    void aPlacementOnThePrimaryIsKept()
    {
        // From here the last placement is the primary, so neither the loss nor the return of
        // HDMI-1 may touch the window.
        test::waitFor((*m_manager).moveToPrimaryDisplay());
        QCOMPARE(takeCalls(), (QStringList{"fullScreen off", "move(0, 0)"}));

        attach({mainAlone}, mainAlone);
        report(DisplayChange::Kind::removed, "HDMI-1");
        attach({mainMonitor, side}, mainMonitor);
        report(DisplayChange::Kind::added, "HDMI-1");
        QTest::qWait(0); // the changes are handled without a wait of the fakes; give queued work its turn
        QCOMPARE(takeCalls(), QStringList());
        QCOMPARE(takeLines(), QStringList());

        // The monitors are discovered again at the operator's next move.
        test::waitFor((*m_manager).moveToSecondaryDisplay());
        QCOMPARE(takeCalls(), (QStringList{"move(1920, 0)", "fullScreen on"}));
        QCOMPARE(m_lines.count(detected), 2);
    }

    void changesAwayFromTheWindowLeaveItAlone_data()
    {
        // The window stands on HDMI-1 in every row, so none of these reports concerns its monitor.
        // The kind travels as int and is cast back in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("id");
        QTest::newRow("another monitor removed") << int(DisplayChange::Kind::removed) << "DP-2";
        QTest::newRow("the primary added") << int(DisplayChange::Kind::added) << "DP-1";
        QTest::newRow("primary changed") << int(DisplayChange::Kind::primaryChanged) << "DP-1";
    }

    void changesAwayFromTheWindowLeaveItAlone()
    {
        QFETCH(int, kind);
        QFETCH(QString, id);
        attach({mainMonitor, side, far}, mainMonitor);
        report(DisplayChange::Kind(kind), id);
        QTest::qWait(0);
        QCOMPARE(takeCalls(), QStringList());
        QCOMPARE(takeLines(), QStringList());
        // The window stays, but the known monitors are still dropped, so the next move discovers
        // the new arrangement.
        QVERIFY(!(*m_manager).isInitialized());
    }

    // XWayland numbers its outputs anew at every change: its monitors are known by what stays.
    void renumberedMonitorsAreKnownByWhatStays()
    {
        // The id carries the number that changes, the identity only the size and place: sideArea
        // gives XWAYLAND 1280x1024+1920+0 whichever number it gets.
        const auto xwayland = [](int number, QRectF area) {
            DisplayInfo display = monitor(QStringLiteral("XWAYLAND%1").arg(number), area);
            display.identity = QStringLiteral("XWAYLAND %1x%2+%3+%4")
                                   .arg(area.width())
                                   .arg(area.height())
                                   .arg(area.x())
                                   .arg(area.y());
            return display;
        };
        const QRectF mainArea(0, 0, 1920, 1080), sideArea(1920, 0, 1280, 1024);
        // init() left the manager knowing DP-1 and HDMI-1; forgetting them makes the next move
        // discover the XWAYLAND pair, with XWAYLAND1 as the secondary.
        attach({xwayland(0, mainArea), xwayland(1, sideArea)}, xwayland(0, mainArea));
        (*m_manager).forgetDisplays();
        test::waitFor((*m_manager).moveToSecondaryDisplay());
        takeCalls();
        takeLines();

        attach({xwayland(2, mainArea)}, xwayland(2, mainArea));
        // The manager knew this monitor as XWAYLAND1 and was never given the id XWAYLAND3, so only
        // the identity can match. The message names the id from the report.
        m_displays->reportChange({DisplayChange::Kind::removed, "XWAYLAND3", xwayland(3, sideArea).identity});
        QTRY_COMPARE(m_window->calls, (QStringList{"fullScreen off", "move(0, 0)"}));
        QCOMPARE(takeLines(),
                 QStringList{"Display XWAYLAND3 is gone: the window moves to the primary display."});
        takeCalls();

        // The primary, numbered anew, is no new monitor; the customer's, back, is.
        attach({xwayland(4, mainArea), xwayland(5, sideArea)}, xwayland(4, mainArea));
        m_displays->reportChange({DisplayChange::Kind::added, "XWAYLAND4", xwayland(4, mainArea).identity});
        QTest::qWait(0);
        QCOMPARE(takeCalls(), QStringList());
        m_displays->reportChange({DisplayChange::Kind::added, "XWAYLAND5", xwayland(5, sideArea).identity});
        QTRY_COMPARE(m_window->calls, (QStringList{"move(1920, 0)", "fullScreen on"}));
    }

    void aFailedRescueIsReportedAndTheNextChangeIsHandled()
    {
        attach({mainAlone}, mainAlone);
        // Request 0 is the rescue's query for the primary. Its failure comes out as an error line
        // and leaves the window untouched, without even full screen off.
        m_displays->failingRequest = 0;
        report(DisplayChange::Kind::removed, "HDMI-1");
        QTRY_COMPARE(m_lines,
                     (QStringList{sideGone, "error: Unhandled error: Unable to get primary display."}));
        QCOMPARE(takeCalls(), QStringList());

        attach({mainMonitor, side}, mainMonitor);
        m_displays->failingRequest = -1;
        report(DisplayChange::Kind::added, "HDMI-1");
        // The failed rescue neither ended the following nor changed the placement, so the return
        // still sends the window to HDMI-1, although it had never left.
        QTRY_COMPARE(m_window->calls, (QStringList{"move(1920, 0)", "fullScreen on"}));
    }
};

QTEST_GUILESS_MAIN(TestDisplayChanges)
#include "test_display_changes.moc"
