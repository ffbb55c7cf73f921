/*
 * Checks the shell's shared objects and its start-up: the refresh notifier, the navigator and its
 * key, the theme, and the window sequence, against a fake window and against Qt's. One Application
 * made at the start lends its shell parts to the root views built in two of the tests; the
 * start-up test builds its own, because it drives main itself. The notifier and the navigator key
 * are reached through free functions, so what one test leaves there the next one finds.
 */
#include "app/application.h"
#include "core/console.h"
#include "platform/api/preference_store.h"
#include "platform/qt/qt_window_service.h"
#include "globals/globals.h"
#include "shell/my_app.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "slideshow/customer_facing_display.h"
#include "support/fake_window_service.h"
#include "support/temporary_home.h"

#include "support/wait_for.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace vantra;

namespace {

// Points the slideshow at a port where nothing listens, so its loads fail at once.
class UnreachableServicePreferences final : public PreferenceStore
{
public:
    // Port 1 on the loopback address, cut into the pieces the preferences hold. Any key other than
    // scheme and tenant gets the last piece, so the result is never nullopt.
    std::optional<QString> getString(const QString &key) const override
    {
        if (key == "scheme")
            return QStringLiteral("http://");
        if (key == "tenant")
            return QStringLiteral("127");
        return QStringLiteral("0.0.1:1");
    }
    QCoro::Task<> setString(const QString &, const QString &) override { co_return; }
};

} // namespace

class TestShell : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;
    QStringList m_errors;
    std::unique_ptr<Application> m_app;

    static Application::Parts unreachableService()
    {
        return {.preferences = [] { return std::make_unique<UnreachableServicePreferences>(); }};
    }

private slots:
    void initTestCase()
    {
        console::setSink([this](const QString &text, bool isError) {
            if (isError)
                m_errors << text;
        });
        m_app = std::make_unique<Application>(unreachableService());
        // The tests that build MyApp from shellParts() do not go through main(), so the running
        // parts are made here.
        m_app->makeRunningParts();
    }

    void refreshNotifierNotifiesOnceForEachChange()
    {
        ValueNotifier &notifier = refreshNotifier();
        // Holds only while nothing in this process has raised the notifier, so a test that raises
        // it must come later.
        QCOMPARE(notifier.value(), 0);
        QSignalSpy spy(&notifier, &ValueNotifier::valueChanged);

        notifier.setValue(0);
        QCOMPARE(spy.size(), 0);
        notifier.setValue(notifier.value() + 1);
        QCOMPARE(spy.size(), 1); // synchronously, before setValue returned
        QCOMPARE(notifier.value(), 1);
        notifier.setValue(1);
        QCOMPARE(spy.size(), 1);
    }

    void navigatorKeyYieldsTheShellsNavigatorOnceBuilt()
    {
        QCOMPARE(navigatorKey().currentNavigator(), nullptr);
        {
            MyApp app(m_app->shellParts());
            QCOMPARE(navigatorKey().currentNavigator(), app.navigator());
            QCOMPARE(app.navigator()->depth(), 1);
            QVERIFY(qobject_cast<CustomerFacingDisplay *>(app.navigator()->top()));
            QCOMPARE(app.windowTitle(), QStringLiteral("Vantra CFD"));
        }
        QCOMPARE(navigatorKey().currentNavigator(), nullptr);
    }

    void navigatorPopsOnlyTheTopPageAndNeverTheHomePage()
    {
        Navigator navigator;
        auto *home = new QWidget;
        navigator.push(home);
        QPointer<QWidget> first = new QWidget, second = new QWidget;
        navigator.push(first);
        navigator.push(second);

        navigator.pop();
        QCOMPARE(navigator.top(), first.data());
        // The QPointer turns null when the page is deleted; QTRY_VERIFY runs the event loop, so a
        // deferred deletion counts too.
        QTRY_VERIFY(second.isNull());
        navigator.pop();
        // Three pages were pushed: the pops bring the depth from 3 to 2 to 1, and this last one
        // must leave the home page alone.
        navigator.pop();
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.top(), home);
    }

    void themeIsGeneratedFromTheBlueSeed()
    {
        const ColorScheme &scheme = colorScheme();
        QCOMPARE(seedColor, QColor("#2196F3"));
        // The seed's hue is near 207 degrees, far from where hues wrap at 360, so a plain
        // difference is enough.
        QVERIFY(qAbs(scheme.primary.hslHue() - seedColor.hslHue()) <= 2);
        QVERIFY(scheme.primary.lightness() < scheme.primaryContainer.lightness());
        QVERIFY(scheme.surface.lightness() > 240);
        QVERIFY(scheme.onSurface.lightness() < 40);
        MyApp app(m_app->shellParts());
        QCOMPARE(app.palette().color(QPalette::Highlight), scheme.primary);
    }

    void startUpHandsOverOptionsThenRunsTheRootView()
    {
        auto fake = std::make_unique<test::FakeWindowService>();
        // Taken before the pointer moves into the parts, since fake is null afterwards.
        test::FakeWindowService &window = *fake;
        Application::Parts parts = unreachableService();
        parts.window = std::move(fake);
        Application root(std::move(parts));

        test::waitFor(root.main());
        QCOMPARE(window.calls, (QStringList{"initialize", "waitUntilReadyToShow", "setContent"}));
        QCOMPARE(window.options.title, QStringLiteral("Vantra CFD"));
        QCOMPARE(window.options.skipTaskbar, false);
        QVERIFY(qobject_cast<MyApp *>(window.content));

        // The root view waits for the window's placement.
        QVERIFY(window.content->isHidden());
        window.calls.clear();
        test::waitFor(window.readinessCallback());
        // Only the first two calls are compared, so the callback may go on to make others.
        QCOMPARE(window.calls.mid(0, 2), (QStringList{"show", "focus"}));
        QVERIFY(!window.content->isHidden());
        // The test deletes the view itself, while root, whose parts it was built from, is still
        // there.
        delete window.content;
    }

    void qtWindowIsNormalisedBeforeTheReadinessCallback()
    {
        QtWindowService service;
        test::waitFor(service.ensureInitialized());
        QWidget *window = service.window();
        window->setWindowState(Qt::WindowMaximized | Qt::WindowFullScreen);

        bool called = false;
        Qt::WindowStates stateAtCallback;
        service.waitUntilReadyToShow({false, "Vantra CFD"}, [&]() -> QCoro::Task<> {
            called = true;
            // Recorded inside the callback, because a check made afterwards could not tell whether
            // the state was reset before or after it ran.
            stateAtCallback = window->windowState();
            co_return;
        });
        QVERIFY(!called);
        QTRY_VERIFY(called);
        QCOMPARE(stateAtCallback, Qt::WindowNoState);
        QCOMPARE(window->windowTitle(), QStringLiteral("Vantra CFD"));
        QCOMPARE(window->windowType(), Qt::Window); // a taskbar button, not a tool window

        test::waitFor(service.show());
        QVERIFY(window->isVisible());
    }
};

QTEST_MAIN(TestShell)
#include "test_shell.moc"
