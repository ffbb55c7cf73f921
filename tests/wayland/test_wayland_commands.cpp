/*
 * Starts the program once, commands it through further short-lived starts, and checks its window,
 * its requests to the local server and its printed text. The test functions depend on their order:
 * initTestCase() leaves the window full screen on the second output after one campaign request,
 * the refresh test expects the second request, the exit test ends the program, and the tray test
 * starts it afresh. The first and later starts share m_environment, and with it one runtime
 * folder.
 */
#include "support/slideshow_rig.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"
#include "support/wayland_desktop.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vantra;
namespace desktop = vantra::test::waylandDesktop;

namespace {

constexpr int compositorTimeoutMs = 30000;

struct Finished
{
    // Stays at -1 when a second start hangs or crashes, so a comparison with any expected status
    // fails.
    int exitCode = -1;
    QString output;
};

} // namespace

// The operator's commands from a second start, `vantra-cfd --refresh` and the others, handed
// to the program running on a headless Wayland desktop (scripts/virtual-wayland.sh), and what
// the desktop then shows: the real program, its real second start and a real campaign service.
class TestWaylandCommands : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;
    QTemporaryDir m_runtime;
    test::TestHttpServer m_server;
    // Copied when the test object is built. Members are initialised in declaration order, so this
    // must stay below m_home, whose constructor changes the environment the program is to inherit.
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    QProcess m_program;
    // Collects standard output and errors together over the program's life; a restart must clear
    // it, or old text would satisfy a new check.
    QByteArray m_programOutput;
    QList<QRect> m_outputs;

    Finished secondStart(const QStringList &arguments)
    {
        QProcess second;
        second.setProcessEnvironment(m_environment);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(QStringLiteral(VANTRA_TEST_PROGRAM), arguments);
        // Blocks without running the event loop, so m_server answers nothing until the second
        // start has ended.
        if (!second.waitForFinished(compositorTimeoutMs) || second.exitStatus() != QProcess::NormalExit)
            return {};
        return {second.exitCode(), QString::fromUtf8(second.readAll()).trimmed()};
    }
    QString m_seen; // the compositor's last report, for failure messages
    bool windowBecomes(const std::function<bool(const std::optional<desktop::Window> &)> &wanted)
    {
        // The process id is read at each call, so the check follows the program after a restart.
        return desktop::waitForWindow(m_program.processId(), wanted, &m_seen);
    }
    static auto fullScreenOn(QRect output)
    {
        // Captured by value, because the returned function outlives the parameter.
        return [output](const std::optional<desktop::Window> &w) { return desktop::fullScreenOn(w, output); };
    }
    static auto usableNormalOn(QRect output)
    {
        return
            [output](const std::optional<desktop::Window> &w) { return desktop::usableNormalOn(w, output); };
    }
    QString programOutput() const { return QString::fromUtf8(m_programOutput); }

