/*
 * Runs the whole program on a real X display and asks the X server what a customer would see: the
 * pointer's image, the screen saver's state and the window's place. One Application, started in
 * initTestCase, serves the test functions in their order of declaration, so a function that leaves
 * full screen or pushes a page undoes that before it ends. Queries go over Qt's own X connection;
 * input and server settings go through xdotool and xset.
 */
#include "app/application.h"
#include "core/console.h"
#include "display/display_manager.h"
#include "globals/globals.h"
#include "platform/qt/qt_window_service.h"
#include "widgets/navigator.h"

#include "support/slideshow_rig.h"
#include "support/temporary_home.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/scrnsaver.h>

using namespace vantra;

namespace {

constexpr int windowManagerTimeoutMs = 10000;
const QRect secondaryGeometry(1920, 0, 1280, 1024);

// Qt owns this connection, so nothing here closes it. Off the xcb platform the native interface is
// null, which is why initTestCase skips before a helper calls this.
Display *x11()
{
    return qApp->nativeInterface<QNativeInterface::QX11Application>()->display();
}

// Whether the pointer's image, as the X server shows it, has a pixel that is not transparent.
bool pointerVisible()
{
    XFixesCursorImage *image = XFixesGetCursorImage(x11());
    if (!image)
        return true;
    bool opaque = false;
    // Alpha is the top byte of each 32-bit pixel: 0xff000000 gives 0xff and counts, 0x00ffffff
    // gives 0 and does not. The first pixel that counts ends the loop.
    for (int i = 0; i < image->width * image->height && !opaque; ++i)
        opaque = (image->pixels[i] >> 24) & 0xff;
    XFree(image);
    return opaque;
}

struct ScreenSaverInfo
{
    int state;
    unsigned long idleMs; // since the last input
};

ScreenSaverInfo screenSaver()
{
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    XScreenSaverQueryInfo(x11(), DefaultRootWindow(x11()), info);
    const ScreenSaverInfo result{info->state, info->idle};
    XFree(info);
    return result;
}

int screenSaverState()
{
    return screenSaver().state;
}

// Blocks until the program ends. A program that cannot start gives a negative code and fails the
// comparison too, but QCOMPARE returns only from this helper, so the caller runs on.
void run(const QString &program, const QStringList &arguments)
{
    QCOMPARE(QProcess::execute(program, arguments), 0);
}

} // namespace

// What the customers see of the running program on the virtual desktop: no pointer and no
// screen saver over the full-screen slideshow, both back with the settings page; and the
// window manager's close request leaves the window where it is.
class TestUnattendedX11 : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;
    QtWindowService *m_service = nullptr;
    std::unique_ptr<Application> m_app;

    QWidget *window() const { return m_service->window(); }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb") ||
            QGuiApplication::screens().size() != 2)
            QSKIP("Needs the two-monitor virtual display (scripts/virtual-display.sh start).");
        test::pointSettingsAt(m_home, 1); // a port where nothing listens
        auto service = std::make_unique<QtWindowService>();
        m_service = service.get();
        m_app = std::make_unique<Application>(Application::Parts{.window = std::move(service)});
        test::waitFor(m_app->main());
        QTRY_COMPARE_WITH_TIMEOUT(window()->geometry(), secondaryGeometry, windowManagerTimeoutMs);
        // The point lies inside secondaryGeometry, so the cursor image the server reports is the
        // one over the program's window.
        run("xdotool", {"mousemove", "2500", "500"});
        // The server's own screen saver after one second of no input.
        run("xset", {"s", "1", "1"});
    }

    // Runs after a skip as well, hence the platform check. The saver's setting belongs to the X
    // server and would outlast this process.
    void cleanupTestCase()
    {
        if (QGuiApplication::platformName() == QStringLiteral("xcb"))
            QProcess::execute("xset", {"s", "off"});
    }

    void theFullScreenSlideshowHasNoPointerAndNoScreenSaver()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!pointerVisible(), windowManagerTimeoutMs);
        // Well past the saver's one second without input, it is still off.
        QTRY_VERIFY_WITH_TIMEOUT(screenSaver().idleMs > 2500, windowManagerTimeoutMs);
        QCOMPARE(screenSaverState(), ScreenSaverOff);
    }

    void theSettingsPageHasThePointerAndTheScreenSaverBack()
    {
        Navigator *navigator = navigatorKey().currentNavigator();
        navigator->push(new QWidget);
        QTRY_VERIFY_WITH_TIMEOUT(pointerVisible(), windowManagerTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(screenSaverState(), ScreenSaverOn, windowManagerTimeoutMs);
        navigator->pop();
        // The saver is on by now; the reset turns it off and starts its idle time anew.
        run("xset", {"s", "reset"});
        QTRY_VERIFY_WITH_TIMEOUT(!pointerVisible(), windowManagerTimeoutMs);
    }

    void outOfFullScreenThePointerIsBack()
    {
        test::waitFor(DisplayManager::instance().toggleFullScreen());
        QTRY_VERIFY_WITH_TIMEOUT(!window()->isFullScreen(), windowManagerTimeoutMs);
        run("xdotool", {"mousemove", QString::number(window()->geometry().center().x()),
                        QString::number(window()->geometry().center().y())});
        QTRY_VERIFY_WITH_TIMEOUT(pointerVisible(), windowManagerTimeoutMs);
        test::waitFor(DisplayManager::instance().toggleFullScreen());
        QTRY_COMPARE_WITH_TIMEOUT(window()->geometry(), secondaryGeometry, windowManagerTimeoutMs);
    }

    void altF4LeavesTheWindowWhereItIs()
    {
        int closeRequests = 0;
        struct CloseCounter : QObject
        {
            int &count;
            explicit CloseCounter(int &c) : count(c) {}
            bool eventFilter(QObject *, QEvent *event) override
            {
                count += event->type() == QEvent::Close;
                // Passes the event on: the window must handle the close itself, or its staying
                // open would prove nothing.
                return false;
            }
        } counter(closeRequests);
        window()->installEventFilter(&counter);
        window()->activateWindow();
        // With --window the key goes straight to the window as a sent event; the next call
        // activates the window and types it as real input, which the window manager can grab.
        run("xdotool", {"key", "--window", QString::number(window()->winId()), "alt+F4"});
        run("xdotool", {"windowactivate", "--sync", QString::number(window()->winId()), "key", "alt+F4"});
        // Without a close request that really arrived, the checks below would pass for nothing.
        QTRY_VERIFY_WITH_TIMEOUT(closeRequests > 0, windowManagerTimeoutMs);
        window()->removeEventFilter(&counter);
        QVERIFY(window()->isVisible());
        QVERIFY(window()->isFullScreen());
        QCOMPARE(window()->geometry(), secondaryGeometry);
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestUnattendedX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_unattended_x11.moc"
