/*
 * Checks what a DisplayManager asks of the display service, what it does to the window and the
 * exact console lines it writes, all against fakes. A case names monitors by key, makes the
 * manager at its first call of manager() and runs the manager's coroutines to the end with
 * waitFor(). A full discovery shows up as three requests, all, primary, all, with one text block
 * per enumeration; many of the comparisons count on that. init() gives every case new fakes and
 * empty logs, and cleanup() fails a case that wrote to the error output.
 */
#include "app/application.h"
#include "core/console.h"
#include "core/errors.h"
#include "display/display_manager.h"
#include "platform/api/display_service.h"
#include "platform/api/window_service.h"

#include "support/fake_display_service.h"
#include "support/fake_window_service.h"
#include "support/wait_for.h"

#include <QCoroTask>
#include <QTest>

#include <functional>
#include <stdexcept>

using namespace vantra;
using vantra::test::monitor;

namespace {

// The monitors the data tables refer to by key. "main twin" has the id of
// "main" and nothing else in common with it.
const QMap<QString, DisplayInfo> &knownMonitors()
{
    // Built once, at the first call. value() on an unknown key returns a default DisplayInfo
    // rather than failing, so a mistyped key in a table becomes a monitor with an empty id.
    static const QMap<QString, DisplayInfo> monitors{
        {"main", monitor("DP-1", "Dell U2419H", {0, 0, 1920, 1080}, 1.0)},
        {"main twin", monitor("DP-1", "Other Panel", {1920, 0, 1280, 1024}, 2.0)},
        {"side", monitor("HDMI-1", "Samsung S24", {1920, 0, 1280, 1024}, 1.0)},
        {"far", monitor("DP-2", std::nullopt, {3200, 0, 1920, 1200}, 1.25)},
        // Where "main" is, but another monitor.
        {"mirror", monitor("DP-3", "Dell U2419H", {0, 0, 1920, 1080}, 1.0)},
    };
    return monitors;
}

QList<DisplayInfo> monitors(const QStringList &keys)
{
    // Keeps the order of the keys: the secondary is picked by its place in this list.
    QList<DisplayInfo> result;
    for (const QString &key : keys)
        result << knownMonitors().value(key);
    return result;
}

const QString created = QStringLiteral("DisplayManager instance created!");
const QString onlyOne = QStringLiteral("Only one display (or none) detected.");
const QString noSecondary = QStringLiteral("Secondary display not identified or not enough displays.");

} // namespace

class TestDisplayManager : public QObject
{
    Q_OBJECT

    QStringList m_lines;
    QStringList m_errors;
    std::unique_ptr<test::FakeDisplayService> m_displays;
    std::unique_ptr<test::FakeWindowService> m_window;
    std::unique_ptr<DisplayManager> m_manager;

    // Made at the first use in a case, as the program's root makes it.
    DisplayManager &manager()
    {
        // Making the manager writes the created line, so it comes first in m_lines unless a case
        // clears the list afterwards.
        if (!m_manager)
            m_manager = std::make_unique<DisplayManager>(*m_displays, *m_window);
        return *m_manager;
    }

    void useMonitors(const QStringList &keys, const QString &primaryKey)
    {
        // A single list answers every enumeration of the case; a case that needs the answers to
        // differ sets two lists itself.
        m_displays->enumerations = {monitors(keys)};
        m_displays->primary = knownMonitors().value(primaryKey);
    }

private slots:
    void initTestCase()
    {
        console::setSink(
            [this](const QString &text, bool isError) { (isError ? m_errors : m_lines) << text; });
    }

    // Every case starts as a fresh run: no instance yet, nothing discovered.
    void init()
    {
        // The old manager goes first, since it works on the fakes replaced in the next two lines.
        // A new one is made only when the case calls manager().
        m_manager.reset();
        m_displays = std::make_unique<test::FakeDisplayService>();
        m_window = std::make_unique<test::FakeWindowService>();
        m_lines.clear();
        m_errors.clear();
    }

