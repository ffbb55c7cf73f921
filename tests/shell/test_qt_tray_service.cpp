/*
 * Sets the program's own menu entries and icon file on the Qt tray service and checks the signals
 * it emits and the lines it writes to the console. A console sink installed once for the run feeds
 * one list, and init empties that list and the log, so a test reads only its own output. Clicks
 * are imitated by emitting the tray icon's activated signal, so no real tray has to take part.
 */
#include "app/application.h"
#include "core/console.h"
#include "platform/qt/qt_tray_service.h"
#include "shell/tray/system_tray.h"
#include "support/fake_display_service.h"
#include "support/fake_tray_service.h"
#include "support/fake_window_service.h"
#include "support/temporary_home.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QMenu>
#include <QTest>

#include <algorithm>

using namespace vantra;
using vantra::test::Log;

// Qt's tray with the program's menu and icon.
class TestQtTrayService : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;
    Log m_log;
    QStringList m_consoleLines;

    QStringList iconComplaints() const { return m_consoleLines.filter("Tray icon file"); }

private slots:
    void initTestCase()
    {
        console::setSink([this](const QString &text, bool) { m_consoleLines << text; });
    }

    void init()
    {
        m_log.clear();
        m_consoleLines.clear();
    }

    // The sink captures this object, so it is removed before the object goes.
    void cleanupTestCase() { console::setSink({}); }

    void qtTrayBuildsTheMenuAndReportsWhatHappens()
    {
        QtTrayService tray;
        Application root(Application::Parts{.window = std::make_unique<test::FakeWindowService>(),
                                           .displays = test::twoMonitors("primary")});
        tray.setContextMenu(trayMenuActions(&tray, root.commandTargets()));
        const QList<QAction *> actions = tray.menu()->actions();
        QCOMPARE(actions.size(), 9);
        QStringList shown;
        // Separators appear as "--", so one comparison covers both the texts and the places where
        // the groups break.
        for (QAction *action : actions)
            shown << (action->isSeparator() ? QStringLiteral("--") : action->text());
        QCOMPARE(shown, (QStringList{"Move to Primary Display", "Move to Secondary Display", "--",
                                     "Toggle Fullscreen", "--", "Refresh Images", "Settings", "--", "Exit"}));

        connect(&tray, &TrayService::mouseDown, this, [this] { m_log << "tray down"; });
        connect(&tray, &TrayService::rightMouseDown, this, [this] { m_log << "tray right down"; });
        // Connected to the menu object itself: "tray chose Only" can reach the log further down
        // only if setContextMenu keeps this QMenu and swaps its entries.
        connect(tray.menu(), &QMenu::triggered, this,
                [this](QAction *action) { m_log << "tray chose " + action->text(); });
        emit tray.trayIcon()->activated(QSystemTrayIcon::Trigger);
        emit tray.trayIcon()->activated(QSystemTrayIcon::Context);
        // A middle click must stay silent: the final log has one entry for each of the two
        // activations before it and none for this one.
        emit tray.trayIcon()->activated(QSystemTrayIcon::MiddleClick);

        // A new menu replaces the old one whole, and a chosen entry is its action triggered.
        QAction only("Only");
        tray.setContextMenu({&only});
        QCOMPARE(tray.menu()->actions(), QList<QAction *>{&only});
        only.trigger();
        QCOMPARE(m_log, (Log{"tray down", "tray right down", "tray chose Only"}));
    }

    void qtTrayTakesTheBuiltIconInEverySize()
    {
        const QString path = QStringLiteral(VANTRA_TEST_BUILT_ICON);
        QImageReader reader(path);
        QVERIFY2(reader.canRead(), qPrintable(path));
        QList<int> sizes;
        // An entry that cannot be decoded yields a null image of width 0, which sorts to the front
        // and fails the comparison.
        for (int i = 0; i < reader.imageCount(); ++i) {
            reader.jumpToImage(i);
            sizes << reader.read().width();
        }
        std::sort(sizes.begin(), sizes.end());
        QCOMPARE(sizes, (QList<int>{16, 24, 32, 48, 64, 256}));

        QtTrayService tray;
        tray.setIcon(path);
        QCOMPARE(iconComplaints(), QStringList{});
        QVERIFY(tray.trayIcon()->icon().availableSizes().contains(QSize(16, 16)));
    }

    void qtTraySaysSoWhenTheIconCannotBeReadAndCarriesOn()
    {
        const QString missing = m_home.path() + "/nowhere/icon.ico";
        QtTrayService tray;
        tray.setIcon(missing);
        const QStringList complaints = iconComplaints();
        QCOMPARE(complaints.size(), 1);
        QVERIFY2(complaints.at(0).contains(QDir::toNativeSeparators(missing)), qPrintable(complaints.at(0)));
        // The failed load must not leave the tray without a picture: it still holds a non-null
        // icon.
        QVERIFY(!tray.trayIcon()->icon().isNull());
    }
};

QTEST_MAIN(TestQtTrayService)
#include "test_qt_tray_service.moc"
