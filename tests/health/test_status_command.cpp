/*
 * Runs the command-line program as a child process and checks its exit status and output against a
 * health held in this process. initTestCase must come first, as it points both sides at one
 * private runtime directory. A test then builds a DisplayHealth, claims the instance lock unless
 * the row wants nobody running, and registers a callback that turns the health into JSON when
 * asked. The child's question is answered while runStatus waits in the event loop.
 */
#include "health/display_health.h"
#include "platform/qt/local_instance_lock.h"
#include "support/wait_for.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using vantra::CampaignKind;
using vantra::DisplayHealth;

// `vantra-cfd --status` against a running program, played by this test: the program's own
// instance channel, answering with a real health. The exit statuses are a monitoring plugin's.
class TestStatusCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_runtime;

    struct Ran
    {
        int exitStatus = -1;
        QString output;
    };

    // Gives back exit status -1 with empty output when the child does not end within 60 seconds. A
    // child that cannot start ends the same way after the full wait, because QProcess sends no
    // finished signal for it.
    Ran runStatus(const QStringList &arguments)
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VANTRA_TEST_PROGRAM), arguments);
        // The answer comes from this process's event loop: wait on it, not on the child alone.
        QSignalSpy finished(&program, &QProcess::finished);
        if (!finished.wait(60'000))
            return {};
        // exitCode() means nothing after a crash, so a crash counts as -1, which no row expects.
        // Trimming takes trailing blanks too, so a row ending in "| " matches only if more text
        // follows the bar.
        return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
                QString::fromUtf8(program.readAllStandardOutput()).trimmed()};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        // XDG asks that a runtime directory be open to its owner alone, mode 0700.
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }

    // An empty state means that no program answers. The line is only the beginning of the output,
    // so the figures after the bar are not compared.
    void exitStatus_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QString>("line");
        QTest::newRow("not running") << "" << 3 << "VANTRA-CFD UNKNOWN - Vantra CFD is not running";
        QTest::newRow("ok") << "ok" << 0 << "VANTRA-CFD OK - Till 2: Showing the campaign of 3 items | ";
        QTest::newRow("degraded")
            << "degraded" << 1
            << "VANTRA-CFD WARNING - Till 2: The remembered campaign (3 items) is shown "
               "from the cache | ";
        QTest::newRow("failing")
            << "failing" << 2
            << "VANTRA-CFD CRITICAL - Till 2: No customer monitor is connected; the window "
               "is on eDP-1 | ";
    }
    void exitStatus()
    {
        QFETCH(QString, state);
        QFETCH(int, exitStatus);
        QFETCH(QString, line);
        // Declared before the lock and so destroyed after it: the lock's answer callback holds a
        // reference to this health.
        DisplayHealth health(QStringLiteral("cfd-7f3a"), QStringLiteral("Till 2"), QStringLiteral("0.1.0"));
        vantra::LocalInstanceLock running(QStringLiteral("vantra-cfd"));
        if (!state.isEmpty()) {
            QVERIFY(vantra::test::waitFor(running.claim({})));
            running.answerWith([&health](const QString &) {
                return QJsonDocument(health.toJson()).toJson(QJsonDocument::Compact);
            });
            // The three states come from the same four calls with one argument changed: false here
            // gives failing, a remembered campaign below gives degraded. In the failing row a
            // whole campaign of 3 items is swapped in as well, and the missing monitor still
            // decides the printed line.
            health.placement(state != QLatin1String("failing"), true, QStringLiteral("eDP-1"));
            health.loadEnded(true, QStringLiteral("[a, b, c]"));
            health.campaignSwappedIn(3, state == QLatin1String("degraded") ? CampaignKind::remembered
                                                                           : CampaignKind::whole);
            health.itemShown(QStringLiteral("http://shop/a.jpg"), 0, 3, 5s);
        }
        const Ran ran = runStatus({QStringLiteral("--status")});
        QVERIFY2(ran.output.startsWith(line), qPrintable(ran.output));
        QCOMPARE(ran.exitStatus, exitStatus);
    }

    // Only a failed load is recorded, with no placement and no campaign; that alone has to give
    // exit status 2.
    void json()
    {
        DisplayHealth health(QStringLiteral("cfd-7f3a"), QStringLiteral("Till 2"), QStringLiteral("0.1.0"));
        vantra::LocalInstanceLock running(QStringLiteral("vantra-cfd"));
        QVERIFY(vantra::test::waitFor(running.claim({})));
        running.answerWith([&health](const QString &) {
            return QJsonDocument(health.toJson()).toJson(QJsonDocument::Compact);
        });
        health.loadEnded(false, QStringLiteral("The campaign service answered 503; nothing is shown"));
        const Ran ran = runStatus({QStringLiteral("--status"), QStringLiteral("--json")});
        QCOMPARE(ran.exitStatus, 2);
        // Output that is not a JSON object parses to an empty object, which the first contains
        // check then fails.
        QJsonObject printed = QJsonDocument::fromJson(ran.output.toUtf8()).object();
        QJsonObject now = health.toJson();
        // The figures that move with time and memory aside, what is printed is the whole health.
        for (const QString &moving :
             {QStringLiteral("at"), QStringLiteral("uptimeSeconds"), QStringLiteral("residentMemoryBytes")}) {
            // Removing an absent key does nothing, so without this check a missing figure would go
            // unnoticed.
            QVERIFY(printed.contains(moving));
            printed.remove(moving);
            now.remove(moving);
        }
        QCOMPARE(printed, now);
        // The comparison above would also pass if both sides held the same wrong value; these
        // literals pin what the health itself says.
        QCOMPARE(printed[QStringLiteral("state")].toString(), QStringLiteral("failing"));
        QCOMPARE(printed[QStringLiteral("lastLoad")][QStringLiteral("result")].toString(),
                 QStringLiteral("The campaign service answered 503; nothing is shown"));
        QCOMPARE(printed[QStringLiteral("display")][QStringLiteral("id")].toString(),
                 QStringLiteral("cfd-7f3a"));
    }
};

QTEST_GUILESS_MAIN(TestStatusCommand)
#include "test_status_command.moc"