    // Failures the manager handles itself, such as a refused window move, must be written as
    // ordinary lines; anything on the error output fails the case.
    void cleanup() { QCOMPARE(m_errors, QStringList()); }

    void cleanupTestCase() { console::setSink({}); }

    // The fixture's manager() is not used here, so the only instance is the one the Application
    // makes. Building the Application writes nothing; the first displayManager() writes the
    // created line, and later accesses return the same object without writing it again.
    void theInstanceIsMadeOnceAtItsFirstAccess()
    {
        QVERIFY(m_lines.isEmpty());
        auto displays = std::make_unique<test::FakeDisplayService>();
        // Ownership moves into the Application below; the reference stays good because only the
        // pointer moves, not the object.
        const test::FakeDisplayService &asked = *displays;
        Application root(
            {.window = std::make_unique<test::FakeWindowService>(), .displays = std::move(displays)});
        QVERIFY(m_lines.isEmpty());
        DisplayManager &first = root.displayManager();
        QCOMPARE(m_lines, QStringList{created});
        QCOMPARE(&DisplayManager::instance(), &first);
        QCOMPARE(&root.displayManager(), &first);
        QCOMPARE(m_lines, QStringList{created});
        QVERIFY(!first.isInitialized());
        QVERIFY(first.allDisplays().isEmpty());
        QVERIFY(!first.primary() && !first.secondary());
        QVERIFY(asked.requests.isEmpty());
    }

    void twoMonitorDiscoveryWritesThisExactText()
    {
        // The far monitor has no name and a scale of 1.25, so the block covers the null name and a
        // fraction that is not cut to one decimal.
        useMonitors({"main", "far"}, "main");
        test::waitFor(manager().moveToSecondaryDisplay());

        const QStringList block{
            "Detected 2 display(s):",
            "  Display 0:",
            "    ID: DP-1",
            "    Name: Dell U2419H",
            "    Size: Size(1920.0, 1080.0)",
            "    Scale Factor: 1.0",
            "    Visible Position: Offset(0.0, 0.0)",
            "    Visible Size: Size(1920.0, 1080.0)",
            "  Display 1:",
            "    ID: DP-2",
            "    Name: null",
            "    Size: Size(1920.0, 1200.0)",
            "    Scale Factor: 1.25",
            "    Visible Position: Offset(3200.0, 0.0)",
            "    Visible Size: Size(1920.0, 1200.0)",
        };
        // Each enumeration writes the whole block, 1 line plus 7 for each monitor, so 15 lines
        // come twice after the created line.
        QCOMPARE(m_lines, QStringList{created} + block + block);
        QCOMPARE(m_displays->requests, (QStringList{"all", "primary", "all"}));
        QCOMPARE(m_window->calls, (QStringList{"move(3200, 0)", "fullScreen on"}));
    }

    void absentValuesAreWrittenAsNull()
    {
        DisplayInfo bare{.id = "VGA-1", .size = {800, 600}};
        m_displays->enumerations = {{bare}};
        m_displays->primary = bare;
        test::waitFor(manager().initialize());
        // Skips the created line, then takes the 8 lines of the first block (1 + 7) and the header
        // of the second, which shows where the first one ends.
        QCOMPARE(m_lines.mid(1, 9), (QStringList{
                                        "Detected 1 display(s):",
                                        "  Display 0:",
                                        "    ID: VGA-1",
                                        "    Name: null",
                                        "    Size: Size(800.0, 600.0)",
                                        "    Scale Factor: null",
                                        "    Visible Position: null",
                                        "    Visible Size: null",
                                        "Detected 1 display(s):",
                                    }));
    }

    void secondaryIsTheFirstListedMonitorThatIsNotThePrimary_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("expectedSecondary"); // key, empty for none
        QTest::addColumn<bool>("onlyOneLine");

