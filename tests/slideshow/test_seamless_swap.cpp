/*
 * Swaps two three-picture campaigns back and forth ten times while a sampler records the pixel at
 * the middle of the slideshow window. Each swap changes what the local server answers, bumps the
 * refresh notifier, then waits for the new list on the console and for the new first picture's
 * colour on screen. Only after the last swap are the recorded samples walked in order, which
 * catches a brief flash that polling the latest colour could miss. Each campaign is recognised by
 * the colour of its first picture, so the rotation must not advance during the run.
 */
#include "core/console.h"
#include "globals/globals.h"
#include "core/application_identity.h"
#include "slideshow/customer_facing_display.h"
#include "support/pixel_sampler.h"
#include "support/slideshow_rig.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include <chrono>
#include <memory>
#include <vector>

using namespace vantra;
using namespace std::chrono_literals;
using vantra::test::PixelSampler;
using vantra::test::TestHttpServer;
using vantra::test::TestResponse;

namespace {

// JPEG and WebP at quality 90 are lossy, so the colour on screen may differ slightly from the one
// filled in; this is why samples are compared with near() and not for equality.
QByteArray encoded(QSize size, QColor colour, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

} // namespace

// Campaign swaps on a real X display: the customer monitor goes from the old picture straight
// to the new one, never through the empty page.
class TestSeamlessSwap : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;
    // Created in initTestCase once the platform check has passed, so url() may be called only
    // after that.
    std::unique_ptr<TestHttpServer> m_server;
    QStringList m_lines;

    QString url(const char *path) const { return m_server->url(QString::fromLatin1(path)); }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("No X display (DISPLAY is not set): run scripts/virtual-display.sh start and source its "
                  "env file.");
        console::setSink([this](const QString &text, bool) { m_lines << text; });
        m_server = std::make_unique<TestHttpServer>();
        const auto serve = [this](const char *path, const char *type, QByteArray bytes) {
            m_server->route(path, {200, {{"Content-Type", type}, {"Cache-Control", "max-age=3600"}}, bytes});
        };
        // Two campaigns of mixed kinds and shapes, each led by a picture of one colour.
        serve("/red.png", "image/png", encoded({1200, 1200}, Qt::red, "PNG"));
        serve("/blue.webp", "image/webp", encoded({1600, 1200}, Qt::blue, "WEBP"));
        serve("/grey.jpg", "image/jpeg", encoded({900, 1600}, Qt::gray, "JPEG"));
        serve("/green.jpg", "image/jpeg", encoded({2400, 1800}, Qt::green, "JPEG"));
        serve("/cyan.webp", "image/webp", encoded({1000, 1000}, Qt::cyan, "WEBP"));
        serve("/black.png", "image/png", encoded({1200, 1600}, Qt::black, "PNG"));

