#include "support/pixel_sampler.h"
#include "support/slideshow_rig.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"
#include "support/wayland_desktop.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace vantra;
namespace desktop = vantra::test::waylandDesktop;

namespace {

constexpr int compositorTimeoutMs = 30000;
const QColor pictureColour(30, 160, 70);

// The picture fills the output: its middle and each corner show it, which GNOME's overview,
// a thumbnail of the window on a dark ground, does not.
bool showsThePicture(const QImage &shot)
{
    if (shot.isNull())
        return false;
    const QRect inside = shot.rect().adjusted(8, 8, -8, -8);
    for (const QPoint at :
         {inside.center(), inside.topLeft(), inside.topRight(), inside.bottomLeft(), inside.bottomRight()}) {
        if (!test::near(shot.pixel(at), pictureColour))
            return false;
    }
    return true;
}

} // namespace

// The display as it starts at login, from the autostart entry (`vantra-cfd`, no options), on a
// headless Wayland desktop (scripts/virtual-wayland.sh): what the customer's monitor shows,
// without anyone touching the PC. GNOME Shell opens its overview over every monitor at its start.
class TestWaylandAutostart : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;
    QTemporaryDir m_runtime;
    test::TestHttpServer m_server;
    QProcess m_program;
    QByteArray m_programOutput;
    QList<QRect> m_outputs;

    QString m_seen; // the compositor's last report, for failure messages
    bool windowFullScreenOn(const QRect &output)
    {
        return desktop::waitForWindow(
            m_program.processId(), [output](const auto &w) { return desktop::fullScreenOn(w, output); },
            &m_seen);
    }
    // What the program said about the overview.
    QString overviewLines() const
    {
        return QString::fromUtf8(m_programOutput).split(u'\n').filter(QStringLiteral("overview")).join(u'\n');
    }
    void endProgram()
    {
        if (m_program.state() == QProcess::NotRunning)
            return;
        m_program.terminate();
        if (!m_program.waitForFinished(compositorTimeoutMs)) {
            m_program.kill();
            m_program.waitForFinished();
        }
    }

private slots:
    void initTestCase()
    {
        VANTRA_REQUIRE_WAYLAND_DESKTOP(!desktop::name().isEmpty() &&
                                       !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
        m_outputs = desktop::outputs();
        QVERIFY(m_outputs.size() >= 2);
        QVERIFY(m_runtime.isValid());
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_server.route("/picture.png", test::pictureResponse(pictureColour));
        m_server.route("/api/campaigns/current",
                       test::TestResponse::json(test::campaignJson({m_server.url("/picture.png")})));
        test::pointSettingsAt(m_home, m_server.port());
        m_program.setProcessChannelMode(QProcess::MergedChannels);
        connect(&m_program, &QProcess::readyRead, this, [this] { m_programOutput += m_program.readAll(); });
    }

    void cleanup()
    {
        endProgram();
        m_programOutput.clear();
    }

    void theSlideshowShowsThroughTheStartOverview_data()
    {
        QTest::addColumn<QString>("platform");
        // The shell's start may come before the program's window or after it.
        QTest::addColumn<bool>("overviewBeforeTheWindow");
        QTest::newRow("native, overview first") << "wayland" << true;
        QTest::newRow("native, window first") << "wayland" << false;
        QTest::newRow("XWayland, overview first") << "xcb" << true;
        QTest::newRow("XWayland, window first") << "xcb" << false;
    }

    void theSlideshowShowsThroughTheStartOverview()
    {
        QFETCH(QString, platform);
        QFETCH(bool, overviewBeforeTheWindow);
        if (desktop::name() != u"gnome")
            QSKIP("Only GNOME Shell opens an overview at its start.");
        // The overview GNOME opens at login, opened here through the shell's own property: before
        // the program starts, or once its window is shown.
        QVERIFY(desktop::setOverviewActive(overviewBeforeTheWindow));
        QTRY_VERIFY_WITH_TIMEOUT(desktop::overviewActive() == std::optional<bool>(overviewBeforeTheWindow),
                                 compositorTimeoutMs);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", m_runtime.path());
        environment.insert("QT_QPA_PLATFORM", platform);
        m_program.setProcessEnvironment(environment);
        m_program.start(QStringLiteral(VANTRA_TEST_PROGRAM), {});
        QVERIFY2(windowFullScreenOn(m_outputs.at(1)), qPrintable(m_seen));
        if (!overviewBeforeTheWindow)
            QVERIFY(desktop::setOverviewActive(true));

        // (qWaitFor: a QTRY_* that fails waits twice as long again to say so.)
        QVERIFY2(QTest::qWaitFor([] { return desktop::overviewActive() == std::optional<bool>(false); },
                                 compositorTimeoutMs),
                 qPrintable(QStringLiteral("The overview stays open. %1").arg(overviewLines())));
        QVERIFY2(QTest::qWaitFor([] { return showsThePicture(desktop::grabOutput(QStringLiteral("Meta-1"))); },
                                 compositorTimeoutMs),
                 "The customer's monitor does not show the picture.");
        QCOMPARE(overviewLines(),
                 QStringLiteral("GNOME Shell shows its overview over the monitors: leaving it, "
                                "so that the customer's monitor shows the slideshow."));
    }
};

QTEST_GUILESS_MAIN(TestWaylandAutostart)
#include "test_wayland_autostart.moc"
