#include "app/application.h"
#include "core/console.h"
#include "display/display_manager.h"
#include "platform/qt/qt_display_service.h"
#include "platform/qt/qt_window_service.h"
#include "slideshow/customer_facing_display.h"
#include "support/slideshow_rig.h"
#include "support/temporary_home.h"
#include "support/virtual_display.h"

#include "support/wait_for.h"

#include <QApplication>
#include <QProcess>
#include <QResizeEvent>
#include <QScreen>
#include <QTest>
#include <QWindow>

using namespace vantra;

namespace {

const char *const needsTwoMonitors =
    "Needs the two-monitor virtual display (scripts/virtual-display.sh start without --single).";

// The monitors scripts/virtual-display.sh makes.
const QRect primaryGeometry(0, 0, 1920, 1080);
const QRect secondaryGeometry(1920, 0, 1280, 1024);
// The primary less the tray's panel, 24 px at its bottom.
const QRect primaryWorkArea(0, 0, 1920, 1056);

// Long enough for openbox on a busy machine; QTRY_* returns as soon as the condition holds.
constexpr int windowManagerTimeoutMs = 10000;

// Takes the secondary monitor away or puts it back as scripts/virtual-display.sh made it,
// and waits until Qt has seen the change.
void setSecondaryMonitor(bool present)
{
    const QStringList arguments =
        present ? QStringList{"--setmonitor", "VIRTUAL-2", "1280/339x1024/271+1920+0", "none"}
                : QStringList{"--delmonitor", "VIRTUAL-2"};
    QCOMPARE(QProcess::execute("xrandr", arguments), 0);
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::screens().size(), present ? 2 : 1, windowManagerTimeoutMs);
}

QString describeScreens()
{
    QStringList screens;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        screens << QStringLiteral("%1 %2x%3+%4+%5")
                       .arg(screen->name())
                       .arg(g.width())
                       .arg(g.height())
                       .arg(g.x())
                       .arg(g.y());
    }
    return screens.join(QStringLiteral(", "));
}

// Every size the slideshow is laid out at. Application-wide, so that it sees the slideshow
// from its creation on.
class SlideshowSizes final : public QObject
{
public:
    QList<QSize> sizes;

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && qobject_cast<CustomerFacingDisplay *>(receiver))
            sizes.append(static_cast<QResizeEvent *>(event)->size());
        return false;
    }
};

} // namespace

// The real window and display services on the project's virtual X display:
// start-up, the moves between the monitors and full screen as the window
// manager carries them out. Started on `virtual-display.sh start --single`,
// the one-monitor cases run instead of the two-monitor ones.
class TestDisplayPlacement : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;
    QStringList m_lines;
    bool m_twoMonitors = false;
    QtWindowService *m_service = nullptr;
    std::unique_ptr<Application> m_app;
    SlideshowSizes m_slideshowSizes;

    QWidget *window() const { return m_service->window(); }
    QString screenName() const { return window()->windowHandle()->screen()->name(); }