        QTest::newRow("one monitor") << QStringList{"main"} << "main"
                                     << "" << true;
        // The primary comes from its own request, so it is known even when the list is empty.
        QTest::newRow("none listed") << QStringList{} << "main"
                                     << "" << true;
        QTest::newRow("two, primary first") << QStringList{"main", "side"} << "main"
                                            << "side" << false;
        QTest::newRow("two, primary listed second") << QStringList{"side", "main"} << "main"
                                                    << "side" << false;
        QTest::newRow("three, primary first") << QStringList{"main", "side", "far"} << "main"
                                              << "side" << false;
        // Listing order decides, not position on the desktop: far lies at x 3200 but is listed
        // before side at 1920.
        QTest::newRow("three, primary in the middle") << QStringList{"far", "main", "side"} << "main"
                                                      << "far" << false;
        QTest::newRow("three, primary last") << QStringList{"side", "far", "main"} << "main"
                                             << "side" << false;
        // Only the id tells the primary from the rest: mirror shares name, place and size with
        // main and still counts as the secondary.
        QTest::newRow("same place and name, other id") << QStringList{"main", "mirror"} << "main"
                                                       << "mirror" << false;
        // Two records are listed, so the only-one line is not written, yet neither differs from
        // the primary by id and no secondary is found.
        QTest::newRow("every record has the primary's id") << QStringList{"main", "main twin"} << "main"
                                                           << "" << false;
    }

    void secondaryIsTheFirstListedMonitorThatIsNotThePrimary()
    {
        QFETCH(QStringList, listed);
        QFETCH(QString, primary);
        QFETCH(QString, expectedSecondary);
        QFETCH(bool, onlyOneLine);
        useMonitors(listed, primary);

        DisplayManager &manager = this->manager();
        test::waitFor(manager.moveToSecondaryDisplay());

        QVERIFY(manager.isInitialized());
        QCOMPARE(manager.primary()->id, knownMonitors().value(primary).id);
        QCOMPARE(manager.allDisplays().size(), listed.size());
        QCOMPARE(m_lines.count("Detected " + QString::number(listed.size()) + " display(s):"), 2);
        QCOMPARE(m_lines.count(onlyOne), onlyOneLine ? 1 : 0);
        if (expectedSecondary.isEmpty()) {
            QVERIFY(!manager.secondary());
            QCOMPARE(m_lines.last(), noSecondary);
            // The discovery writes its line first, then the move adds that there is no secondary.
            if (onlyOneLine)
                QCOMPARE(m_lines.at(m_lines.size() - 2), onlyOne);
            QCOMPARE(m_window->calls, QStringList());
        } else {
            const DisplayInfo expected = knownMonitors().value(expectedSecondary);
            QCOMPARE(manager.secondary()->id, expected.id);
            QCOMPARE(manager.secondary()->name, expected.name);
            QVERIFY(!m_lines.contains(noSecondary));
            const QPointF at = *expected.visiblePosition;
            // arg() writes a whole double without decimals, so side at 1920.0 gives move(1920, 0)
            // here.
            QCOMPARE(m_window->calls,
                     (QStringList{QStringLiteral("move(%1, %2)").arg(at.x()).arg(at.y()), "fullScreen on"}));
        }
    }

    void theSecondEnumerationDecidesTheSecondary()
    {
        // A monitor plugged in between the two enumerations of the discovery.
        m_displays->enumerations = {monitors({"main"}), monitors({"main", "side"})};
        m_displays->primary = knownMonitors().value("main");
        DisplayManager &manager = this->manager();
        test::waitFor(manager.moveToSecondaryDisplay());

        // The first enumeration saw one monitor and the second two; the stored list, the secondary
        // and the absence of the only-one line all follow the second.
        QCOMPARE(manager.allDisplays().size(), 2);
        QCOMPARE(manager.secondary()->id, QStringLiteral("HDMI-1"));
        QVERIFY(m_lines.contains("Detected 1 display(s):"));
        QVERIFY(m_lines.contains("Detected 2 display(s):"));
        QVERIFY(!m_lines.contains(onlyOne));
        QCOMPARE(m_window->calls, (QStringList{"move(1920, 0)", "fullScreen on"}));
    }

    void secondaryWithoutVisiblePositionGoesFullScreenWhereTheWindowIs()
    {
        DisplayInfo side = knownMonitors().value("side");
        side.visiblePosition.reset();
        m_displays->enumerations = {{knownMonitors().value("main"), side}};
        m_displays->primary = knownMonitors().value("main");

        test::waitFor(manager().moveToSecondaryDisplay());
        QCOMPARE(m_window->calls, QStringList{"fullScreen on"});
        QVERIFY(!m_lines.join('\n').contains("Error"));
    }

    void failedMoveIsWrittenAndFullScreenStillFollows_data()
    {
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<bool>("platformError");
        QTest::addColumn<QString>("expectedLine");

        // One row throws PlatformError for a named monitor, the other a plain std::runtime_error
        // for a monitor without a name; both must end in the same kind of line.
        QTest::newRow("named monitor, platform error")
            << "side" << true << "Error moving window to Samsung S24 screen: The window manager refused.";
        QTest::newRow("unnamed monitor, any other error")
            << "far" << false << "Error moving window to null screen: The window manager refused.";
    }

    void failedMoveIsWrittenAndFullScreenStillFollows()
    {
        QFETCH(QString, secondary);
        QFETCH(bool, platformError);
        QFETCH(QString, expectedLine);
        useMonitors({"main", secondary}, "main");
        // Runs inside the fake's move and does not keep the call out of the log: the comparison
        // below still finds the move as the first of two calls.
        m_window->failMove = [platformError] {
            if (platformError)
                throw PlatformError("The window manager refused.");
            throw std::runtime_error("The window manager refused.");
        };

        test::waitFor(manager().moveToSecondaryDisplay());

        QCOMPARE(m_window->calls.size(), 2);
        QVERIFY(m_window->calls.at(0).startsWith("move("));
        QCOMPARE(m_window->calls.at(1), QStringLiteral("fullScreen on"));
        QVERIFY(m_window->fullScreen);
        const qsizetype at = m_lines.indexOf(expectedLine);
        QVERIFY2(at >= 0, qPrintable(m_lines.join('\n')));
        QCOMPARE(at, m_lines.size() - 2); // the last two lines
        QVERIFY(m_lines.last().startsWith("Stack trace: "));
        // Some text must follow the prefix; what it says is not compared, as a trace differs
        // between builds.
        QVERIFY(m_lines.last().size() > QStringLiteral("Stack trace: ").size());
    }

    void failedDiscoveryReachesTheCallerAndIsTriedAgain_data()
    {
        QTest::addColumn<int>("failingRequest");
        QTest::addColumn<QString>("message");

        // The requests are numbered from 0 in the order all, primary, all, so each row breaks the
        // discovery at another step.
        QTest::newRow("first enumeration") << 0 << "Unable to get all displays.";
        QTest::newRow("primary") << 1 << "Unable to get primary display.";
        QTest::newRow("second enumeration") << 2 << "Unable to get all displays.";
    }

    void failedDiscoveryReachesTheCallerAndIsTriedAgain()
    {
        QFETCH(int, failingRequest);
        QFETCH(QString, message);
        useMonitors({"main", "side"}, "main");
        m_displays->failingRequest = failingRequest;
        DisplayManager &manager = this->manager();

        try {
            test::waitFor(manager.moveToSecondaryDisplay());
            QFAIL("the discovery should have failed");
        } catch (const PlatformError &e) {
            QCOMPARE(e.message(), message);
        }
        QVERIFY(!manager.isInitialized());
        // The discovery stops at the failed request: with number 1 failing, all and primary were
        // asked and the second all was not.
        QCOMPARE(m_displays->requests.size(), failingRequest + 1);
        // Unlike a failed move, a failed discovery sends no full screen either; the error goes to
        // the caller.
        QCOMPARE(m_window->calls, QStringList());
        QVERIFY(!m_lines.contains(noSecondary));

        m_lines.clear();
        m_displays->requests.clear();
        m_displays->failingRequest = -1;
        test::waitFor(manager.moveToSecondaryDisplay());
        QVERIFY(manager.isInitialized());
        QCOMPARE(m_displays->requests, (QStringList{"all", "primary", "all"}));
        QCOMPARE(m_lines.count("Detected 2 display(s):"), 2);
        // Two blocks of 1 + 2 * 7 lines. The instance already exists, so no created line is added.
        QCOMPARE(m_lines.size(), 2 * 15);
        QCOMPARE(m_window->calls, (QStringList{"move(1920, 0)", "fullScreen on"}));
    }

    void laterMovesDiscoverNothingAndWriteNothing()
    {
        useMonitors({"main", "side"}, "main");
        DisplayManager &manager = this->manager();
        test::waitFor(manager.moveToSecondaryDisplay());
        m_lines.clear();
        m_displays->requests.clear();
        m_window->calls.clear();

        test::waitFor(manager.moveToSecondaryDisplay());
        // Once initialized, initialize() makes no request and writes no line, while the move above
        // repeats both window calls though the window is already there.
        test::waitFor(manager.initialize());
        QCOMPARE(m_displays->requests, QStringList());
        QCOMPARE(m_lines, QStringList());
        QCOMPARE(m_window->calls, (QStringList{"move(1920, 0)", "fullScreen on"}));
    }

    void toggleFullScreenNeedsNoDiscovery()
    {
        DisplayManager &manager = this->manager();
        test::waitFor(manager.toggleFullScreen());
        QVERIFY(m_window->fullScreen);
        test::waitFor(manager.toggleFullScreen());
        QVERIFY(!m_window->fullScreen);

        // The window is asked for its state at every toggle, so each flip is a query followed by
        // the opposite value.
        QCOMPARE(m_window->calls,
                 (QStringList{"isFullScreen", "fullScreen on", "isFullScreen", "fullScreen off"}));
        QCOMPARE(m_lines, QStringList{created});
        QCOMPARE(m_displays->requests, QStringList());
        QVERIFY(!manager.isInitialized());
    }

    void moveToPrimaryLeavesFullScreenFirst_data()
    {
        QTest::addColumn<bool>("primaryHasVisiblePosition");
        QTest::addColumn<QStringList>("expectedCalls");

        QTest::newRow("with visible position") << true << QStringList{"fullScreen off", "move(0, 0)"};
        QTest::newRow("without visible position") << false << QStringList{"fullScreen off"};
    }

    void moveToPrimaryLeavesFullScreenFirst()
    {
        QFETCH(bool, primaryHasVisiblePosition);
        QFETCH(QStringList, expectedCalls);
        DisplayInfo main = knownMonitors().value("main");
        if (!primaryHasVisiblePosition)
            main.visiblePosition.reset();
        m_displays->enumerations = {{main, knownMonitors().value("side")}};
        m_displays->primary = main;
        m_window->fullScreen = true;

        DisplayManager &manager = this->manager();
        test::waitFor(manager.moveToPrimaryDisplay());

        QVERIFY(manager.isInitialized());
        QCOMPARE(m_displays->requests, (QStringList{"all", "primary", "all"}));
        // Full screen is left before the move; without a position, leaving it is all that happens.
        QCOMPARE(m_window->calls, expectedCalls);
        QVERIFY(!m_window->fullScreen);
        QVERIFY(!m_lines.contains(noSecondary));
    }

    void setFullScreenPassesTheValueOn()
    {
        DisplayManager &manager = this->manager();
        test::waitFor(manager.setFullScreen(true));
        test::waitFor(manager.setFullScreen(true));
        test::waitFor(manager.setFullScreen(false));
        // There is no query and no filtering of repeats: true twice gives two calls, and none of
        // them needs a discovery.
        QCOMPARE(m_window->calls, (QStringList{"fullScreen on", "fullScreen on", "fullScreen off"}));
        QCOMPARE(m_displays->requests, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestDisplayManager)
#include "test_display_manager.moc"
