#include "app/application.h"
#include "display/display_manager.h"
#include "platform/qt/qt_display_service.h"
#include "platform/qt/qt_window_service.h"
#include "proof/proof_of_display.h"
#include "shell/slideshow_guard.h"

#include "support/slideshow_rig.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"
#include "support/wayland_desktop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

using namespace vantra;
namespace desktop = vantra::test::waylandDesktop;

namespace {

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Long enough for a compositor on a busy machine; QTRY_* returns as soon as the condition holds.
constexpr int compositorTimeoutMs = 30000;
const QColor pictureColour(200, 40, 90);

} // namespace

// The program's window, monitors, screen saver and tray on a headless Wayland desktop
// (scripts/virtual-wayland.sh: sway, KWin or GNOME Shell), as the compositor itself reports
// them: a Wayland program cannot see where its window is.
class TestWaylandDesktop : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;
    test::TestHttpServer m_server;
    test::ConsoleCapture m_console;
    QList<QRect> m_outputs;
    std::unique_ptr<Application> m_app;

    QString m_seen; // the compositor's last report, for failure messages
    bool windowBecomes(const std::function<bool(const std::optional<desktop::Window> &)> &wanted)
    {
        return desktop::waitForWindow(QCoreApplication::applicationPid(), wanted, &m_seen);
    }
    static auto fullScreenOn(QRect output)
    {
        return [output](const std::optional<desktop::Window> &w) { return desktop::fullScreenOn(w, output); };
    }
    static auto usableNormalOn(QRect output)
    {
        return
            [output](const std::optional<desktop::Window> &w) { return desktop::usableNormalOn(w, output); };
    }

