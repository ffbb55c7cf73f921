/*
 * Follows the tray's commands from set-up to effect. initSystemTray gives a fake tray its icon,
 * tool tip and entries, choosing an entry runs its command, and the result shows in one log that
 * the fake tray and the fake window both write to, so the order between them can be compared. Each
 * test starts with a new Application around new fakes, while the refresh notifier is shared by the
 * process and is compared with its earlier value. The exit command would end the test run, so the
 * program starts itself again as a child process, and main sends the child down its own path.
 */
#include "app/application.h"
#include "core/commands.h"
#include "core/console.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "display/display_manager.h"
#include "platform/api/display_service.h"
#include "platform/api/preference_store.h"
#include "platform/qt/qt_tray_service.h"
#include "platform/api/tray_service.h"
#include "platform/api/window_service.h"
#include "settings_screen/settings_screen.h"
#include "globals/globals.h"
#include "shell/my_app.h"
#include "widgets/navigator.h"
#include "shell/run_command.h"
#include "shell/tray/system_tray.h"
#include "support/fake_display_service.h"
#include "support/fake_tray_service.h"
#include "support/fake_window_service.h"
#include "support/temporary_home.h"

#include "support/wait_for.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <cstdlib>

using namespace vantra;

using vantra::test::FakeTrayService;
using vantra::test::Log;

namespace {

// Set by the parent test and looked up in main; its presence alone decides, not its value.
constexpr char exitChildVariable[] = "VANTRA_TEST_TRAY_EXIT_CHILD";

// The child process of exitEndsTheProcessAtOnceWithStatusZero.
int runExitChild(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Application root;
    // std::exit would run this handler and put its text in the output, which the parent takes as a
    // failure: the process has to end without exit handlers.
    std::atexit([] { std::fputs("exit handlers ran\n", stdout); });
    // Stays in stdio's buffer (standard output is a pipe): only a flush before the exit brings it out.
    std::fputs("written before the exit", stdout);
    // No event loop is ever started here, so the process has to end inside this call.
    startDetached(runCommand(Command::exit, root.commandTargets()));
    std::fputs("still running after the exit", stdout);
    // Reached only if the command came back. The code differs from the expected 0, so the parent
    // sees the failure even without the text.
    return 3;
}

} // namespace

class TestSystemTray : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;
    Log m_log;
    FakeTrayService *m_tray = nullptr;
    test::FakeWindowService *m_window = nullptr;
    // Declared after m_log, so it is destroyed first: the fakes it owns write to that log. m_tray
    // and m_window only point into it and are valid until the next init.
    std::unique_ptr<Application> m_app;
    QStringList m_consoleLines;

    // Slideshows of root views from earlier tests may still report their failed loads.
    QStringList iconComplaints() const { return m_consoleLines.filter("Tray icon file"); }

