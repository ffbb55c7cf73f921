#include "platform/api/image_view.h"
#include "slideshow/customer_facing_display.h"
#include "support/files.h"
#include "support/pixel_sampler.h"
#include "support/slideshow_rig.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"
#include "support/videos.h"
#include "support/virtual_display.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <optional>

using namespace vantra;
using namespace std::chrono_literals;
using vantra::test::PixelSampler;
using vantra::test::TestHttpServer;
using vantra::test::TestResponse;

namespace {

// What the monitor showed, one run of samples of the same colour after another.
struct Run
{
    QColor colour; // invalid: a colour of none of the items
    qint64 startNs;
    qint64 endNs;
};

QList<Run> runsOf(const std::vector<PixelSampler::Sample> &samples, const QList<QColor> &colours)
{
    QList<Run> runs;
    for (const PixelSampler::Sample &sample : samples) {
        QColor colour;
        for (const QColor &candidate : colours) {
            if (test::near(sample.colour, candidate, 24))
                colour = candidate;
        }
        if (runs.isEmpty() || runs.last().colour != colour)
            runs.append({colour, sample.nanoseconds, sample.nanoseconds});
        runs.last().endNs = sample.nanoseconds;
    }
    return runs;
}

QString describe(const QList<Run> &runs)
{
    QStringList parts;
    for (const Run &run : runs)
        parts << QStringLiteral("%1 %2 ms")
                     .arg(run.colour.isValid() ? run.colour.name() : QStringLiteral("other"))
                     .arg((run.endNs - run.startNs) / 1'000'000);
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Videos on a real X display (under Wine, Windows' desktop shown on it): they play in their turn on
// the customer monitor, for their length, and no switch to or from one shows the empty page.
class TestVideoPlayback : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;

    std::unique_ptr<test::SlideshowParts> m_parts = std::make_unique<test::SlideshowParts>();
    TestHttpServer m_server;
    QTemporaryDir m_dir;

    QString url(const char *path) const { return m_server.url(QString::fromLatin1(path)); }

    void serveVideo(const char *path, const QByteArray &type, const QList<test::VideoStretch> &stretches)
    {
        const QString file = m_dir.filePath(QString::fromLatin1(path).mid(1));
        QVERIFY(test::writeVideo(file, QSize(320, 240), stretches));
        m_server.route(path, TestResponse{200,
                                          {{"Content-Type", type}, {"Cache-Control", "max-age=3600"}},
                                          test::readFile(file)});
    }

    // A slideshow window over most of the customer monitor, and the point of it that is sampled.
    test::Slideshow showDisplay(QPoint *probe)
    {
        const QList<QScreen *> screens = QGuiApplication::screens();
        const QRect monitor = screens.size() > 1 ? screens.at(1)->geometry() : screens.at(0)->geometry();
        auto display = test::Slideshow(*m_parts);
        display->setWindowFlag(Qt::FramelessWindowHint);
        display->setGeometry(monitor.adjusted(100, 100, -100, -100));
        display->show();
        if (!QTest::qWaitForWindowExposed(display.get()))
            return nullptr;
        *probe = display->mapToGlobal(display->rect().center());
        return display;
    }

private slots:
    void initTestCase()
    {
#if defined(Q_OS_WIN)
        // Under Wine, Qt's windows platform shows on the virtual display that windows-test.sh starts.
        VANTRA_REQUIRE_DISPLAY(QGuiApplication::platformName() == QStringLiteral("windows"),
                               "Not on a desktop (QT_QPA_PLATFORM is not windows): scripts/windows-test.sh "
                               "runs this test.");
#else
        VANTRA_REQUIRE_DISPLAY(QGuiApplication::platformName() == QStringLiteral("xcb"),
                               "No X display (DISPLAY is not set): run scripts/virtual-display.sh start and "
                               "source its env file.");
#endif
        test::pointSettingsAt(m_home, m_server.port());
        m_server.route("/red.png", test::pictureResponse(Qt::red));
        serveVideo("/green-blue.mp4", "video/mp4", {{Qt::green, 3}, {Qt::blue, 3}});
        // Its type says nothing: its first bytes tell that it is a video.
        serveVideo("/yellow.webm", "application/octet-stream", {{Qt::yellow, 1}});
        QByteArray broken("\0\0\0\x18"
                          "ftypisom",
                          12);
        broken += QByteArray(4000, 'x');
        m_server.route("/broken.mp4", TestResponse{200, {{"Content-Type", "video/mp4"}}, broken});
        m_server.route("/page.mp4",
                       TestResponse{200,
                                    {{"Content-Type", "video/mp4"}},
                                    "<!DOCTYPE html>\n<html><head><title>Not found</title></head>"
                                    "<body>The page you asked for is not here.</body></html>\n"});
        CustomerFacingDisplay::setRotationPeriod(2s);
    }

    // A video's turn lasts its length; one shorter than the beat holds its last frame until the beat.
    void videoPlaysItsLengthWithoutEmptyPage_data()
    {
        QTest::addColumn<QStringList>("campaign");
        QTest::addColumn<QList<QColor>>("shown");
        QTest::newRow("picture and video") << QStringList{url("/red.png"), url("/green-blue.mp4")}
                                           << QList<QColor>{Qt::red, Qt::green, Qt::blue, Qt::red};
        QTest::newRow("video and video") << QStringList{url("/green-blue.mp4"), url("/yellow.webm")}
                                         << QList<QColor>{Qt::green, Qt::blue, Qt::yellow, Qt::green};
        // Its turn comes round again at once: it plays again from its start.
        QTest::newRow("one video") << QStringList{url("/green-blue.mp4")}
                                   << QList<QColor>{Qt::green, Qt::blue, Qt::green};
    }
    void videoPlaysItsLengthWithoutEmptyPage()
    {
        QFETCH(QStringList, campaign);
        QFETCH(QList<QColor>, shown);
        m_server.route("/api/campaigns/current", TestResponse::json(test::campaignJson(campaign)));
        test::ConsoleCapture console;
        QPoint probe;
        const auto display = showDisplay(&probe);
        QVERIFY(display);
        const QColor emptyPage = display->palette().color(QPalette::Window);

        PixelSampler sampler(probe);
        QTRY_VERIFY_WITH_TIMEOUT(test::near(sampler.latest(), shown.first(), 24) || sampler.failed(), 30000);
        // The sequence is seen through, by polling, up to the start of its last colour.
        qsizetype seen = 1;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (seen < shown.size() && test::near(sampler.latest(), shown[seen], 24))
                    ++seen;
                return seen == shown.size() || sampler.failed();
            }(),
            30000);
        const std::vector<PixelSampler::Sample> samples = sampler.stop();
        QVERIFY(!sampler.failed());

        QList<QColor> colours = shown;
        colours << emptyPage;
        QList<Run> runs = runsOf(samples, colours);
        while (!runs.isEmpty() && runs.first().colour != shown.first())
            runs.removeFirst();
        const QString trace = describe(runs);
        QCOMPARE(runs.size(), shown.size());
        for (qsizetype i = 0; i < shown.size(); ++i)
            QVERIFY2(runs[i].colour == shown[i], qPrintable(trace));
        qInfo("shown: %s", qPrintable(trace));

        // The green-blue video's turn: from its first green frame to the next item, its 6 seconds.
        const qsizetype green = shown.indexOf(QColor(Qt::green));
        const double videoTurn = (runs[green + 2].startNs - runs[green].startNs) / 1e9;
        QVERIFY2(videoTurn > 5.7 && videoTurn < 8, qPrintable(trace));
        if (shown.contains(QColor(Qt::yellow))) {
            const double yellowTurn = (runs[3].startNs - runs[2].startNs) / 1e9;
            QVERIFY2(yellowTurn > 1.8, qPrintable(trace)); // a 1 s video, a 2 s beat
        }
        // Whole videos, played to their end: nothing to tell.
        const QStringList lines = console.all().filter(QRegularExpression(QStringLiteral("^Video ")));
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join(u'\n')));
    }

    // A campaign swap to a campaign led by a video keeps the picture on show until the video's first
    // frame, and a swap back keeps the video's frame until the picture is drawn.
    void campaignSwapsWithVideoWithoutEmptyPage()
    {
        const QByteArray pictures = test::campaignJson({url("/red.png")});
        m_server.route("/api/campaigns/current", TestResponse::json(pictures));
        QPoint probe;
        const auto display = showDisplay(&probe);
        QVERIFY(display);
        const QColor emptyPage = display->palette().color(QPalette::Window);
        PixelSampler sampler(probe);
        QTRY_VERIFY_WITH_TIMEOUT(test::near(sampler.latest(), Qt::red, 24) || sampler.failed(), 30000);

        m_server.route("/api/campaigns/current",
                       TestResponse::json(test::campaignJson({url("/green-blue.mp4"), url("/red.png")})));
        test::requestRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(test::near(sampler.latest(), Qt::green, 24) || sampler.failed(), 30000);
        m_server.route("/api/campaigns/current", TestResponse::json(pictures));
        test::requestRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(test::near(sampler.latest(), Qt::red, 24) || sampler.failed(), 30000);
        const std::vector<PixelSampler::Sample> samples = sampler.stop();
        QVERIFY(!sampler.failed());

        QList<Run> runs = runsOf(samples, {Qt::red, Qt::green, emptyPage});
        while (!runs.isEmpty() && runs.first().colour != QColor(Qt::red))
            runs.removeFirst();
        QCOMPARE(runs.size(), 3);
        QVERIFY2(runs[0].colour == QColor(Qt::red) && runs[1].colour == QColor(Qt::green) &&
                     runs[2].colour == QColor(Qt::red),
                 qPrintable(describe(runs)));
    }

    // A video whose file ends part-way through (a campaign's upload cut short, say) shows what it
    // has, its last frame stays, and the rotation goes on at the end of what there is.
    void videoCutShortKeepsItsLastFrame()
    {
        const QString file = m_dir.filePath(QStringLiteral("cut.webm"));
        QVERIFY(test::writeVideo(file, QSize(320, 240), {{Qt::green, 2}, {Qt::blue, 2}}));
        const QByteArray whole = test::readFile(file);
        const QByteArray cut = whole.left(whole.size() * 3 / 4);
        m_server.route("/cut.webm", TestResponse{200, {{"Content-Type", "video/webm"}}, cut});
        m_server.route("/api/campaigns/current",
                       TestResponse::json(test::campaignJson({url("/red.png"), url("/cut.webm")})));
        test::ConsoleCapture console;
        QPoint probe;
        const auto display = showDisplay(&probe);
        QVERIFY(display);
        const QColor emptyPage = display->palette().color(QPalette::Window);

        // Round twice: green, then some of the blue, then the picture.
        PixelSampler sampler(probe);
        for (int round = 0; round < 2; ++round) {
            QTRY_VERIFY_WITH_TIMEOUT(test::near(sampler.latest(), Qt::green, 24) || sampler.failed(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(test::near(sampler.latest(), Qt::red, 24) || sampler.failed(), 15000);
        }
        const std::vector<PixelSampler::Sample> samples = sampler.stop();
        QVERIFY(!sampler.failed());
        QList<Run> runs = runsOf(samples, {Qt::red, Qt::green, Qt::blue, emptyPage});
        while (!runs.isEmpty() && runs.first().colour != QColor(Qt::green))
            runs.removeFirst();
        const QString trace = describe(runs);
        QCOMPARE(runs.size(), 6);
        for (qsizetype i = 0; i < runs.size(); ++i)
            QVERIFY2(runs[i].colour == QList<QColor>({Qt::green, Qt::blue, Qt::red})[i % 3], qPrintable(trace));
        // Told once, in plain words.
        const QStringList lines = console.all().filter(QRegularExpression(QStringLiteral("^Video ")));
        QVERIFY2(lines.size() == 1, qPrintable(lines.join(u'\n')));
        QVERIFY2(lines.first().startsWith(
                     QStringLiteral("Video %1 breaks off part-way, keeping its last frame: the file stops at ")
                         .arg(url("/cut.webm"))),
                 qPrintable(lines.first()));
        qInfo("%s", qPrintable(lines.first()));
    }

    void unplayableVideoShowsTheErrorIconForItsTurn_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason"); // how the line goes on; empty: as the back-end says
        QTest::newRow("broken MP4") << "/broken.mp4"
                                    << "";
        // Served as a video, but its first bytes say what it is.
        QTest::newRow("HTML page as video/mp4") << "/page.mp4"
                                                << "the file is an HTML page, not a video";
    }
    void unplayableVideoShowsTheErrorIconForItsTurn()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        const QString broken = m_server.url(path);
        m_server.route("/api/campaigns/current",
                       TestResponse::json(test::campaignJson({url("/red.png"), broken})));
        // The back-end is not asked to play what plainly is no video: it would warn at every turn.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("No decoder available")));
        test::ConsoleCapture console;
        QPoint probe;
        const auto display = showDisplay(&probe);
        QVERIFY(display);

        QTRY_COMPARE_WITH_TIMEOUT(display->imageViews().size(), 2, 30000);
        ImageView *video = display->imageViews()[1];
        QTRY_COMPARE_WITH_TIMEOUT(video->status(), ImageView::Status::Failed, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(test::visibleIndex(*display), 1, 5000);
        // The error icon, in the middle of the page.
        const QImage page = display->grab().toImage();
        const QColor background = display->palette().color(QPalette::Window);
        bool icon = false;
        for (int dx = -16; dx <= 16 && !icon; ++dx)
            icon = page.pixelColor(page.rect().center() + QPoint(dx, 0)) != background;
        QVERIFY(icon);
        // The rotation goes on, round once more, and the fault is told once.
        QTRY_COMPARE_WITH_TIMEOUT(test::visibleIndex(*display), 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(test::visibleIndex(*display), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(test::visibleIndex(*display), 0, 5000);
        const QStringList lines = console.all().filter(QRegularExpression(QStringLiteral("^Video ")));
        QVERIFY2(lines.size() == 1, qPrintable(lines.join(u'\n')));
        QVERIFY2(
            lines.first().startsWith(QStringLiteral("Video %1 cannot be played: %2").arg(broken, reason)),
            qPrintable(lines.first()));
    }
};

int main(int argc, char *argv[])
{
#if !defined(Q_OS_WIN)
    // Without an X display the xcb platform aborts the program; the test then skips instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QApplication app(argc, argv);
    TestVideoPlayback test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_video_playback.moc"
