#include "app/application.h"
#include "core/console.h"
#include "platform/qt/qt_tray_service.h"
#include "platform/qt/qt_window_service.h"
#include "settings_screen/settings_screen.h"
#include "globals/globals.h"
#include "widgets/navigator.h"
#include "support/temporary_home.h"
#include "support/virtual_display.h"

#include "support/wait_for.h"

#include <QApplication>
#include <QCursor>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QToolTip>

using namespace vantra;

namespace {

constexpr char noDisplayMessage[] =
    "needs an X display with a system tray: start scripts/virtual-display.sh and set DISPLAY";

// Long enough for the X server, openbox and the tray host on a busy machine; QTRY_* returns as soon
// as the condition holds.
constexpr int desktopTimeoutMs = 10000;

} // namespace

// The program's tray on a real X display with a real tray host (trayer on the
// project's virtual display): the icon shows, a click opens the menu, and
// "Settings" brings the window back from the customer's monitor with the
// settings page on top.
class TestTrayX11 : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;
    QStringList m_console;
    QString m_xdotool = QStandardPaths::findExecutable("xdotool");

    // Moves the real pointer and waits until the X server has it there. (xdotool's own --sync
    // waits for a motion, and there is none when the pointer already stands on the point.)
    void movePointer(QPoint point)
    {
        QCOMPARE(QProcess::execute(m_xdotool,
                                   {"mousemove", QString::number(point.x()), QString::number(point.y())}),
                 0);
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), point, desktopTimeoutMs);
    }

    void realClick(QPoint point, const QString &button)
    {
        movePointer(point);
        QCOMPARE(QProcess::execute(m_xdotool, {"click", button}), 0);
    }

    std::unique_ptr<Application> m_app;

    QtTrayService *tray() const { return dynamic_cast<QtTrayService *>(&m_app->tray()); }

    QWidget *window() const
    {
        auto *service = dynamic_cast<QtWindowService *>(&m_app->window());
        return service ? service->window() : nullptr;
    }

    // A real click where the point is on the screen; without xdotool the tray's own signal stands in.
    void click(QPoint point, Qt::MouseButton button, QSystemTrayIcon::ActivationReason standIn)
    {
        if (m_xdotool.isEmpty()) {
            emit tray()->trayIcon()->activated(standIn);
            return;
        }
        realClick(point, button == Qt::RightButton ? "3" : "1");
    }

    void clickMenuEntry(const QString &text)
    {
        QMenu *menu = tray()->menu();
        for (QAction *action : menu->actions()) {
            if (action->text() != text)
                continue;
            if (m_xdotool.isEmpty()) {
                action->trigger();
                return;
            }
            realClick(menu->mapToGlobal(menu->actionGeometry(action).center()), "1");
            return;
        }
        QFAIL(qPrintable("no menu entry " + text));
    }

private slots:
    void initTestCase()
    {
        VANTRA_REQUIRE_DISPLAY(!qEnvironmentVariableIsEmpty("DISPLAY") &&
                                   QGuiApplication::platformName() == "xcb",
                               noDisplayMessage);
        VANTRA_REQUIRE_DISPLAY(QSystemTrayIcon::isSystemTrayAvailable(),
                               "the X display has no system tray host (the virtual display starts trayer)");

        console::setSink([this](const QString &text, bool) { m_console << text; });
        // The slideshow's loads fail at once: nothing listens there.
        QSettings file;
        file.setValue("scheme", "http://");
        file.setValue("tenant", "127");
        file.setValue("domain", "0.0.1:1");
        file.sync();

        m_app = std::make_unique<Application>();
        test::waitFor(m_app->main());
        // Beside this test's executable there is no icon: use the one the build made for the program.
        m_app->tray().setIcon(QStringLiteral(VANTRA_TEST_BUILT_ICON));
        QVERIFY(window());
        QVERIFY(tray());
    }

    void startUpPutsTheWindowOnTheCustomersMonitor()
    {
        const QList<QScreen *> screens = QGuiApplication::screens();
        if (screens.size() < 2)
            QSKIP("needs a second monitor (the virtual display has two)");
        QTRY_VERIFY_WITH_TIMEOUT(window()->isFullScreen(), desktopTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(window()->screen() != QGuiApplication::primaryScreen(), desktopTimeoutMs);
    }

    void iconShowsInTheTrayWithItsToolTip()
    {
        QSystemTrayIcon *icon = tray()->trayIcon();
        QVERIFY(icon->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!icon->geometry().isEmpty(), desktopTimeoutMs);
        QVERIFY(!icon->icon().isNull());
        QCOMPARE(icon->toolTip(), QStringLiteral("Vantra CFD"));
        QVERIFY2(
            QGuiApplication::primaryScreen()->geometry().contains(icon->geometry()),
            qPrintable(QStringLiteral("icon at %1,%2").arg(icon->geometry().x()).arg(icon->geometry().y())));

        if (m_xdotool.isEmpty())
            return;
        movePointer(icon->geometry().center());
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), desktopTimeoutMs);
        QCOMPARE(QToolTip::text(), QStringLiteral("Vantra CFD"));
    }

    void pressOnTheIconOpensTheMenuAtTheIcon_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("standIn");
        QTest::newRow("left") << Qt::LeftButton << QSystemTrayIcon::Trigger;
        QTest::newRow("right") << Qt::RightButton << QSystemTrayIcon::Context;
    }

    void pressOnTheIconOpensTheMenuAtTheIcon()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(QSystemTrayIcon::ActivationReason, standIn);
        QMenu *menu = tray()->menu();
        QVERIFY(!menu->isVisible());
        const QRect iconRect = tray()->trayIcon()->geometry();

        click(iconRect.center(), button, standIn);
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), desktopTimeoutMs);
        QCOMPARE(menu->actions().size(), 9);
        // Right above the icon of the bottom panel, not somewhere else on the desktop.
        const QRect menuRect = menu->geometry();
        QVERIFY2(qAbs(menuRect.bottom() + 1 - iconRect.top()) <= 2 &&
                     qAbs(menuRect.left() - iconRect.left()) <= 2,
                 qPrintable(QStringLiteral("menu at %1,%2 %3x%4, icon at %5,%6")
                                .arg(menuRect.x())
                                .arg(menuRect.y())
                                .arg(menuRect.width())
                                .arg(menuRect.height())
                                .arg(iconRect.x())
                                .arg(iconRect.y())));

        menu->hide();
        QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), desktopTimeoutMs);
    }

    void choosingSettingsBringsTheWindowBackWithTheSettingsPage()
    {
        QWidget *programWindow = window();
        click(tray()->trayIcon()->geometry().center(), Qt::LeftButton, QSystemTrayIcon::Trigger);
        QTRY_VERIFY_WITH_TIMEOUT(tray()->menu()->isVisible(), desktopTimeoutMs);
        clickMenuEntry("Settings");

        Navigator *navigator = navigatorKey().currentNavigator();
        QVERIFY(navigator);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<SettingsScreen *>(navigator->top()), desktopTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!programWindow->isFullScreen(), desktopTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(programWindow->screen(), QGuiApplication::primaryScreen(),
                                  desktopTimeoutMs);
        QVERIFY(
            QGuiApplication::primaryScreen()->geometry().contains(programWindow->frameGeometry().topLeft()));
        QVERIFY(navigator->top()->isVisible());
        QVERIFY(!tray()->menu()->isVisible());
    }
};

int main(int argc, char *argv[])
{
    // Without a display the xcb platform cannot even start; the test then only says why it skips.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestTrayX11 test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_tray_x11.moc"
