/*
 * Drives the settings page through its real widgets and checks what it shows, what reaches the
 * settings file and what reaches the window and the console. Before each test, init() empties the
 * stored settings and builds a new PreferenceSource and DisplayManager. The test then puts a page
 * on a Shell's navigator and works it with clicks and keys. Values a test wants loaded must go
 * through store() before the page opens. Results come back three ways: stored() reads the
 * settings, m_log holds the calls made on the fake window, and m_errors holds the console's error
 * lines.
 */
#include "campaign/settings.h"
#include "core/console.h"
#include "display/display_manager.h"
#include "platform/api/display_service.h"
#include "platform/api/preference_store.h"
#include "campaign/preference_source.h"
#include "platform/qt/qsettings_preference_store.h"
#include "platform/api/window_service.h"
#include "settings_screen/settings_screen.h"
#include "globals/globals.h"
#include "widgets/navigator.h"
#include "widgets/outlined_text_field.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"
#include "widgets/themed_button.h"
#include "support/fake_display_service.h"
#include "support/fake_window_service.h"
#include "support/read_only_directory.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

using namespace vantra;
using namespace std::chrono_literals;
using Entries = QList<QPair<QString, QString>>;

namespace {

// A window with the shell's navigator, reachable through navigatorKey, over an empty home page.
struct Shell
{
    // Owns everything shown in it. A Shell is a local of its test, so the navigator and its pages
    // are gone before init() replaces the manager and preferences they refer to.
    QWidget window;
    // Created without a parent. Adding it to the window's layout in the constructor makes the
    // window its owner, so nothing here deletes it.
    Navigator *navigator = new Navigator;
    DisplayManager &displayManager;
    PreferenceSource &preferences;

    Shell(DisplayManager &displayManager, PreferenceSource &preferences)
        : displayManager(displayManager)
        , preferences(preferences)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        // The home page counts as a level: depth() is 1 with no settings page open, and 3 with two
        // of them.
        navigator->push(new QWidget);
        navigatorKey().attach(navigator);
        window.resize(1100, 760);
        // The tests need a shown window: they check focus and visibility and send mouse clicks to
        // the buttons.
        window.show();
    }

    // The navigator gets the page and the caller only a plain pointer, so a test that outlives the
    // page's closing holds it in a QPointer. The stored texts may arrive after this returns, which
    // is why callers wait with QTRY_COMPARE on texts() before they edit.
    SettingsScreen *open()
    {
        auto *page = new SettingsScreen(displayManager, preferences);
        navigator->push(page);
        return page;
    }
};

// Matches the visible text or the accessible name, exactly, so that a button found under either
// can be named the same way. The first match wins, and null comes back when there is none.
QPushButton *button(QWidget *page, const QString &text)
{
    for (QPushButton *candidate : page->findChildren<QPushButton *>()) {
        if (candidate->text() == text || candidate->accessibleName() == text)
            return candidate;
    }
    return nullptr;
}

// The order is scheme, domain, tenant, and the expected lists follow it. stored() lists its
// entries by key instead, so domain comes first there.
QStringList texts(const SettingsScreen *page)
{
    return {page->schemeController()->text(), page->domainController()->text(),
            page->tenantController()->text()};
}

} // namespace

// The member order matters. m_window is given the address of m_log, and m_manager refers to
// m_displays and m_window, so each is declared after what it uses and destroyed before it.
class TestSettingsScreen : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;
    // Window calls in the order they were made, for example "move(1920, 0)". The keyboard test
    // compares them by position.
    QStringList m_log;
    QStringList m_errors;
    test::FakeWindowService m_window{&m_log};
    std::unique_ptr<test::FakeDisplayService> m_displays = test::twoMonitors("main");
    std::unique_ptr<DisplayManager> m_manager;
    std::unique_ptr<PreferenceSource> m_preferences;

    // The local QSettings writes its changes out when it is destroyed at the end of this method,
    // so the entries are in place before a page opened afterwards loads them.
    void store(const Entries &entries)
    {
        QSettings file;
        for (const auto &[key, value] : entries)
            file.setValue(key, value);
    }

    // A new QSettings for each call, read as "key=value". A key stored with an empty value still
    // shows, as "domain=", while a key never stored is absent. That difference is what tells an
    // emptied field from an untouched one.
    QStringList stored() const
    {
        QSettings file;
        QStringList entries;
        for (const QString &key : file.allKeys())
            entries << key + "=" + file.value(key).toString();
        return entries;
    }