        QSettings file;
        // Joined with a dot, tenant and domain read as the loopback address followed by the test
        // server's port.
        file.setValue("scheme", "http://");
        file.setValue("tenant", "127");
        file.setValue("domain", QStringLiteral("0.0.1:%1").arg(m_server->port()));
        file.sync();
        CustomerFacingDisplay::setRotationPeriod(1h); // only swaps change the picture here
    }

    void swapsNeverShowTheEmptyPage()
    {
        const QStringList campaigns[] = {{url("/red.png"), url("/blue.webp"), url("/grey.jpg")},
                                         {url("/green.jpg"), url("/cyan.webp"), url("/black.png")}};
        // Indexed in step with campaigns: entry i is the colour of the first picture of campaign
        // i, so reordering one means reordering the other.
        const QColor firstColours[] = {Qt::red, Qt::green};
        const auto serveCampaign = [this](const QStringList &urls) {
            QByteArray media;
            for (const QString &url : urls)
                media += QByteArray(media.isEmpty() ? "" : ",") + "{\"url\":\"" + url.toUtf8() + "\"}";
            m_server->route("/api/campaigns/current", TestResponse::json("{\"media\":[" + media + "]}"));
        };

        const QList<QScreen *> screens = QGuiApplication::screens();
        const QRect monitor = screens.size() > 1 ? screens.at(1)->geometry() : screens.at(0)->geometry();
        // Served before the slideshow exists, so that its first request already finds the red
        // campaign.
        serveCampaign(campaigns[0]);
        test::SlideshowParts parts;
        test::Slideshow slideshow(parts);
        CustomerFacingDisplay &display = *slideshow;
        display.setWindowFlag(Qt::FramelessWindowHint);
        display.setGeometry(monitor.adjusted(100, 100, -100, -100));
        display.show();
        QVERIFY(QTest::qWaitForWindowExposed(&display));
        const QRgb emptyPage = display.palette().color(QPalette::Window).rgb();
        const QPoint probe = display.mapToGlobal(display.rect().center());

        PixelSampler sampler(probe);
        // A failed sampler also ends the wait, so the check below reports it at once instead of
        // after 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(test::near(sampler.latest(), firstColours[0]) || sampler.failed(), 20000);
        QVERIFY(!sampler.failed());

        constexpr int swaps = 10;
        for (int swap = 1; swap <= swaps; ++swap) {
            // Campaign 0 is already on show, so swap 1 takes campaign 1 (green), swap 2 goes back
            // to campaign 0 (red), and swap 10 ends on red.
            const QStringList &urls = campaigns[swap % 2];
            serveCampaign(urls);
            const QString line = u'[' + urls.join(QStringLiteral(", ")) + u']';
            // The same list comes round every second swap; without clearing, swap 3 would find the
            // line left by swap 1 and not wait at all.
            m_lines.clear();
            refreshNotifier().setValue(refreshNotifier().value() + 1);
            QTRY_VERIFY_WITH_TIMEOUT(m_lines.contains(line), 20000);
            // The next swap may start only once this colour has been sampled, or the walk below
            // could miss a change.
            QTRY_VERIFY_WITH_TIMEOUT(test::near(sampler.latest(), firstColours[swap % 2]), 20000);
        }
        const std::vector<PixelSampler::Sample> samples = sampler.stop();
        QVERIFY(!sampler.failed());

        // From the first red sample on: only the two first pictures, never the empty page.
        auto sample = std::find_if(samples.begin(), samples.end(),
                                   [&](const auto &s) { return test::near(s.colour, firstColours[0]); });
        // Index of the picture currently on show; 1 - shown is the other one, so each change flips
        // it between 0 and 1.
        int shown = 0;
        int changes = 0;
        qint64 lastOfShown = sample->nanoseconds;
        qint64 widestGap = 0;
        for (; sample != samples.end(); ++sample) {
            QVERIFY2(sample->colour != emptyPage, "the empty page was on the customer monitor");
            const bool isShown = test::near(sample->colour, firstColours[shown]);
            QVERIFY2(
                isShown || test::near(sample->colour, firstColours[1 - shown]),
                qPrintable(QStringLiteral("a sample of neither picture: %1").arg(sample->colour, 0, 16)));
            if (isShown) {
                // Moves forward with every sample of the current picture, so a gap runs from the
                // last old sample to the first new one: 5.0 ms and 5.4 ms give 0.4 ms.
                lastOfShown = sample->nanoseconds;
                continue;
            }
            widestGap = std::max(widestGap, sample->nanoseconds - lastOfShown);
            shown = 1 - shown;
            ++changes;
            lastOfShown = sample->nanoseconds;
        }
        // An exact count also catches flicker: a swap that showed green, red and green again would
        // count three changes instead of one, making 12 in all.
        QCOMPARE(changes, swaps);
        qInfo("%zu samples, %.1f per ms; widest gap between the last old and the first new sample: %.2f ms",
              samples.size(),
              samples.size() / ((samples.back().nanoseconds - samples.front().nanoseconds) / 1e6),
              widestGap / 1e6);
    }
};

int main(int argc, char *argv[])
{
    // Without an X display the xcb platform aborts the program; the test then skips instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestSeamlessSwap test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_seamless_swap.moc"