private slots:
    void initTestCase()
    {
        // The slideshow of every root view made here fails its loads at once: nothing listens there.
        QSettings file;
        // Written to the stored settings because init leaves the preferences part at its default,
        // unlike the window, displays and tray parts.
        file.setValue("scheme", "http://");
        file.setValue("tenant", "127");
        file.setValue("domain", "0.0.1:1");
        file.sync();
        console::setSink([this](const QString &text, bool) { m_consoleLines << text; });
    }

    void init()
    {
        auto tray = std::make_unique<FakeTrayService>(m_log);
        m_tray = tray.get();
        auto window = std::make_unique<test::FakeWindowService>(&m_log);
        m_window = window.get();
        // Starting in full screen makes leaving it a visible step in the log and gives
        // toggle_fullscreen a known state.
        m_window->fullScreen = true;
        // Without this the new Application would be built while the old one still exists, since
        // the assignment below destroys the old one only after the new one is made.
        m_app.reset();
        m_app = std::make_unique<Application>(Application::Parts{
            .window = std::move(window), .displays = test::twoMonitors("primary"), .tray = std::move(tray)});
        m_app->makeRunningParts();
        // Drops whatever was logged while the parts were built, so a test's log starts empty.
        m_log.clear();
        m_consoleLines.clear();
    }

    void setUpGivesIconToolTipAndMenuInThatOrder()
    {
        initSystemTray(*m_tray, m_app->commandTargets());
        QCOMPARE(m_log, (Log{"icon", "toolTip", "menu"}));
        QCOMPARE(m_tray->toolTip, QStringLiteral("Vantra CFD"));

        // The canonical path has symbolic links resolved, so the icon is expected next to the real
        // directory of the program.
        const QString expectedDir = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
        QCOMPARE(m_tray->iconPath,
                 QDir::toNativeSeparators(expectedDir + "/data/app_assets/assets/icon/icon.ico"));
        QCOMPARE(trayIconPath(), m_tray->iconPath);
    }

    void menuHasTheNineEntriesInOrder_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("label");

        const QString normal = "normal", separator = "separator";
        const QList<std::tuple<QString, QString, QString>> entries{
            {"move_primary", normal, "Move to Primary Display"},
            {"move_secondary", normal, "Move to Secondary Display"},
            {"", separator, ""},
            {"toggle_fullscreen", normal, "Toggle Fullscreen"},
            {"", separator, ""},
            {"refresh", normal, "Refresh Images"},
            {"settings", normal, "Settings"},
            {"", separator, ""},
            {"exit", normal, "Exit"},
        };
        for (int i = 0; i < entries.size(); ++i) {
            const auto &[key, type, label] = entries.at(i);
            // Separators have no key, so their type names the row. The index keeps the names
            // apart: the three separators become "2 separator", "4 separator" and "7 separator".
            QTest::addRow("%d %s", i, qPrintable(key.isEmpty() ? type : key)) << i << key << type << label;
        }
    }

    void menuHasTheNineEntriesInOrder()
    {
        QFETCH(int, index);
        QFETCH(QString, key);
        QFETCH(QString, type);
        QFETCH(QString, label);

        initSystemTray(*m_tray, m_app->commandTargets());
        const QList<QAction *> &actions = m_tray->actions;
        // Checked before the lookup, because at() requires an index inside the list.
        QCOMPARE(actions.size(), 9);
        QAction *action = actions.at(index);
        // The key travels in the action's data, apart from the label, so a label can change
        // without touching the key.
        QCOMPARE(action->data().toString(), key);
        QCOMPARE(action->isSeparator() ? "separator" : "normal", type);
        QCOMPARE(action->text(), label);
        QVERIFY(!action->isCheckable());
        QVERIFY(action->icon().isNull());
        QCOMPARE(action->menu(), nullptr);
        QCOMPARE(action->isEnabled(), true);
    }

    void pressesOpenTheMenu_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("popUps");
        QTest::newRow("left press") << "down" << 1;
        QTest::newRow("right press") << "right down" << 1;
    }

    void pressesOpenTheMenu()
    {
        QFETCH(QString, event);
        QFETCH(int, popUps);
        const auto send = [&] {
            if (event == "down")
                emit m_tray->mouseDown();
            else
                emit m_tray->rightMouseDown();
        };
        {
            // initSystemTray is not called here: building the root view is enough to have presses
            // answered.
            MyApp app(m_app->shellParts());
            send();
            QCOMPARE(m_tray->popUps, popUps);
        }
        // The root view is gone, and with it the tray's listener.
        send();
        QCOMPARE(m_tray->popUps, popUps);
    }

    void separatorsDoNothing()
    {
        initSystemTray(*m_tray, m_app->commandTargets());
        MyApp app(m_app->shellParts());
        const int depth = app.navigator()->depth();
        const int refreshes = refreshNotifier().value();
        // Removes the set-up's own entries (icon, toolTip, menu), so that an empty log at the end
        // means no separator did anything.
        m_log.clear();

        for (QAction *action : m_tray->actions) {
            if (action->isSeparator())
                action->trigger();
        }
        // A command that runs anyway would have moved the window, pushed a page or refreshed by now.
        QCoreApplication::processEvents();
        QCOMPARE(refreshNotifier().value(), refreshes);
        QCOMPARE(app.navigator()->depth(), depth);
        QCOMPARE(m_log, Log{});
    }

    void unknownKeysAreNoCommand()
    {
        QCOMPARE(commandOfKey("quit"), std::nullopt);
        // The empty key is the one separators carry. Labels are no keys either: "Refresh Images"
        // gives nothing, while "refresh" gives Command::refresh.
        QCOMPARE(commandOfKey(""), std::nullopt);
        QCOMPARE(commandOfKey("Refresh Images"), std::nullopt);
        QCOMPARE(commandOfKey("refresh"), std::optional(Command::refresh));
    }

    void refreshRaisesTheNotifierByOneAtOnce()
    {
        initSystemTray(*m_tray, m_app->commandTargets());
        MyApp app(m_app->shellParts());
        ValueNotifier &notifier = refreshNotifier();
        // Earlier tests may have raised the shared notifier, so the test checks the step of one
        // and not a fixed number.
        const int before = notifier.value();
        QSignalSpy spy(&notifier, &ValueNotifier::valueChanged);

        m_tray->choose("refresh");
        QCOMPARE(spy.size(), 1); // before the click returned
        QCOMPARE(notifier.value(), before + 1);
        QCOMPARE(spy.at(0).at(0).toInt(), before + 1);
    }

    void displayEntriesMoveTheWindow_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Log>("expected");
        // The window starts full screen; the secondary monitor is at 1920,0.
        QTest::newRow("move_primary") << "move_primary" << Log{"fullScreen off", "move(0, 0)"};
        // The order is the reverse of the primary entry's: the window moves first and goes full
        // screen once it is on the other monitor.
        QTest::newRow("move_secondary") << "move_secondary" << Log{"move(1920, 0)", "fullScreen on"};
        // The state is asked for first; init left the window in full screen, so the toggle turns
        // it off.
        QTest::newRow("toggle_fullscreen") << "toggle_fullscreen" << Log{"isFullScreen", "fullScreen off"};
    }

    void displayEntriesMoveTheWindow()
    {
        QFETCH(QString, key);
        QFETCH(Log, expected);
        initSystemTray(*m_tray, m_app->commandTargets());
        MyApp app(m_app->shellParts());
        m_log.clear();

        m_tray->choose(key);
        // Retries while the event loop runs, since the command may finish after choose has
        // returned.
        QTRY_COMPARE(m_log, expected);
        QCOMPARE(app.navigator()->depth(), 1);
    }

    void settingsOpensASettingsPageOnThePrimaryMonitorEachTime()
    {
        initSystemTray(*m_tray, m_app->commandTargets());
        MyApp app(m_app->shellParts());
        Navigator *navigator = app.navigator();
        // Page changes go into the same log as the window's calls, which shows that the window has
        // moved before the page is pushed.
        connect(navigator, &Navigator::depthChanged, this,
                [this](int depth) { m_log << QString("depth %1").arg(depth); });
        m_log.clear();

        m_tray->choose("settings");
        QTRY_COMPARE(navigator->depth(), 2);
        QVERIFY(qobject_cast<SettingsScreen *>(navigator->top()));
        QCOMPARE(m_log, (Log{"fullScreen off", "move(0, 0)", "depth 2"}));

        QWidget *firstPage = navigator->top();
        m_tray->choose("settings");
        QTRY_COMPARE(navigator->depth(), 3);
        QVERIFY(qobject_cast<SettingsScreen *>(navigator->top()));
        // The first page is still on the navigator, so a different address does mean a second
        // page.
        QVERIFY(navigator->top() != firstPage);
        QCOMPARE(m_log.last(), QStringLiteral("depth 3"));
    }

    void settingsWithoutARootViewOnlyMovesTheWindow()
    {
        // The precondition of this test: root views from earlier tests must be gone, or the
        // command would find a navigator to push its page on.
        QCOMPARE(navigatorKey().currentNavigator(), nullptr);
        test::waitFor(runCommand(Command::settings, m_app->commandTargets()));
        QCOMPARE(m_log, (Log{"fullScreen off", "move(0, 0)"}));
    }

    void exitEndsTheProcessAtOnceWithStatusZero()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(exitChildVariable, "1");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        // The limit is 60 seconds, given in milliseconds; a child that hangs fails the test here.
        QVERIFY2(child.waitForFinished(60000), qPrintable(child.errorString()));

        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        // Tells an ordinary end from a crash; the exit code means something only after an ordinary
        // end.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(output.contains("written before the exit"), qPrintable(output)); // flushed first
        QVERIFY2(!output.contains("still running"), qPrintable(output));
        QVERIFY2(!output.contains("exit handlers ran"), qPrintable(output));
    }

    void failedTraySetUpIsReportedAndTheRootViewRunsAnyway_data()
    {
        QTest::addColumn<QString>("failingStep");
        QTest::newRow("icon") << "icon";
        QTest::newRow("tool tip") << "toolTip";
        QTest::newRow("menu") << "menu";
    }

    void failedTraySetUpIsReportedAndTheRootViewRunsAnyway()
    {
        QFETCH(QString, failingStep);
        m_tray->failingStep = failingStep;

        // Runs the whole start-up, so the refusal has to be caught on the way for the root view to
        // be set at all.
        test::waitFor(m_app->main());
        QVERIFY(qobject_cast<MyApp *>(m_window->content));
        QVERIFY(m_consoleLines.contains("Tray icon could not be set up: the tray host refused the " +
                                        failingStep));
        QCOMPARE(m_log.last(), QStringLiteral("setContent"));
        // Deleted by hand before the next init drops the Application it was built with.
        delete m_window->content;
    }
};

int main(int argc, char *argv[])
{
    // Decided before a QApplication is made, because runExitChild creates its own and a process
    // may hold only one at a time.
    if (qEnvironmentVariableIsSet(exitChildVariable))
        return runExitChild(argc, argv);
    QApplication app(argc, argv);
    // Declared after app, so the test object and the Application it owns are destroyed while the
    // QApplication still exists.
    TestSystemTray test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_system_tray.moc"