private slots:
    void initTestCase()
    {
        VANTRA_REQUIRE_DISPLAY(QGuiApplication::platformName() == QStringLiteral("xcb"),
                               "No X display (DISPLAY is not set): run scripts/virtual-display.sh start and "
                               "source its env file first.");
        const QList<QScreen *> screens = QGuiApplication::screens();
        const QScreen *primary = QGuiApplication::primaryScreen();
        const bool primaryAsExpected = primary && primary->name() == QStringLiteral("VIRTUAL-1") &&
                                       primary->geometry() == primaryGeometry;
        m_twoMonitors = primaryAsExpected && screens.size() == 2 &&
                        screens.at(1)->name() == QStringLiteral("VIRTUAL-2") &&
                        screens.at(1)->geometry() == secondaryGeometry;
        const bool oneMonitor = primaryAsExpected && screens.size() == 1;
        VANTRA_REQUIRE_DISPLAY(m_twoMonitors || oneMonitor,
                               qPrintable("The screens are not those of scripts/virtual-display.sh (VIRTUAL-1 "
                                          "1920x1080+0+0, and VIRTUAL-2 1280x1024+1920+0 unless --single) but: " +
                                          describeScreens()));

        console::setSink([this](const QString &text, bool) { m_lines << text; });
        // The slideshow's campaign service: a port where nothing listens, so it fails at once.
        test::pointSettingsAt(m_home, 1);
        auto service = std::make_unique<QtWindowService>();
        m_service = service.get();
        m_app = std::make_unique<Application>(Application::Parts{
            .window = std::move(service), .displays = std::make_unique<QtDisplayService>()});

        qApp->installEventFilter(&m_slideshowSizes);
        test::waitFor(m_app->main());
    }

    void cleanupTestCase() { console::setSink({}); }

    // A failed monitor-change case must not leave the other cases with one monitor.
    void cleanup()
    {
        if (m_twoMonitors && QGuiApplication::screens().size() == 1)
            setSecondaryMonitor(true);
    }

    void displayServiceDescribesTheMonitors()
    {
        QtDisplayService service;
        const QList<DisplayInfo> displays = test::waitFor(service.getAllDisplays());
        const DisplayInfo primary = test::waitFor(service.getPrimaryDisplay());
        QCOMPARE(primary.id, QStringLiteral("VIRTUAL-1"));
        QCOMPARE(displays.size(), m_twoMonitors ? 2 : 1);
        QCOMPARE(displays.at(0).id, QStringLiteral("VIRTUAL-1"));
        QCOMPARE(displays.at(0).size, QSizeF(1920, 1080));
        QCOMPARE(displays.at(0).visiblePosition, QPointF(0, 0));
        // Qt honours the tray's strut only when there is a single screen.
        QCOMPARE(displays.at(0).visibleSize, QSizeF(1920, m_twoMonitors ? 1080 : 1056));
        QCOMPARE(displays.at(0).scaleFactor, 1.0);
        QVERIFY(!displays.at(0).name); // Xvfb reports neither model nor manufacturer
        if (m_twoMonitors) {
            QCOMPARE(displays.at(1).id, QStringLiteral("VIRTUAL-2"));
            QCOMPARE(displays.at(1).size, QSizeF(1280, 1024));
            QCOMPARE(displays.at(1).visiblePosition, QPointF(1920, 0));
            QCOMPARE(displays.at(1).visibleSize, QSizeF(1280, 1024));
        }
    }

    void startUpPutsTheWindowFullScreenOnTheSecondaryMonitor()
    {
        if (!m_twoMonitors)
            QSKIP(needsTwoMonitors);
        QTRY_COMPARE_WITH_TIMEOUT(window()->geometry(), secondaryGeometry, windowManagerTimeoutMs);
        QVERIFY(window()->isFullScreen());
        QCOMPARE(window()->frameGeometry(), secondaryGeometry);
        QCOMPARE(screenName(), QStringLiteral("VIRTUAL-2"));
        QCOMPARE(DisplayManager::instance().secondary()->id, QStringLiteral("VIRTUAL-2"));
        QCOMPARE(m_lines.count("Detected 2 display(s):"), 2);
        QVERIFY2(!m_lines.join('\n').contains("Error moving window"), qPrintable(m_lines.join('\n')));
        // The slideshow was laid out once, at the monitor's size: nothing decoded for a size about to change.
        QTRY_VERIFY(!m_slideshowSizes.sizes.isEmpty());
        qApp->removeEventFilter(&m_slideshowSizes);
        QCOMPARE(m_slideshowSizes.sizes, QList<QSize>{secondaryGeometry.size()});
    }

    void moveToPrimaryLeavesANormalWindowAtItsOrigin()
    {
        if (!m_twoMonitors)
            QSKIP(needsTwoMonitors);
        QTRY_COMPARE_WITH_TIMEOUT(window()->geometry(), secondaryGeometry, windowManagerTimeoutMs);

        test::waitFor(DisplayManager::instance().moveToPrimaryDisplay());
        QVERIFY(!window()->isFullScreen());
        QTRY_COMPARE_WITH_TIMEOUT(window()->frameGeometry().topLeft(), QPoint(0, 0), windowManagerTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(screenName(), QStringLiteral("VIRTUAL-1"), windowManagerTimeoutMs);
        QVERIFY(primaryGeometry.contains(window()->frameGeometry()));
        QVERIFY(window()->geometry() != primaryGeometry);
        QVERIFY2(!m_lines.join('\n').contains("Error moving window"), qPrintable(m_lines.join('\n')));
    }

    void oneMonitorStartUpLeavesANormalWindow()
    {
        if (m_twoMonitors)
            QSKIP("Needs the one-monitor virtual display (scripts/virtual-display.sh start --single).");
        QTRY_VERIFY_WITH_TIMEOUT(
            m_lines.contains(QStringLiteral("Secondary display not identified or not enough displays.")),
            windowManagerTimeoutMs);
        QVERIFY(m_lines.contains(QStringLiteral("Only one display (or none) detected.")));
        QVERIFY(window()->isVisible());
        QVERIFY(!window()->isFullScreen());
        QVERIFY(window()->geometry() != primaryGeometry);
        QVERIFY(!DisplayManager::instance().secondary());
    }

    // Runs on the primary monitor: after the move there, or the only one.
    void toggleFullScreenFlips()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!window()->isFullScreen() && window()->isVisible(), windowManagerTimeoutMs);
        const QPoint normalPosition = window()->frameGeometry().topLeft();
        DisplayManager &manager = DisplayManager::instance();

        test::waitFor(manager.toggleFullScreen());
        QVERIFY(window()->isFullScreen());
        QTRY_COMPARE_WITH_TIMEOUT(window()->geometry(), primaryGeometry, windowManagerTimeoutMs);

        test::waitFor(manager.toggleFullScreen());
        QVERIFY(!window()->isFullScreen());
        QTRY_VERIFY_WITH_TIMEOUT(window()->geometry() != primaryGeometry, windowManagerTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(window()->frameGeometry().topLeft(), normalPosition,
                                  windowManagerTimeoutMs);
    }

    void theWindowFollowsTheCustomerMonitorAway_andBack()
    {
        if (!m_twoMonitors)
            QSKIP(needsTwoMonitors);
        test::waitFor(DisplayManager::instance().moveToSecondaryDisplay());
        QTRY_COMPARE_WITH_TIMEOUT(window()->geometry(), secondaryGeometry, windowManagerTimeoutMs);
        m_lines.clear();

        setSecondaryMonitor(false);
        QTRY_VERIFY_WITH_TIMEOUT(!window()->isFullScreen() &&
                                     primaryWorkArea.contains(window()->frameGeometry()),
                                 windowManagerTimeoutMs);
        QCOMPARE(m_lines.filter("is gone"),
                 QStringList{"Display VIRTUAL-2 is gone: the window moves to the primary display."});

        setSecondaryMonitor(true);
        QTRY_COMPARE_WITH_TIMEOUT(window()->geometry(), secondaryGeometry, windowManagerTimeoutMs);
        QVERIFY(window()->isFullScreen());
        QCOMPARE(m_lines.count("Detected 2 display(s):"), 2);
        QVERIFY2(!m_lines.join('\n').contains("Error moving window"), qPrintable(m_lines.join('\n')));
    }

    void theOperatorsPlacementOnThePrimaryIsKept()
    {
        if (!m_twoMonitors)
            QSKIP(needsTwoMonitors);
        test::waitFor(DisplayManager::instance().moveToPrimaryDisplay());
        QTRY_COMPARE_WITH_TIMEOUT(window()->frameGeometry().topLeft(), QPoint(0, 0), windowManagerTimeoutMs);

        setSecondaryMonitor(false);
        setSecondaryMonitor(true);
        // Monitor changes are handled at once, without waiting on the window manager. The window's
        // size is not compared: openbox may still be restoring the normal size it remembers from
        // the full screen before.
        QCoreApplication::processEvents();
        QVERIFY(!window()->isFullScreen());
        QCOMPARE(window()->frameGeometry().topLeft(), QPoint(0, 0));
        QCOMPARE(screenName(), QStringLiteral("VIRTUAL-1"));
    }
};

int main(int argc, char *argv[])
{
    // Without an X display the xcb platform aborts the program; the tests then skip instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestDisplayPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_display_placement.moc"