private slots:
    void initTestCase()
    {
        VANTRA_REQUIRE_WAYLAND_DESKTOP(!desktop::name().isEmpty() &&
                                       !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
        // sway's outputs, once added, stay for the desktop's life.
        m_outputs = desktop::outputs();
        // The tests take the first output as primary and the second as secondary.
        QVERIFY(m_outputs.size() >= 2);

        QVERIFY(m_runtime.isValid());
        // The XDG base directory rules want a runtime folder that its owner alone can enter.
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A WAYLAND_DISPLAY that is a bare name is looked up in this folder, so with the folder
        // replaced it has to be an absolute path.
        m_environment.insert("XDG_RUNTIME_DIR", m_runtime.path());
        m_environment.insert("QT_QPA_PLATFORM", "wayland");
        m_server.route("/picture.png", test::pictureResponse(Qt::darkCyan));
        m_server.route("/api/campaigns/current",
                       test::TestResponse::json(test::campaignJson({m_server.url("/picture.png")})));
        test::pointSettingsAt(m_home, m_server.port());

        m_program.setProcessEnvironment(m_environment);
        m_program.setProcessChannelMode(QProcess::MergedChannels);
        // Connected before the start, so that the first lines printed are caught.
        connect(&m_program, &QProcess::readyRead, this, [this] { m_programOutput += m_program.readAll(); });
        m_program.start(QStringLiteral(VANTRA_TEST_PROGRAM), {});
        QVERIFY2(windowBecomes(fullScreenOn(m_outputs.at(1))), qPrintable(m_seen));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount("/api/campaigns/current"), 1, compositorTimeoutMs);
    }

    void cleanupTestCase()
    {
        // Does its work when a test failed before the program was told to exit; otherwise nothing
        // runs any more.
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished();
        }
    }

    void refreshLoadsTheCampaignAgain()
    {
        const Finished second = secondStart({"--refresh"});
        QCOMPARE(second.exitCode, 0);
        // One request from the program's start and one from this command.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount("/api/campaigns/current"), 2, compositorTimeoutMs);
        QVERIFY2(programOutput().contains(QStringLiteral("A later start asks for --refresh.")),
                 qPrintable(programOutput()));
    }

    void theMovesAndFullScreenFollowTheCommands()
    {
        // Each step starts from the last one's result: leaving the second output ends full screen,
        // the toggle restores it on the primary, and the move back arrives full screen.
        QCOMPARE(secondStart({"--move-to-primary"}).exitCode, 0);
        QVERIFY2(windowBecomes(usableNormalOn(m_outputs.at(0))), qPrintable(m_seen));
        QCOMPARE(secondStart({"--toggle-fullscreen"}).exitCode, 0);
        QVERIFY2(windowBecomes(fullScreenOn(m_outputs.at(0))), qPrintable(m_seen));
        QCOMPARE(secondStart({"--move-to-secondary"}).exitCode, 0);
        QVERIFY2(windowBecomes(fullScreenOn(m_outputs.at(1))), qPrintable(m_seen));
    }

    void aWrongOptionIsRefused()
    {
        // The misspelling is intended. Status 2 marks a refused option, apart from the 1 given
        // when no program runs.
        const Finished second = secondStart({"--refesh"});
        QCOMPARE(second.exitCode, 2);
        QVERIFY2(second.output.startsWith(QStringLiteral("Unknown option --refesh: vantra-cfd takes one of")),
                 qPrintable(second.output));
    }

    // It ends the program.
    void exitEndsTheProgram_andThenNoneRuns()
    {
        QCOMPARE(secondStart({"--exit"}).exitCode, 0);
        // waitForFinished() returns false for a process already known to have ended. No event loop
        // runs between the command and this line, so m_program still counts as running here.
        QVERIFY(m_program.waitForFinished(compositorTimeoutMs));
        QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program.exitCode(), 0);

        const Finished second = secondStart({"--refresh"});
        QCOMPARE(second.exitCode, 1);
        QCOMPARE(second.output,
                 QStringLiteral("Vantra CFD is not running, so --refresh has nothing to act on."));
    }

    // After the program has ended: it starts anew, while the desktop has no tray.
    void aTrayThatComesLaterGetsTheIcon()
    {
        if (desktop::name() != u"gnome")
            QSKIP("Only GNOME's tray, an extension, is turned off and on here.");
        QVERIFY(desktop::setTrayEnabled(false));
        // Waits for the items to go, so that the program starts on a desktop without a tray.
        QTRY_VERIFY_WITH_TIMEOUT(desktop::trayItems().isEmpty(), compositorTimeoutMs);
        m_programOutput.clear();
        m_program.start(QStringLiteral(VANTRA_TEST_PROGRAM), {});
        QTRY_VERIFY2_WITH_TIMEOUT(
            programOutput().contains(QStringLiteral("No tray on this desktop: start vantra-cfd "
                                                    "again with --move-to-primary")),
            qPrintable(programOutput()), compositorTimeoutMs);

        // Turned on only after the message above, which shows that the program has looked for a
        // tray and found none.
        QVERIFY(desktop::setTrayEnabled(true));
        QTRY_VERIFY2_WITH_TIMEOUT(desktop::trayHasItemOf(m_program.processId()),
                                  qPrintable(desktop::trayItems().join(u' ')), compositorTimeoutMs);
        QCOMPARE(secondStart({"--exit"}).exitCode, 0);
        QVERIFY(m_program.waitForFinished(compositorTimeoutMs));
    }
};

// The test process itself opens no window, so it needs no GUI application; the windows belong to
// the program it starts.
QTEST_GUILESS_MAIN(TestWaylandCommands)
#include "test_wayland_commands.moc"
