/*
 * Starts the built program as child processes and judges it from outside: by its output, its exit
 * code, the requests it sends and the files it leaves. The test runs its own HTTP server as the
 * campaign service, and initTestCase() points the stored settings at it before any program starts.
 * The children share one temporary home and one runtime directory, so a later start can find a
 * running one and hand its command over. Tests that need a running program use startRunning(), and
 * the Program destructor ends whatever is still running, which keeps one test's instance from
 * meeting the next test's.
 */
#include "core/application_identity.h"
#include "core/log_file.h"
#include "support/files.h"
#include "support/notify_socket.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"
#include "support/videos.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <QScopeGuard>

#include <memory>
#include <signal.h>

using namespace vantra;

namespace {

// An upper limit and not a delay: the waits that use it end as soon as their condition holds.
constexpr int startTimeoutMs = 30000;
const QString alreadyRunning =
    QStringLiteral("Vantra CFD is already running: its window is brought forward.");

// The built program as a child process in the test's home, its output collected.
class Program final
{
public:
    // Starts the child at once but doesn't wait for it. A caller waits for its end or for a line
    // of its output.
    explicit Program(const QProcessEnvironment &environment, const QStringList &arguments = {})
    {
        m_process.setProcessEnvironment(environment);
        // Standard output and standard error arrive as one stream, so the tests don't care which
        // of the two a line was written to.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // The handler writes into this object through the captured pointer. The connection ends
        // with m_process, which is a member, so it can't outlive the object.
        QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output += m_process.readAll(); });
        m_process.start(QStringLiteral(VANTRA_TEST_PROGRAM), arguments);
    }
    ~Program()
    {
        // The child is ended here and not left to QProcess's own destructor. m_output is declared
        // after m_process and so destroyed before it, and the handler may still write to it while
        // the child ends.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QProcess &process() { return m_process; }
    QString output() const { return QString::fromUtf8(m_output); }
    // Matches a whole line. For a part of a line, the tests search output() instead.
    bool said(const QString &line) const { return output().split(u'\n').contains(line); }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

// The program as the system starts and ends it: one instance per session, and a tidy
// end on SIGTERM. Real processes against a real campaign service in the test.
class TestProgramProcess : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;
    QTemporaryDir m_runtime;
    test::TestHttpServer m_server;
    // Copied after m_home has been constructed, so the children get the environment as it is from
    // then on. initTestCase() adds the runtime directory.
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();

    // A campaign of one picture that never comes, so that its download is under way when the
    // program ends; a path of its own each time, so that no earlier run has it cached.
    void useCampaign(const QByteArray &picture)
    {
        test::TestResponse silent;
        silent.neverAnswer = true;
        // The campaign names the picture by its full address on this server, so the program's
        // download comes back here and can be counted.
        m_server.route("/api/campaigns/current",
                       test::TestResponse::json(QStringLiteral(R"({"media":[{"url":"%1"}]})")
                                                    .arg(m_server.url(QString::fromUtf8(picture)))
                                                    .toUtf8()));
        m_server.route(picture, silent);
    }

    // QTRY_* return nothing on failure, hence the out parameter.
    void startRunning(std::unique_ptr<Program> &program)
    {
        program = std::make_unique<Program>(m_environment);
        // This line is the sign that a program has come up as the running instance. A start that
        // only hands over must not print it.
        QTRY_VERIFY_WITH_TIMEOUT(program->said("DisplayManager instance created!"), startTimeoutMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        // A runtime directory is meant to be open to its owner alone, hence read, write and enter
        // for the owner and nothing for others.
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A directory of the test's own keeps its instances apart from a program running in the
        // user's real session.
        m_environment.insert("XDG_RUNTIME_DIR", m_runtime.path());
        useCampaign("/first.png");
        QSettings settings;
        settings.setValue("scheme", "http://");
        settings.setValue("tenant", "127");
        // The tenant goes in front of the domain as its first part: "127" and "0.0.1" together
        // name the local machine, and the port is the test server's. The settings are written out
        // when the local QSettings is destroyed at the end of this method.
        settings.setValue("domain", QStringLiteral("0.0.1:%1").arg(m_server.port()));
    }

    void aSecondStartHandsOverAndEnds()
    {
        std::unique_ptr<Program> first;
        startRunning(first);
        Program second(m_environment);
        QVERIFY(second.process().waitForFinished(startTimeoutMs));
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY2(second.said(alreadyRunning), qPrintable(second.output()));
        // The second start has to end before it sets up a display of its own.
        QVERIFY(!second.said("DisplayManager instance created!"));
        QCOMPARE(first->process().state(), QProcess::Running);
    }

    // What a tray item does, handed over by a second start; "--exit" last, as it ends the program.
    void aSecondStartHandsOverTheOperatorsCommands()
    {
        useCampaign("/commands.png");
        // The server counts across the whole test run, so the requests are measured from here: one
        // more for the start, then another for the refresh.
        const int loadsBefore = m_server.requestCount("/api/campaigns/current");
        std::unique_ptr<Program> first;
        startRunning(first);
        // The first load must have arrived before --refresh is sent, or its request could be taken
        // for the refresh's.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount("/api/campaigns/current"), loadsBefore + 1,
                                  startTimeoutMs);
        // Runs one more start to its end and returns its exit code with its complete output. An
        // empty text therefore means that the hand-over printed nothing.
        const auto secondStart = [this](const QString &option) {
            Program second(m_environment, {option});
            second.process().waitForFinished(startTimeoutMs);
            return std::pair(second.process().exitCode(), second.output().trimmed());
        };

        QCOMPARE(secondStart("--refresh"), std::pair(0, QString()));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount("/api/campaigns/current"), loadsBefore + 2,
                                  startTimeoutMs);
        QVERIFY2(first->said("A later start asks for --refresh."), qPrintable(first->output()));

        QCOMPARE(secondStart("--exit"), std::pair(0, QString()));
        QVERIFY(first->process().waitForFinished(startTimeoutMs));
        QCOMPARE(first->process().exitCode(), 0);
        // The same option as before, now with no instance left to take it. The start fails with 1
        // and doesn't become the running program itself.
        QCOMPARE(
            secondStart("--refresh"),
            std::pair(1, QStringLiteral("Vantra CFD is not running, so --refresh has nothing to act on.")));
    }

    // Answered by the program alone, running or not: no window, no hand-over.
    void theProgramAnswersItsHelpVersionAndAWrongOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");
        // The lines are searched for as parts of the output, since a help line goes on after its
        // option.
        QTest::newRow("--help") << QStringList{"--help"} << 0
                                << QStringList{"Usage: vantra-cfd [options]",
                                               "--help",
                                               "--version",
                                               "--move-to-primary",
                                               "--move-to-secondary",
                                               "--toggle-fullscreen",
                                               "--refresh",
                                               "--settings",
                                               "--exit"};
        QTest::newRow("--version") << QStringList{"--version"} << 0
                                   << QStringList{"vantra-cfd " + applicationVersion()};
        // A wrong option ends with 2, which sets it apart from the 1 of a command that finds no
        // running program.
        QTest::newRow("misspelt") << QStringList{"-platform", "offscreen", "--refesh"} << 2
                                  << QStringList{"Unknown option --refesh: vantra-cfd takes one of"};
    }

    void theProgramAnswersItsHelpVersionAndAWrongOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QStringList, lines);
        Program program(m_environment, arguments);
        QVERIFY(program.process().waitForFinished(startTimeoutMs));
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), status);
        for (const QString &line : lines)
            QVERIFY2(program.output().contains(line),
                     qPrintable(line + " missing from:\n" + program.output()));
        QVERIFY(!program.said("DisplayManager instance created!"));
    }

    // Run by the systemd user unit (Type=notify, WatchdogSec=2 here): READY=1 once it is up, then
    // the watchdog's pings.
    void theProgramTellsSystemdItIsUpAndAlive()
    {
        // Bound before the program starts, so that the first message has somewhere to go.
        test::NotifySocket socket(m_runtime.filePath("notify"));
        QVERIFY(socket.bound());
        // A copy, so that the programs of the other tests don't inherit the socket and the
        // watchdog time.
        QProcessEnvironment environment = m_environment;
        environment.insert("NOTIFY_SOCKET", socket.path());
        // In microseconds: 2000000 is the two seconds of the unit's WatchdogSec=2.
        environment.insert("WATCHDOG_USEC", "2000000");
        std::unique_ptr<Program> program = std::make_unique<Program>(environment);
        QCOMPARE(socket.next(), QByteArray("READY=1"));
        // Several in a row show that the pings go on and are not a single message after the start.
        for (int ping = 0; ping < 3; ++ping)
            QCOMPARE(socket.next(), QByteArray("WATCHDOG=1"));
    }

    void aKilledInstanceDoesNotBlockTheNextStart()
    {
        {
            // SIGKILL can't be handled, so the program has no chance to tidy up. Whatever it left
            // in the runtime directory is still there when the next one starts.
            std::unique_ptr<Program> killed;
            startRunning(killed);
            ::kill(pid_t(killed->process().processId()), SIGKILL);
            QVERIFY(killed->process().waitForFinished(startTimeoutMs));
        }
        std::unique_ptr<Program> next;
        startRunning(next);
        QVERIFY(!next->said(alreadyRunning));
    }

    void terminationSignalsEndTidily_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void terminationSignalsEndTidily()
    {
        QFETCH(int, signal);
        // The row's name makes the path, for example "/SIGTERM.png", so each signal has a picture
        // that no other row has asked for.
        const QByteArray picture = "/" + QByteArray(QTest::currentDataTag()) + ".png";
        useCampaign(picture);
        std::unique_ptr<Program> program;
        startRunning(program);
        // The signal must hit a download under way. Sent earlier, it would find no .part file to
        // remove, and the check below would pass without showing anything.
        QTRY_VERIFY2_WITH_TIMEOUT(m_server.requestCount(picture) > 0, qPrintable(program->output()),
                                  startTimeoutMs);
        const QString cache = m_home.path() + "/.cache";
        // Searches the whole cache tree, so the check doesn't depend on which folder a download is
        // kept in.
        const auto partFiles = [&cache] {
            QStringList found;
            for (QDirIterator it(cache, {"*.part"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
                found << it.next();
            return found;
        };

        ::kill(pid_t(program->process().processId()), signal);
        QVERIFY(program->process().waitForFinished(startTimeoutMs));
        // A process that dies of the signal itself is reported as CrashExit. NormalExit with code
        // 0 means that the program caught the signal and ended on its own.
        QCOMPARE(program->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->process().exitCode(), 0);
        // No partial download left behind: a download writes to a .part file beside its entry.
        QCOMPARE(partFiles(), QStringList());
        QVERIFY2(program->said("Ending at the system's request."), qPrintable(program->output()));
        // The download cut by the end is the program's own doing: nothing to report.
        QVERIFY2(!program->output().contains("Unhandled error") &&
                     !program->output().contains(QString::fromLatin1(picture)),
                 qPrintable(program->output()));
    }

    // The running program tells its health: --status prints the monitoring plugin's line with its exit
    // status, and /metrics serves it where the setting says, once the campaign shows full screen on
    // the customer's monitor.
    void theRunningProgramTellsItsHealth()
    {
        // Real pictures this time, unlike those of useCampaign(): the state becomes OK only when
        // the campaign is showing.
        for (const char *path : {"/health-1.png", "/health-2.png"}) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            QBuffer png;
            png.open(QIODevice::WriteOnly);
            image.save(&png, "PNG");
            m_server.route(path, test::TestResponse{200, {{"Content-Type", "image/png"}}, png.data()});
        }
        m_server.route("/api/campaigns/current",
                       test::TestResponse::json(QStringLiteral(R"({"media":[{"url":"%1"},{"url":"%2"}]})")
                                                    .arg(m_server.url("/health-1.png"), m_server.url("/health-2.png"))
                                                    .toUtf8()));
        quint16 port = 0;
        {
            // Port 0 lets the system choose a free port. The probe is closed at the end of this
            // block, so that the program can listen on that port itself.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        QSettings settings;
        settings.setValue("metricsAddress", QStringLiteral("127.0.0.1:%1").arg(port));
        settings.setValue("displayName", "Till 2");
        // This QSettings lives until the end of the test, so the values are written out here for
        // the programs started below to read.
        settings.sync();
        // Runs on every way out, including the early return of a failed check, so the following
        // test starts without these two settings. It is declared before the program, which is
        // therefore ended first.
        const auto forget = qScopeGuard([] {
            QSettings settings;
            settings.remove("metricsAddress");
            settings.remove("displayName");
        });

        const auto status = [this](const QStringList &arguments) {
            Program asking(m_environment, arguments);
            asking.process().waitForFinished(startTimeoutMs);
            return std::pair(asking.process().exitCode(), asking.output().trimmed());
        };
        // The exit codes follow the convention of monitoring plugins: 0 is OK, 2 critical and 3
        // unknown. With no program running the state is unknown.
        QCOMPARE(status({"--status"}), std::pair(3, QStringLiteral("VANTRA-CFD UNKNOWN - Vantra CFD is not running")));

        std::unique_ptr<Program> program;
        startRunning(program);
        // Only the part up to the bar is fixed. The figures after it vary, so the line is compared
        // by its beginning.
        const QString ok = QStringLiteral("VANTRA-CFD OK - Till 2: Showing the campaign of 2 items | ");
        // Each try starts another short-lived program that asks the running one, until the
        // campaign is showing.
        QTRY_VERIFY2_WITH_TIMEOUT(status({"--status"}).second.startsWith(ok), qPrintable(program->output()),
                                  startTimeoutMs);
        QCOMPARE(status({"--status"}).first, 0);
        QVERIFY2(program->said(QStringLiteral("Serving /metrics on http://127.0.0.1:%1/metrics").arg(port)),
                 qPrintable(program->output()));

        QNetworkAccessManager manager;
        // The manager leaves deleting the reply to the caller. Declared after the manager, it is
        // destroyed before it.
        std::unique_ptr<QNetworkReply> reply(
            manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)))));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(startTimeoutMs));
        const QByteArray metrics = reply->readAll();
        // The line break at the end makes the value exact: without it, an item count of 20 would
        // also match the "2" looked for below.
        QVERIFY2(metrics.contains("vantra_cfd_health_state{state=\"ok\"} 1\n"), metrics.constData());
        QVERIFY2(metrics.contains("display_name=\"Till 2\""), metrics.constData());
        QVERIFY2(metrics.contains("vantra_cfd_campaign_items 2\n"), metrics.constData());
        QVERIFY2(metrics.contains("vantra_cfd_full_screen_on_customer_monitor 1\n"), metrics.constData());

        // Moved to the operator's monitor, the display no longer shows to the customers.
        Program(m_environment, {"--move-to-primary"}).process().waitForFinished(startTimeoutMs);
        // Waits for the exit code to turn critical before the text is read, as the move takes
        // effect in the running program a little later.
        QTRY_COMPARE_WITH_TIMEOUT(status({"--status"}).first, 2, startTimeoutMs);
        QVERIFY2(status({"--status"}).second.startsWith(
                     "VANTRA-CFD CRITICAL - Till 2: The window is not full screen on the customer monitor"),
                 qPrintable(status({"--status"}).second));
    }

    // Qt's own warnings (here its media back-end's, about a video in a codec that no plug-in
    // decodes, at every turn) go to the log, not to the program's output.
    void qtWarningsGoToTheLogOnly()
    {
        QTemporaryDir videos;
        const QString file = videos.filePath("plain.mp4");
        QVERIFY(test::writeVideo(file, QSize(320, 240), {{Qt::green, 3}, {Qt::blue, 3}}));
        const QString video = m_server.url("/unknown-codec.mp4");
        // "avc1" is the tag that marks the video as H.264. The replacement has the same four bytes
        // in length, so the sizes and offsets inside the MP4 file stay right and only the codec is
        // unknown.
        m_server.route("/unknown-codec.mp4",
                       test::TestResponse{200,
                                          {{"Content-Type", "video/mp4"}},
                                          test::readFile(file).replace("avc1", "zzz1")});
        m_server.route(
            "/api/campaigns/current",
            test::TestResponse::json(QStringLiteral(R"({"media":[{"url":"%1"}]})").arg(video).toUtf8()));
        const QString log = LogFile::standardPath();
        // Removed before the program starts, so that the count below covers this run alone.
        QFile::remove(log);

        std::unique_ptr<Program> program;
        startRunning(program);
        const QString failed = QStringLiteral("Video %1 cannot be played: ").arg(video);
        QTRY_VERIFY2_WITH_TIMEOUT(program->output().contains(failed), qPrintable(program->output()),
                                  startTimeoutMs);
        // Reads the file anew at each call, since the program is still writing to it while the
        // test waits.
        const auto told = [&log] {
            return QString::fromUtf8(test::readFile(log)).count("No decoder available");
        };
        QTRY_COMPARE_WITH_TIMEOUT(told(), 1, startTimeoutMs);
        // Looks for the logging category as well as the message, so other warnings of the same
        // back-end would be noticed in the output too.
        QVERIFY2(!program->output().contains("No decoder available") &&
                     !program->output().contains("qt.multimedia"),
                 qPrintable(program->output()));
    }
};

// The test itself shows no window and runs with a QCoreApplication. The windows belong to the
// child processes.
QTEST_GUILESS_MAIN(TestProgramProcess)
#include "test_program_process.moc"
