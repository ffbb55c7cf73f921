/*
 * Carries out measurements that each run in a child process: download to swap, cache warming,
 * memory and switch latency. A run reads its options, points HOME at its own folder before the
 * application object exists, writes settings and campaign where it needs them, and waits in
 * spinUntil and settle. Figures leave as one result line on stdout; a failure goes to stderr with
 * exit code 1. Runs that drive a Slideshow finish through quit, which skips destructors, while the
 * cache warming returns normally.
 */
#include "children.h"

#include "common.h"
#include "options.h"
#include "pictures.h"

#include "cache/disk_file_cache.h"
#include "core/application_identity.h"
#include "core/detached_task.h"
#include "platform/api/file_cache.h"
#include "platform/api/image_view.h"
#include "pictures/picture_decoder.h"
#include "slideshow/customer_facing_display.h"

#include <QApplication>
#include <QEvent>
#include <QJsonObject>
#include <QScreen>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace vantra::bench {
namespace {

// Five minutes is only the upper bound of a wait, which ends as soon as its condition holds.
constexpr int loadTimeoutMs = 300'000;
// The window has to come out at exactly this size: waitForWindow tests for it, the expected
// colours are decoded at it and the probe takes its centre from it.
constexpr QSize windowSize{1920, 1080};

// Returns the exit code instead of exiting, so that a run still unwinds its locals, such as the
// temporary home of runDownload.
int fail(const QString &what)
{
    std::fprintf(stderr, "vantra-bench: %s\n", qPrintable(what));
    return 1;
}

// Leaves without waiting for decodes still queued for views nobody looks at any more.
[[noreturn]] void quit(int code)
{
    // _exit flushes no stdio buffers and runs no destructors, so output still buffered would be
    // lost without these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

// For a 1920×1080 image this is pixel (960, 540), the same point that SwitchProbe::readScreen
// takes from the screen. The image must not be null.
QRgb centrePixel(const QImage &image)
{
    return image.pixel(image.width() / 2, image.height() / 2);
}

// Allows a difference of 2 in each colour channel and ignores alpha: red 100 matches 102 but not
// 103.
bool samePixel(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
}

// Times every rotation tick to the moment its new picture is in the X server's frame
// buffer: the tick is the rotation timer's event; once the newly visible view has been
// painted, and so the window's backing store flushed in the same pass, a queued call
// reads one pixel of the screen over the program's own X connection, which the server
// answers only after it has drawn every earlier request. A pixel that is not yet the
// new picture's is read again on the next turn of the event loop.
class SwitchProbe final : public QObject
{
    Q_DISABLE_COPY_MOVE(SwitchProbe)

public:
    // `expected` holds one centre colour per view, in view order, because a view's index also
    // picks its colour. The filters go on the views that exist now, so the display must have
    // finished loading; views built later would not be watched.
    SwitchProbe(CustomerFacingDisplay &display, QList<QRgb> expected, int ticks)
        : m_display(display)
        , m_expected(std::move(expected))
        , m_ticks(ticks)
    {
        m_display.state().rotationTimer->installEventFilter(this);
        for (ImageView *view : m_display.imageViews())
            view->installEventFilter(this);
    }

    bool done() const { return m_latenciesMs.size() >= m_ticks; }
    const QList<double> &latenciesMs() const { return m_latenciesMs; }
    int rereads() const { return m_rereads; }
    int wrongPixels() const { return m_wrong; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter sees the event before the timer does, so currentIndex is still the old
        // picture's and the next one is worked out here: with 50 views, 48 leads to 49 and 49
        // wraps to 0.
        if (event->type() == QEvent::Timer && watched == m_display.state().rotationTimer) {
            m_tickNs = monotonicNs();
            m_target = int((m_display.state().currentIndex + 1) % m_display.imageViews().size());
            m_awaitingPaint = true;
        } else if (event->type() == QEvent::Paint && m_awaitingPaint &&
                   watched == m_display.imageViews().value(m_target)) {
            // Only the first paint after a tick starts a reading; a later repaint of the same view
            // finds the flag cleared and adds no second latency.
            m_awaitingPaint = false;
            m_attempts = 0;
            // The view has not painted yet when the filter runs, so the reading is queued until
            // this event has been handled.
            QMetaObject::invokeMethod(this, &SwitchProbe::readScreen, Qt::QueuedConnection);
        }
        // Events are only observed; returning true would swallow the tick or the paint.
        return false;
    }

private:
    void readScreen()
    {
        const QPoint centre =
            m_display.geometry().topLeft() + QPoint(windowSize.width() / 2, windowSize.height() / 2);
        const QRgb pixel = QGuiApplication::primaryScreen()
                               ->grabWindow(0, centre.x(), centre.y(), 1, 1)
                               .toImage()
                               .pixel(0, 0);
        // A stale pixel is read again up to 199 times; the 200th mismatch falls through and counts
        // as wrong. The latency still runs from the tick, so rereads lengthen it.
        if (!samePixel(pixel, m_expected[m_target]) && ++m_attempts < 200) {
            ++m_rereads;
            QMetaObject::invokeMethod(this, &SwitchProbe::readScreen, Qt::QueuedConnection);
            return;
        }
        if (!samePixel(pixel, m_expected[m_target]))
            ++m_wrong;
        // Readings that come after the last wanted tick are dropped, so the percentiles rest on no
        // more than m_ticks values.
        if (!done())
            m_latenciesMs.append(double(monotonicNs() - m_tickNs) / 1e6);
    }

    CustomerFacingDisplay &m_display;
    const QList<QRgb> m_expected;
    const int m_ticks;
    qint64 m_tickNs = 0;
    // Index of the view that the latest tick brings up, in both the view list and m_expected.
    int m_target = 0;
    bool m_awaitingPaint = false;
    int m_attempts = 0;
    // Adds up over all ticks, whereas m_attempts starts again at each awaited paint.
    int m_rereads = 0;
    int m_wrong = 0;
    QList<double> m_latenciesMs;
};

// Being visible is not enough, since a window can get its final size after it is shown.
bool waitForWindow(CustomerFacingDisplay &display)
{
    return spinUntil([&] { return display.isVisible() && display.size() == windowSize; }, 10'000);
}

} // namespace

int runDownload(const QStringList &arguments)
{
    const QString root = option(arguments, QStringLiteral("--root"));
    const auto port = quint16(option(arguments, QStringLiteral("--port")).toUInt());
    const int count = option(arguments, QStringLiteral("--count"), QStringLiteral("50")).toInt();
    // Over HTTPS when the server's certificate is given: trusted here as a system one would be.
    const QString caFile = option(arguments, QStringLiteral("--ca"));
    QTemporaryDir home;
    useHome(home.path());
    int argc = 1;
    char name[] = "vantra-bench";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    if (!caFile.isEmpty()) {
        // Has to come before storeServerSettings and writeCampaign, which take the scheme from
        // this flag.
        useHttps(true);
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        if (!ssl.addCaCertificates(caFile))
            return fail(QStringLiteral("cannot read the certificate ") + caFile);
        QSslConfiguration::setDefaultConfiguration(ssl);
    }
    storeServerSettings(port);

    Slideshow slideshow(root, port);
    // An empty campaign is loaded first, so that creating the screen is over before the clock
    // starts and the figure covers only the refresh.
    writeCampaign(root, port, {});
    slideshow.create(false);
    if (!slideshow.waitForSwap({}, 30'000))
        return fail(QStringLiteral("the empty campaign did not load: ") + slideshow.failure());

    qint64 start = 0;
    qint64 swap = 0;
    if (!slideshow.reload(PictureSet::rotation().mid(0, count), loadTimeoutMs, &start, &swap))
        return fail(QStringLiteral("the campaign did not load: ") + slideshow.failure());
    printResult({{QStringLiteral("ms"), double(swap - start) / 1e6}});
    // quit skips the destructor of the temporary folder, so it is removed by hand.
    home.remove();
    quit(0);
}

int runWarm(const QStringList &arguments)
{
    const QString root = option(arguments, QStringLiteral("--root"));
    const auto port = quint16(option(arguments, QStringLiteral("--port")).toUInt());
    useHome(option(arguments, QStringLiteral("--home")));
    int argc = 1;
    char name[] = "vantra-bench";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);

    // The same folder that Slideshow::create gives its cache, so a later run with the same --home
    // looks for its pictures here.
    DiskFileCache cache(cacheLocation() + QStringLiteral("/pictures"));
    int pending = 0;
    QStringList failures;
    // The URL is taken by value because the coroutine can outlive the loop turn that started it. A
    // caught exception is recorded and not passed on, so the count still goes down and the wait
    // below can end.
    const auto fetch = [&](QString url) -> QCoro::Task<> {
        try {
            co_await cache.getSingleFile(url);
        } catch (const std::exception &e) {
            failures.append(QString::fromUtf8(e.what()));
        }
        --pending;
    };
    // --set rotation: only the 50 rotation pictures, and the time they took (a look at the cache alone).
    const QStringList paths = option(arguments, QStringLiteral("--set")) == QLatin1String("rotation")
                                  ? PictureSet::rotation()
                                  : PictureSet::rotation() + PictureSet::reload();
    const qint64 start = monotonicNs();
    for (const QString &path : paths) {
        ++pending;
        startDetached(fetch(pictureUrl(port, path)));
    }
    if (!spinUntil([&] { return pending == 0; }, loadTimeoutMs) || !failures.isEmpty())
        return fail(QStringLiteral("warming the cache failed: ") + failures.join(QLatin1Char('\n')));
    printResult({{QStringLiteral("files"), int(paths.size())},
                 {QStringLiteral("ms"), double(monotonicNs() - start) / 1e6}});
    return 0;
}

int runMemory(const QStringList &arguments)
{
    const QString root = option(arguments, QStringLiteral("--root"));
    const auto port = quint16(option(arguments, QStringLiteral("--port")).toUInt());
    useHome(option(arguments, QStringLiteral("--home")));
    int argc = 1;
    char name[] = "vantra-bench";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    storeServerSettings(port);

    Slideshow slideshow(root, port);
    writeCampaign(root, port, {});
    slideshow.create(true);
    if (!slideshow.waitForSwap({}, 30'000) || !waitForWindow(slideshow.display()))
        return fail(QStringLiteral("the empty campaign did not show: ") + slideshow.failure());
    settle(1000);
    const qint64 idle = residentBytes();

    const QStringList held = PictureSet::rotation().mid(0, PictureSet::heldCount);
    if (!slideshow.reload(held, loadTimeoutMs) || !slideshow.waitAllReady(loadTimeoutMs))
        return fail(QStringLiteral("the 20 pictures did not load: ") + slideshow.failure());
    settle(1000);
    const qint64 holding = residentBytes();

    // Reset only now, with the first pictures held and settled, so that the peak is the reload's
    // and not that of the first load.
    if (!resetPeakResident())
        return fail(QStringLiteral("the peak resident size cannot be reset"));
    if (!slideshow.reload(PictureSet::reload(), loadTimeoutMs) || !slideshow.waitAllReady(loadTimeoutMs))
        return fail(QStringLiteral("the reload did not finish: ") + slideshow.failure());
    const qint64 peak = peakResidentBytes();
    settle(1000);
    const qint64 after = residentBytes();

    const QSize cover = slideshow.display().size();
    printResult({{QStringLiteral("idle"), double(idle)},
                 {QStringLiteral("holding"), double(holding)},
                 {QStringLiteral("peak"), double(peak)},
                 {QStringLiteral("after"), double(after)},
                 {QStringLiteral("width"), cover.width()},
                 {QStringLiteral("height"), cover.height()},
                 {QStringLiteral("count"), PictureSet::heldCount}});
    quit(0);
}

int runSwitch(const QStringList &arguments)
{
    const QString root = option(arguments, QStringLiteral("--root"));
    const auto port = quint16(option(arguments, QStringLiteral("--port")).toUInt());
    const int ticks = option(arguments, QStringLiteral("--ticks"), QStringLiteral("200")).toInt();
    const int periodMs = option(arguments, QStringLiteral("--period-ms"), QStringLiteral("150")).toInt();
    useHome(option(arguments, QStringLiteral("--home")));
    int argc = 1;
    char name[] = "vantra-bench";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    storeServerSettings(port);

    // The colours are decoded before the screen exists, so this work stays out of the timing. The
    // campaign is written from the same list, which keeps expected[i] with view i.
    const QStringList pictures = PictureSet::rotation();
    QList<QRgb> expected;
    for (const QString &path : pictures)
        expected.append(centrePixel(decodeCover(root + path, windowSize)));

    CustomerFacingDisplay::setRotationPeriod(std::chrono::milliseconds(periodMs));
    Slideshow slideshow(root, port);
    writeCampaign(root, port, pictures);
    slideshow.create(true);
    if (!slideshow.waitForSwap(pictures, loadTimeoutMs) || !waitForWindow(slideshow.display()) ||
        !slideshow.waitAllReady(loadTimeoutMs))
        return fail(QStringLiteral("the 50 pictures did not load: ") + slideshow.failure());
    settle(1000);

    SwitchProbe probe(slideshow.display(), expected, ticks);
    // Twice the nominal time, with 20 spare ticks: the defaults give (200 + 20) × 150 × 2 = 66,000
    // ms.
    if (!spinUntil([&] { return probe.done(); }, (ticks + 20) * periodMs * 2))
        return fail(
            QStringLiteral("only %1 of %2 switches were seen").arg(probe.latenciesMs().size()).arg(ticks));
    const QList<double> &latencies = probe.latenciesMs();
    // A fraction of 1.0 makes the rank equal to the number of values, so percentile returns the
    // largest.
    printResult({{QStringLiteral("p50"), percentile(latencies, 0.5)},
                 {QStringLiteral("p99"), percentile(latencies, 0.99)},
                 {QStringLiteral("max"), percentile(latencies, 1.0)},
                 {QStringLiteral("ticks"), int(latencies.size())},
                 {QStringLiteral("rereads"), probe.rereads()},
                 {QStringLiteral("wrong"), probe.wrongPixels()}});
    quit(0);
}

} // namespace vantra::bench
