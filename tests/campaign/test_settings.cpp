/*
 * Checks that Settings fills scheme, domain and tenant from stored entries or defaults, and that
 * saved texts can be read back. The entries lie in QSettings under a temporary home, and Settings
 * reaches them through a PreferenceSource. Tests either write entries directly with store() or
 * save them through setPreferences(). Before every test init() empties the stored settings and
 * makes a new source, so nothing carries over.
 */
#include "campaign/settings.h"
#include "core/errors.h"
#include "platform/qt/qsettings_preference_store.h"
#include "campaign/preference_source.h"
#include "platform/qt/qsettings_preference_store.h"
#include "support/temporary_home.h"

#include "support/wait_for.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

using namespace vantra;
using Entries = QList<QPair<QString, QString>>;

class TestSettings : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;

    std::unique_ptr<PreferenceSource> m_preferences;

    // A fresh run: the next request for the store loads it from disk again.
    void restart() { m_preferences = std::make_unique<PreferenceSource>([] { return QSettingsPreferenceStore::load(); }); }

    void store(const Entries &entries)
    {
        // Its destructor writes out pending changes, so the entries are stored by the time store()
        // returns.
        QSettings file;
        for (const auto &[key, value] : entries)
            file.setValue(key, value);
    }

private slots:
    void init()
    {
        m_home.clearSettings();
        restart();
    }

    void storedEntriesOverrideDefaults_data()
    {
        QTest::addColumn<Entries>("stored");
        QTest::addColumn<QStringList>("expected"); // scheme, domain, tenant

        const QString domain = Settings::defaultDomain();
        QTest::newRow("nothing stored") << Entries{} << QStringList{"https://", domain, ""};
        QTest::newRow("only tenant") << Entries{{"tenant", "bakery"}}
                                     << QStringList{"https://", domain, "bakery"};
        // A stored empty text is a value and wins over the default; only a missing entry falls
        // back.
        QTest::newRow("empty texts replace defaults")
            << Entries{{"scheme", ""}, {"domain", ""}}
            << QStringList{"", "", ""};
        // Outer spaces and the comma must survive. In a settings file an unquoted comma separates
        // list items, so "a,b" could otherwise come back as two texts.
        QTest::newRow("all three, kept exactly")
            << Entries{{"scheme", "http://"}, {"domain", " shops.test:8080 "}, {"tenant", "a,b"}}
            << QStringList{"http://", " shops.test:8080 ", "a,b"};
    }

    void storedEntriesOverrideDefaults()
    {
        QFETCH(Entries, stored);
        QFETCH(QStringList, expected);
        // Must come before the first request for the store, since that is when the entries are
        // read.
        store(stored);

        Settings settings(*m_preferences);
        test::waitFor(settings.getPreferences());
        QCOMPARE((QStringList{settings.scheme, settings.domain, settings.tenant}), expected);
    }

    void savedTextsComeBackInThisRunAndAfterARestart()
    {
        const Settings saver(*m_preferences);
        test::waitFor(saver.setPreferences("http://", "campaigns.test", "corner-shop"));
        // Saving leaves the object's own fields at their defaults; only a later getPreferences()
        // brings the new texts in.
        QCOMPARE(saver.scheme, QStringLiteral("https://"));
        QCOMPARE(saver.tenant, QString());

        // The first pass reads through the source that saved the texts, the second through a new
        // one that has to load them from disk.
        for (bool afterRestart : {false, true}) {
            if (afterRestart)
                restart();
            Settings loaded(*m_preferences);
            test::waitFor(loaded.getPreferences());
            QCOMPARE(loaded.scheme, QStringLiteral("http://"));
            QCOMPARE(loaded.domain, QStringLiteral("campaigns.test"));
            QCOMPARE(loaded.tenant, QStringLiteral("corner-shop"));
        }
        QSettings file;
        QCOMPARE(file.value("tenant").toString(), QStringLiteral("corner-shop"));
    }

    void failedWriteFailsAtThatKey()
    {
#if defined(Q_OS_WIN)
        QSKIP("The registry has no settings file to put a directory in place of");
#endif
        Settings settings(*m_preferences);
        test::waitFor(settings.getPreferences()); // the store is loaded while the file is still writable
        // A directory blocks the write even for root, which removing write permission would not.
        QVERIFY(QDir().mkpath(m_home.settingsFile())); // a directory where the file should go

        try {
            test::waitFor(Settings(*m_preferences).setPreferences("http://", "campaigns.test", "shop"));
            QFAIL("the write should have failed");
        } catch (const PreferenceStoreError &e) {
            // The message names the key whose write failed, here the first of the three.
            QVERIFY2(e.message().contains("\"scheme\""), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
