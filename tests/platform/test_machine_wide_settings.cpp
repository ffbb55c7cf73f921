#include "campaign/settings.h"
#include "core/console.h"
#include "platform/qt/qsettings_preference_store.h"
#include "app/application.h"
#include "campaign/preference_source.h"
#include "support/temporary_home.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

using namespace vantra;
using Entries = QList<QPair<QString, QString>>;

// The settings provisioned for all users of a PC: the machine-wide file on Linux (under a
// temporary XDG_CONFIG_DIRS), HKLM on Windows (under Wine, the test's own organisation there).
class TestMachineWideSettings : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;
    QStringList m_errors;

    std::unique_ptr<PreferenceSource> m_preferences;

    // A new run: the stores are read again.
    void restart() { m_preferences = std::make_unique<PreferenceSource>(Application::standardPreferences()); }

    static void store(QSettings &&settings, const Entries &entries)
    {
        for (const auto &[key, value] : entries)
            settings.setValue(key, value);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }

private slots:
    void init()
    {
        m_home.clearSettings();
        m_home.clearMachineSettings();
        restart();
        m_errors.clear();
        console::setSink([this](const QString &text, bool isError) {
            if (isError)
                m_errors << text;
        });
    }
    void cleanup() { console::setSink({}); }

    void aUsersOwnConnectionSettingWins_data()
    {
        QTest::addColumn<Entries>("machineWide");
        QTest::addColumn<Entries>("own");
        QTest::addColumn<QStringList>("expected"); // scheme, domain, tenant

        const QString domain = Settings::defaultDomain();
        QTest::newRow("machine-wide only")
            << Entries{{"scheme", "http://"}, {"domain", "shops.test"}, {"tenant", "bakery"}} << Entries{}
            << QStringList{"http://", "shops.test", "bakery"};
        QTest::newRow("the user's own tenant wins")
            << Entries{{"domain", "shops.test"}, {"tenant", "bakery"}} << Entries{{"tenant", "butcher"}}
            << QStringList{"https://", "shops.test", "butcher"};
        QTest::newRow("a stored empty text wins too")
            << Entries{{"tenant", "bakery"}} << Entries{{"tenant", ""}}
            << QStringList{"https://", domain, ""};
    }
    void aUsersOwnConnectionSettingWins()
    {
        QFETCH(Entries, machineWide);
        QFETCH(Entries, own);
        QFETCH(QStringList, expected);
        store(test::machineSettings(), machineWide);
        store(QSettings(), own);

        Settings settings(*m_preferences);
        test::waitFor(settings.getPreferences());
        QCOMPARE((QStringList{settings.scheme, settings.domain, settings.tenant}), expected);
        QCOMPARE(m_errors, QStringList());
    }

    // The settings page saves as before: into the user's own entries, which then win; the
    // machine-wide entries stay where they are and are not copied.
    void savingWritesOnlyTheUsersOwnEntries()
    {
        store(test::machineSettings(),
              {{"domain", "shops.test"}, {"tenant", "bakery"}, {"displayName", "Till 2"}});
        test::waitFor(Settings(*m_preferences).setPreferences("http://", "campaigns.test", "butcher"));
        restart();

        Settings loaded(*m_preferences);
        test::waitFor(loaded.getPreferences());
        QCOMPARE(loaded.tenant, QStringLiteral("butcher"));
        QSettings own;
        own.setFallbacksEnabled(false);
        QCOMPARE(own.allKeys(), (QStringList{"domain", "scheme", "tenant"}));
        QCOMPARE(test::machineSettings().value("tenant").toString(), QStringLiteral("bakery"));
    }

    // Settings other than the user's connection settings are the administrator's for the whole PC.
    void aMachineWideSettingAppliesToEveryUser()
    {
        store(test::machineSettings(), {{"displayName", "Till 2"}});
        store(QSettings(), {{"displayName", "my own"}, {"cacheSize", "100"}});
        const auto store = QSettingsPreferenceStore::load({QStringLiteral("tenant")});
        QCOMPARE(store->getString("displayName"), std::optional<QString>("Till 2"));
        QCOMPARE(store->getString("cacheSize"), std::optional<QString>("100"));
        QCOMPARE(store->getString("nothing"), std::nullopt);
    }

    // A machine-wide file that cannot be read: one line naming it, none of it used, and the
    // user's own settings and the built-in ones apply and save as before.
    void aMalformedMachineWideFileIsIgnored()
    {
#if defined(Q_OS_WIN)
        QSKIP("The registry has no file to damage");
#endif
        const QString file = m_home.machineSettingsFile();
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("tenant=bakery\n\x01\x02 scrambled by a power cut\n");
        damaged.close();
        store(QSettings(), {{"domain", "shops.test"}});

        Settings settings(*m_preferences);
        test::waitFor(settings.getPreferences());
        QCOMPARE((QStringList{settings.scheme, settings.domain, settings.tenant}),
                 (QStringList{"https://", "shops.test", ""}));
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors.first().contains(file) && m_errors.first().contains("the file is malformed") &&
                     m_errors.first().contains("ignored"),
                 qPrintable(m_errors.first()));

        test::waitFor(Settings(*m_preferences).setPreferences("http://", "campaigns.test", "butcher"));
        QCOMPARE(m_errors.size(), 1);
        QSettings own;
        own.setFallbacksEnabled(false);
        QCOMPARE(own.status(), QSettings::NoError);
        QCOMPARE(own.allKeys(), (QStringList{"domain", "scheme", "tenant"}));
    }
};

QTEST_GUILESS_MAIN(TestMachineWideSettings)
#include "test_machine_wide_settings.moc"