private slots:
    void initTestCase()
    {
        // Natively, or through XWayland.
        VANTRA_REQUIRE_WAYLAND_DESKTOP((onWayland() || QGuiApplication::platformName() == u"xcb") &&
                                       !desktop::name().isEmpty());
        // sway's outputs, once added, stay for the desktop's life.
        m_outputs = desktop::outputs();
        QVERIFY(m_outputs.size() >= 2);

        m_server.route("/picture.png", test::pictureResponse(pictureColour));
        m_server.route("/api/campaigns/current",
                       test::TestResponse::json(test::campaignJson({m_server.url("/picture.png")})));
        test::pointSettingsAt(m_home, m_server.port());
        // sway opens a window on the output in focus, which an earlier test may have left on the
        // customer's: the program starts from the operator's.
        if (desktop::name() == u"sway")
            QVERIFY(desktop::run("swaymsg", {"focus", "output", "HEADLESS-1"}));
        m_app = std::make_unique<Application>(Application::Parts{
            .window = std::make_unique<QtWindowService>(), .displays = std::make_unique<QtDisplayService>()});
        test::waitFor(m_app->main());
        // Start-up's placement runs on by itself; the cases begin once it has ended.
        QTRY_VERIFY_WITH_TIMEOUT(
            DisplayManager::instance().lastPlacement() == DisplayManager::Placement::secondary &&
                m_console.lines.filter(QRegularExpression("^Detected \\d+ display")).size() == 2,
            compositorTimeoutMs);
    }

    // A failed monitor-change case must not leave the other cases, or the next test, one output short.
    void cleanup()
    {
        if (desktop::name() == u"kwin" && desktop::outputs().size() < 2)
            desktop::run("kscreen-doctor", {"output.Virtual-1.enable"});
    }

    void startUpPutsTheWindowFullScreenOnTheSecondOutput()
    {
        QVERIFY2(windowBecomes(fullScreenOn(m_outputs.at(1))), qPrintable(m_seen));
        QVERIFY2(!m_console.all().join(u'\n').contains(QStringLiteral("Error moving window")),
                 qPrintable(m_console.all().join(u'\n')));
        if (desktop::name() == u"sway") {
            const auto showsThePicture = [] {
                const QImage shot = desktop::grabOutput(QStringLiteral("HEADLESS-2"));
                return !shot.isNull() && shot.pixelColor(shot.rect().center()) == pictureColour;
            };
            QTRY_VERIFY_WITH_TIMEOUT(showsThePicture(), compositorTimeoutMs);
        }
    }

    // Where no program may read the screen (XWayland reads it black), proof of display compares the
    // window's own rendering, and says so.
    void proofOfDisplaySaysWhatItLookedAt()
    {
        QWidget *window = static_cast<QtWindowService &>(m_app->window()).window();
        QTRY_VERIFY_WITH_TIMEOUT(window->findChild<SlideshowGuard *>()->isActive(), compositorTimeoutMs);
        auto *proof = window->findChild<ProofOfDisplay *>();
        QVERIFY(proof);
        test::waitFor(proof->check());
        QCOMPARE(proof->result().source, ScreenPicture::Source::windowRendering);
        QVERIFY2(proof->result().isOk(), qPrintable(proof->result().reason));
    }

    void theScreenSaverIsHeldWhileTheSlideshowIsFullScreen()
    {
        if (desktop::name() != u"sway")
            QSKIP("Only sway tells whether a window holds idleness off.");
        if (!onWayland()) {
            // An X11 program has no way to it on a bare compositor: XWayland lacks the X screen
            // saver, and sway offers neither org.freedesktop.ScreenSaver nor the portal.
            QTRY_COMPARE_WITH_TIMEOUT(
                m_console.lines.filter(QStringLiteral("The screen saver cannot be held off")).size(), 1,
                compositorTimeoutMs);
            return;
        }
        QVERIFY2(windowBecomes([](const auto &w) { return w && w->inhibitsIdle == true; }),
                 qPrintable(m_seen));
        test::waitFor(DisplayManager::instance().toggleFullScreen());
        QVERIFY2(windowBecomes([](const auto &w) { return w && w->inhibitsIdle == false; }),
                 qPrintable(m_seen));
        test::waitFor(DisplayManager::instance().toggleFullScreen());
        QVERIFY2(windowBecomes([](const auto &w) { return w && w->inhibitsIdle == true; }),
                 qPrintable(m_seen));
        QVERIFY(!m_console.lines.join(u'\n').contains(QStringLiteral("screen saver cannot be held off")));
    }

    void theTrayShowsTheIcon()
    {
        if (desktop::name() == u"kwin") {
            QVERIFY2(m_console.lines
                             .filter(QStringLiteral("No tray on this desktop: start vantra-cfd again with "
                                                    "--move-to-primary"))
                             .size() == 1,
                     qPrintable(m_console.lines.join(u'\n')));
            return;
        }
        const auto registered = [] { return desktop::trayHasItemOf(QCoreApplication::applicationPid()); };
        QTRY_VERIFY2_WITH_TIMEOUT(registered(), qPrintable(desktop::trayItems().join(u' ')),
                                  compositorTimeoutMs);
        QVERIFY(m_console.lines.filter(QStringLiteral("No tray")).isEmpty());
    }

    void theMovesGoToTheOutputs()
    {
        // GNOME's mutter puts a window back, out of full screen, where it was before, so a normal
        // window does not reach another output by way of full screen there; on sway natively the
        // moves hold when made seconds apart, as an operator makes them, not back to back.
        if (desktop::name() != u"kwin" && (desktop::name() != u"sway" || onWayland()))
            QSKIP("The moves of a normal window between outputs are shown on KWin and on sway through "
                  "XWayland only.");
        test::waitFor(DisplayManager::instance().moveToPrimaryDisplay());
        QVERIFY2(windowBecomes(usableNormalOn(m_outputs.at(0))), qPrintable(m_seen));
        test::waitFor(DisplayManager::instance().moveToSecondaryDisplay());
        QVERIFY2(windowBecomes(fullScreenOn(m_outputs.at(1))), qPrintable(m_seen));
    }

    void theWindowFollowsTheCustomerOutputAway_andBack()
    {
        if (desktop::name() != u"kwin")
            QSKIP("Only KWin's outputs can be disabled here.");
        QVERIFY2(windowBecomes(fullScreenOn(m_outputs.at(1))), qPrintable(m_seen));
        m_console.clear();
        // Virtual-1, or under XWayland the number it has there now.
        const QScreen *customers = QGuiApplication::screenAt(m_outputs.at(1).center());
        QVERIFY(customers);
        const QString gone = QStringLiteral("Display %1 is gone: the window moves to the primary display.")
                                 .arg(customers->name());

        QVERIFY(desktop::run("kscreen-doctor", {"output.Virtual-1.disable"}));
        QVERIFY2(windowBecomes(usableNormalOn(m_outputs.at(0))), qPrintable(m_seen));
        QCOMPARE(m_console.lines.filter("is gone"), QStringList{gone});

        QVERIFY(desktop::run("kscreen-doctor", {"output.Virtual-1.enable"}));
        QVERIFY2(windowBecomes(fullScreenOn(m_outputs.at(1))), qPrintable(m_seen));
    }

    void anAddedOutputLeavesTheWindowOnTheCustomerOutput()
    {
        if (desktop::name() != u"sway")
            QSKIP("Only sway adds outputs here.");
        QVERIFY2(windowBecomes(fullScreenOn(m_outputs.at(1))), qPrintable(m_seen));
        const qsizetype screens = QGuiApplication::screens().size();
        QVERIFY(desktop::run("swaymsg", {"create_output"}));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::screens().size(), screens + 1, compositorTimeoutMs);
        // The change is handled at once; the window stays where it is.
        QTRY_VERIFY(m_console.lines.count(QStringLiteral("Detected %1 display(s):").arg(screens + 1)) == 2);
        QVERIFY2(windowBecomes(fullScreenOn(m_outputs.at(1))), qPrintable(m_seen));
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestWaylandDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_wayland_desktop.moc"