private slots:
    void initTestCase()
    {
        // Set once for the whole run, so m_errors is emptied in init() instead. Ordinary console
        // output is dropped.
        console::setSink([this](const QString &text, bool isError) {
            if (isError)
                m_errors << text;
        });
    }

    void init()
    {
        m_home.clearSettings();
        // A fresh run: the page's load reads the file again.
        m_preferences = std::make_unique<PreferenceSource>([] { return QSettingsPreferenceStore::load(); });
        m_manager = std::make_unique<DisplayManager>(*m_displays, m_window);
        // Cleared after the manager is built, so that a test counts only the calls made from its
        // own start.
        m_log.clear();
        m_errors.clear();
    }

    void showsTheStoredSettingsOrTheDefaults_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QStringList>("shown");
        const QString domain = Settings::defaultDomain();
        QTest::newRow("nothing stored") << Entries{} << QStringList{"https://", domain, ""};
        // An empty domain that was stored is a value and stays empty. Only a missing key gets its
        // default, as the scheme does in this same row.
        QTest::newRow("empty domain stored") << Entries{{"domain", ""}} << QStringList{"https://", "", ""};
        QTest::newRow("all three") << Entries{{"scheme", "http://"},
                                              {"domain", "0.0.1:8787"},
                                              {"tenant", "127"}}
                                   << QStringList{"http://", "0.0.1:8787", "127"};
    }

    void showsTheStoredSettingsOrTheDefaults()
    {
        QFETCH(Entries, entries);
        QFETCH(QStringList, shown);
        store(entries);
        Shell shell(*m_manager, *m_preferences);
        SettingsScreen *page = shell.open();
        // Waits for the load to fill the fields. The checks below rely on the finished page.
        QTRY_COMPARE(texts(page), shown);

        const QList<OutlinedTextField *> fields = page->findChildren<OutlinedTextField *>();
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields.at(0)->lineEdit(), page->schemeController());
        QCOMPARE(page->schemeController()->accessibleName(), QStringLiteral("Scheme"));
        QCOMPARE(page->domainController()->accessibleName(), QStringLiteral("Domain"));
        QCOMPARE(page->tenantController()->accessibleName(), QStringLiteral("Tenant"));
    }

    void labelFloatsWhenTheFieldIsFocusedOrFilled()
    {
        // With nothing stored, the default domain would fill the field and its label would float
        // from the start. Storing an empty one leaves both the domain and the tenant empty.
        store({{"domain", ""}});
        Shell shell(*m_manager, *m_preferences);
        // Focus takes effect only in the active window, and the label checks depend on it.
        QVERIFY(QTest::qWaitForWindowActive(&shell.window));
        SettingsScreen *page = shell.open();
        QTRY_COMPARE(texts(page), (QStringList{"https://", "", ""}));
        // The line edit must sit directly inside its OutlinedTextField. The cast gives null if
        // another widget comes between them, and the check below stops the test there.
        auto *tenant = qobject_cast<OutlinedTextField *>(page->tenantController()->parentWidget());
        auto *domain = qobject_cast<OutlinedTextField *>(page->domainController()->parentWidget());
        QVERIFY(tenant && domain);

        // Takes the focus away from the two empty fields first, so their labels rest. The tenant's
        // then floats through focus alone, and once "x" is typed it keeps floating after the focus
        // has left.
        page->schemeController()->setFocus();
        QVERIFY(!tenant->isLabelFloating());
        QVERIFY(!domain->isLabelFloating());
        page->tenantController()->setFocus();
        QVERIFY(tenant->isLabelFloating());
        QTest::keyClicks(page->tenantController(), "x");
        page->schemeController()->setFocus();
        QVERIFY(tenant->isLabelFloating()); // filled
    }

    void savingStoresTheTextsAsTypedAndSaysSoForFourSeconds()
    {
        Shell shell(*m_manager, *m_preferences);
        SettingsScreen *page = shell.open();
        QTRY_COMPARE(texts(page), (QStringList{"https://", Settings::defaultDomain(), ""}));

        // An emptied domain and a tenant with spaces at both ends show that saving neither puts
        // the default back nor trims.
        page->domainController()->clear();
        QTest::keyClicks(page->tenantController(), " corner shop ");
        // Started before the click, so the measured time can't be shorter than the time the
        // message has been up.
        QElapsedTimer sinceSave;
        sinceSave.start();
        QTest::mouseClick(button(page, "Save Settings"), Qt::LeftButton);

        // A QPointer, as the bar may be deleted once its time is over. The pointer then turns
        // null, and the wait below accepts that as well as a hidden bar.
        QPointer<SnackBar> bar = SnackBar::current(&shell.window);
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->text(), QStringLiteral("Settings saved!"));
        // Four seconds from the click, however long the click took: what is left and what has
        // passed, each rounded down to the millisecond.
        const std::chrono::milliseconds remaining = bar->remainingTime();
        QVERIFY(remaining <= 4000ms);
        // If 1.6 ms have passed and 3998.4 ms are left, they count as 1 and 3998, which makes 3999
        // and passes. The remaining time was read first, so time spent between the two readings
        // only raises the sum.
        QVERIFY2(remaining + std::chrono::milliseconds(sinceSave.elapsed()) >= 3998ms,
                 qPrintable(QString::number(remaining.count())));
        QTRY_COMPARE(stored(), (QStringList{"domain=", "scheme=https://", "tenant= corner shop "}));

        // The message stays while the page goes.
        QTest::mouseClick(button(page, "Open CFD"), Qt::LeftButton);
        QCOMPARE(shell.navigator->depth(), 1);
        QVERIFY(bar && bar->isVisible());

        // The limit must lie well above the four seconds the message stays. The next line checks
        // the other side, that it didn't go early.
        QTRY_VERIFY_WITH_TIMEOUT(!bar || !bar->isVisible(), 6000);
        QVERIFY2(sinceSave.elapsed() >= 4000, qPrintable(QString::number(sinceSave.elapsed())));
        QCOMPARE(SnackBar::current(&shell.window), nullptr);

        // A second page from the same preferences shows the saved texts, with the empty domain
        // still empty.
        SettingsScreen *next = shell.open();
        QTRY_COMPARE(texts(next), (QStringList{"https://", "", " corner shop "}));
        QCOMPARE(m_errors, QStringList{});
    }

    void closingWithoutSavingStoresNothing_data()
    {
        QTest::addColumn<QString>("closeButton");
        QTest::newRow("back") << "Back";
        QTest::newRow("Open CFD") << "Open CFD";
    }

    void closingWithoutSavingStoresNothing()
    {
        QFETCH(QString, closeButton);
        Shell shell(*m_manager, *m_preferences);
        SettingsScreen *page = shell.open();
        // The load has to be over before typing, so that the typed text is an unsaved change to
        // what was loaded.
        QTRY_COMPARE(texts(page).at(0), QStringLiteral("https://"));
        QTest::keyClicks(page->schemeController(), "x");
        QTest::keyClicks(page->tenantController(), "bakery");

        QTest::mouseClick(button(page, closeButton), Qt::LeftButton);
        QCOMPARE(shell.navigator->depth(), 1);
        QCOMPARE(stored(), QStringList{});
        QCOMPARE(SnackBar::current(&shell.window), nullptr);
    }

    void openCfdClosesOnlyThePageOnTop()
    {
        Shell shell(*m_manager, *m_preferences);
        // Both pages are held by QPointer because the test asks which of them still exists after
        // the click.
        QPointer<SettingsScreen> first = shell.open();
        QPointer<SettingsScreen> second = shell.open();
        QCOMPARE(shell.navigator->depth(), 3);

        QTest::mouseClick(button(second, "Open CFD"), Qt::LeftButton);
        QCOMPARE(shell.navigator->depth(), 2);
        QCOMPARE(shell.navigator->top(), first.data());
        // The page leaves the navigator at once but may be deleted a little later, hence the wait.
        QTRY_VERIFY(second.isNull());
        QVERIFY(!first.isNull());
    }

    // The store reports what it cannot read and the built-in settings stand in (see test_disk_faults).
    void unreadableStoreIsReportedAndShowsTheBuiltInSettings()
    {
#if defined(Q_OS_WIN)
        QSKIP("The registry has no settings file to put a directory in place of");
#endif
        // Opening a directory as a file for reading fails, whatever rights the user running the
        // test has.
        QVERIFY(QDir().mkpath(m_home.settingsFile())); // a directory where the file should go
        Shell shell(*m_manager, *m_preferences);
        SettingsScreen *page = shell.open();
        QTRY_COMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors.at(0).contains(m_home.settingsFile()), qPrintable(m_errors.at(0)));
        QTRY_COMPARE(texts(page), (QStringList{"https://", Settings::defaultDomain(), ""}));
    }

    // "Settings saved!" only once the writes are stored; otherwise the snack bar says what failed.
    void failedSaveSaysWhatFailed()
    {
#if defined(Q_OS_WIN)
        QSKIP("The registry has no settings file to make read-only");
#endif
        store({{"tenant", "bakery"}});
        Shell shell(*m_manager, *m_preferences);
        SettingsScreen *page = shell.open();
        QTRY_COMPARE(texts(page), (QStringList{"https://", Settings::defaultDomain(), "bakery"}));
        // Made only after the page has loaded. QSettings replaces its file through a new one in
        // the same directory, so a directory that can't be written to stops the save while the old
        // file stays readable.
        const test::ReadOnlyDirectory readOnly(QFileInfo(m_home.settingsFile()).absolutePath());
        QVERIFY2(readOnly.error().isEmpty(), qPrintable(readOnly.error()));

        page->tenantController()->setText("corner shop");
        QTest::mouseClick(button(page, "Save Settings"), Qt::LeftButton);

        QTRY_VERIFY(SnackBar::current(&shell.window));
        const QString text = SnackBar::current(&shell.window)->text();
        QVERIFY2(text.startsWith("Settings not saved: ") && text.contains(m_home.settingsFile()),
                 qPrintable(text));
        QTRY_COMPARE(m_errors.size(), 1);
        // The console line is the snack bar's text with an ending added, so the two can't name
        // different causes.
        QVERIFY2(m_errors.at(0).startsWith(text) &&
                     m_errors.at(0).endsWith("; the settings stored before stay in use"),
                 qPrintable(m_errors.at(0)));
        // Reads the file itself, since a QSettings in this process may still hold the values that
        // failed to reach the disk. Keys without a group stand under [General] in the file.
        QFile file(m_home.settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().trimmed(), QByteArray("[General]\ntenant=bakery"));
    }

    void everythingWorksFromTheKeyboard()
    {
        Shell shell(*m_manager, *m_preferences);
        QVERIFY(QTest::qWaitForWindowActive(&shell.window));
        SettingsScreen *page = shell.open();
        QTRY_COMPARE(texts(page).at(0), QStringLiteral("https://"));
        QCOMPARE(QApplication::focusWidget(), page->schemeController());

        QStringList visited;
        // Nine steps make one full round: eight other stops, then the scheme field again, where
        // the focus was when the page opened.
        for (int i = 0; i < 9; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            auto *pushButton = qobject_cast<QPushButton *>(focused);
            // Prefers the accessible name and falls back to the button's text, so a button without
            // an accessible name is still told apart in the list.
            visited << (pushButton ? (pushButton->accessibleName().isEmpty() ? pushButton->text()
                                                                             : pushButton->accessibleName())
                                   : focused->accessibleName());
        }
        QCOMPARE(visited,
                 (QStringList{"Domain", "Tenant", "Save Settings", "Open CFD", "Move to primary display",
                              "Move to secondary display", "Toggle Fullscreen", "Back", "Scheme"}));

        // Space and Enter press the focused button.
        QTest::keyClicks(page->tenantController(), "kiosk");
        button(page, "Save Settings")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(SnackBar::current(&shell.window));
        QTRY_VERIFY(stored().contains("tenant=kiosk"));

        button(page, "Move to secondary display")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        // The order counts: the window moves to the second monitor, which starts at x = 1920,
        // before it goes full screen.
        QTRY_COMPARE(m_log, (QStringList{"move(1920, 0)", "fullScreen on"}));
        button(page, "Toggle Fullscreen")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(m_log.size(), 4);
        // The toggle asks for the current state and then sets the opposite. These are entries 2
        // and 3, after the two from the move.
        QCOMPARE(m_log.mid(2), (QStringList{"isFullScreen", "fullScreen off"}));
        button(page, "Move to primary display")->setFocus();
        // Key_Enter with the keypad modifier is the number pad's key. Key_Return, used above, is
        // the main one.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(m_log.mid(4), (QStringList{"fullScreen off", "move(0, 0)"}));

        button(page, "Open CFD")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(shell.navigator->depth(), 1);
    }

    void buttonsWearTheThemesColours()
    {
        Shell shell(*m_manager, *m_preferences);
        SettingsScreen *page = shell.open();
        const QList<ThemedButton *> buttons = page->findChildren<ThemedButton *>();
        QStringList filled, tonal;
        // Buttons of another kind go in neither list. The order within each list is the order in
        // which findChildren meets them on the page.
        for (ThemedButton *b : buttons) {
            if (b->kind() == ThemedButton::Kind::Filled)
                filled << b->text();
            else if (b->kind() == ThemedButton::Kind::Tonal)
                tonal << b->text();
        }
        QCOMPARE(filled, (QStringList{"Save Settings", "Open CFD"}));
        QCOMPARE(tonal,
                 (QStringList{"Move to primary display", "Move to secondary display", "Toggle Fullscreen"}));

        // Rendered colours, not style sheet text: the middle of a button's left edge region.
        const auto colourInside = [](QPushButton *b) {
            // Samples halfway across and six rows from the top of the rendered button. Both sides
            // of the comparisons below go through rgb(), which leaves transparency out.
            const QImage image = b->grab().toImage();
            return QColor(image.pixel(image.width() / 2, 6)).rgb();
        };
        QCOMPARE(colourInside(button(page, "Save Settings")), colorScheme().primary.rgb());
        QCOMPARE(colourInside(button(page, "Toggle Fullscreen")), colorScheme().secondaryContainer.rgb());

        // The display buttons: one row at the left, each as wide as its text needs, 16 apart.
        int left = 16;
        for (const QString &text : tonal) {
            QPushButton *b = button(page, text);
            QCOMPARE(b->x(), left);
            QCOMPARE(b->width(), b->sizeHint().width());
            QCOMPARE(b->y(), button(page, tonal.first())->y());
            left += b->width() + 16;
        }
    }
};

// Creates a QApplication, which the widgets need. The .moc include below is required because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSettingsScreen)
#include "test_settings_screen.moc"
