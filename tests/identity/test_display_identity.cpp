/*
 * Checks which id and name displayIdentity gives for what the user's and the machine's settings
 * hold, and what it reports as an error. init empties both settings and collects error lines in
 * m_errors, so a test starts with no entries and can count its reports. Tests write entries
 * through QSettings, load a store with freshRun and wait for the identity; loading again stands
 * for the next start of the program.
 */
#include "core/console.h"
#include "identity/display_identity.h"
#include "platform/qt/qsettings_preference_store.h"
#include "support/temporary_home.h"
#include "support/wait_for.h"

#include <QSettings>
#include <QTest>
#include <QUuid>

using namespace vantra;

// The display's id and name, read through the real preference store in a temporary home.
class TestDisplayIdentity : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;
    QStringList m_errors;

    // In displayIdentity(*freshRun()) the temporary store lives until the whole expression ends,
    // so it outlasts the wait for the task that reads it.
    static std::unique_ptr<PreferenceStore> freshRun() { return QSettingsPreferenceStore::load(); }

private slots:
    void init()
    {
        m_home.clearSettings();
        m_home.clearMachineSettings();
        m_errors.clear();
        console::setSink([this](const QString &text, bool isError) {
            if (isError)
                m_errors << text;
        });
    }
    // The sink captures this, so it is taken out after each test, a failed one too, before the
    // object goes.
    void cleanup() { console::setSink({}); }

    void theIdIsMadeOnceAndKept()
    {
        const auto store = freshRun();
        const DisplayIdentity first = test::waitFor(displayIdentity(*store));
        QVERIFY2(!QUuid(first.id).isNull(), qPrintable(first.id));
        // The id has to hold in three places: asked again of the same store, asked of a newly
        // loaded one, and as the entry in the user's settings.
        QCOMPARE(test::waitFor(displayIdentity(*store)).id, first.id);
        QCOMPARE(test::waitFor(displayIdentity(*freshRun())).id, first.id);
        QCOMPARE(QSettings().value("displayId").toString(), first.id);
        QCOMPARE(m_errors, QStringList());
    }

    // The health endpoint and the fleet's client ask at the same start.
    void twoCallersAtOnceGetOneId()
    {
        const auto store = freshRun();
        // Both tasks are made before either is waited on, so the second call cannot count on the
        // first one's wait having saved an id.
        QCoro::Task<DisplayIdentity> one = displayIdentity(*store);
        QCoro::Task<DisplayIdentity> other = displayIdentity(*store);
        QCOMPARE(test::waitFor(std::move(other)).id, test::waitFor(std::move(one)).id);
    }

    void aProvisionedIdIsTheWholePcs()
    {
        const QString provisioned = QStringLiteral("0b7c1c0e-5a4e-4f43-9a57-2f5b4c8c1d2a");
        // The user's entry is a valid id too, so the machine's has to win over it, not merely fill
        // a gap.
        QSettings().setValue("displayId", QUuid::createUuid().toString(QUuid::WithoutBraces));
        test::machineSettings().setValue("displayId", provisioned);
        QCOMPARE(test::waitFor(displayIdentity(*freshRun())).id, provisioned);
    }

    void aMalformedIdStandsForAStableOne()
    {
        QSettings().setValue("displayId", "till-2");
        const DisplayIdentity identity = test::waitFor(displayIdentity(*freshRun()));
        QVERIFY(!QUuid(identity.id).isNull());
        QCOMPARE(test::waitFor(displayIdentity(*freshRun())).id, identity.id);
        QCOMPARE(QSettings().value("displayId").toString(),
                 QStringLiteral("till-2")); // nothing written over it
        // Two runs, one report each: the bad entry stays in the settings, so the next start
        // reports it again. The message names both the refused value and the id used in its place.
        QCOMPARE(m_errors.size(), 2);
        QVERIFY2(m_errors.first().contains("\"till-2\"") && m_errors.first().contains(identity.id),
                 qPrintable(m_errors.first()));
    }

    void theName_data()
    {
        QTest::addColumn<QVariant>("stored"); // none: no entry
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("reported");
        QTest::newRow("none") << QVariant() << QString() << false;
        QTest::newRow("given") << QVariant("Till 2, by the door") << QStringLiteral("Till 2, by the door")
                               << false;
        QTest::newRow("longest") << QVariant(QString(maximumDisplayNameLength, u'n'))
                                 << QString(maximumDisplayNameLength, u'n') << false;
        // One character over the limit drops the whole name instead of shortening it, and is
        // reported.
        QTest::newRow("too long") << QVariant(QString(maximumDisplayNameLength + 1, u'n')) << QString()
                                  << true;
        QTest::newRow("a control character") << QVariant("Till\t2") << QString() << true;
    }
    void theName()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, name);
        QFETCH(bool, reported);
        if (stored.isValid())
            test::machineSettings().setValue("displayName", stored);
        QCOMPARE(test::waitFor(displayIdentity(*freshRun())).name, name);
        // An empty name comes both from no entry and from a refused one; the count of errors tells
        // them apart.
        QCOMPARE(m_errors.size(), reported ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestDisplayIdentity)
#include "test_display_identity.moc"
