#include "children.h"

#include "common.h"
#include "options.h"
#include "pictures.h"

#include "cache/disk_file_cache.h"
#include "core/application_identity.h"
#include "core/detached_task.h"
#include "platform/api/file_cache.h"
#include "platform/api/image_view.h"
#include "pictures/cover_image_view.h"
#include "pictures/picture_decoder.h"
#include "slideshow/customer_facing_display.h"

#include <QApplication>
#include <QEvent>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace vantra::bench {
namespace {

constexpr int loadTimeoutMs = 300'000;
constexpr QSize windowSize{1920, 1080};

int fail(const QString &what)
{
    std::fprintf(stderr, "vantra-bench: %s\n", qPrintable(what));
    return 1;
}

// Leaves without waiting for decodes still queued for views nobody looks at any more.
[[noreturn]] void quit(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

// Hands out files that are already on disk: the URL is the path.
class LocalFiles final : public FileCache
{
public:
    using FileCache::getSingleFile;
    QCoro::Task<QString> getSingleFile(const QString &url, Use) override { co_return url; }
    QString storedFile(const QString &url) override { return url; }
    void discard(const QString &) override {}
};

QRgb centrePixel(const QImage &image)
{
    return image.pixel(image.width() / 2, image.height() / 2);
}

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
        if (event->type() == QEvent::Timer && watched == m_display.state().rotationTimer) {
            m_tickNs = monotonicNs();
            m_target = int((m_display.state().currentIndex + 1) % m_display.imageViews().size());
            m_awaitingPaint = true;
        } else if (event->type() == QEvent::Paint && m_awaitingPaint &&
                   watched == m_display.imageViews().value(m_target)) {
            m_awaitingPaint = false;
            m_attempts = 0;
            QMetaObject::invokeMethod(this, &SwitchProbe::readScreen, Qt::QueuedConnection);
        }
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
        if (!samePixel(pixel, m_expected[m_target]) && ++m_attempts < 200) {
            ++m_rereads;
            QMetaObject::invokeMethod(this, &SwitchProbe::readScreen, Qt::QueuedConnection);
            return;
        }
        if (!samePixel(pixel, m_expected[m_target]))
            ++m_wrong;
        if (!done())
            m_latenciesMs.append(double(monotonicNs() - m_tickNs) / 1e6);
    }

    CustomerFacingDisplay &m_display;
    const QList<QRgb> m_expected;
    const int m_ticks;
    qint64 m_tickNs = 0;
    int m_target = 0;
    bool m_awaitingPaint = false;
    int m_attempts = 0;
    int m_rereads = 0;
    int m_wrong = 0;
    QList<double> m_latenciesMs;
};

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
        useHttps(true);
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        if (!ssl.addCaCertificates(caFile))
            return fail(QStringLiteral("cannot read the certificate ") + caFile);
        QSslConfiguration::setDefaultConfiguration(ssl);
    }
    storeServerSettings(port);

    Slideshow slideshow(root, port);
    writeCampaign(root, port, {});
    slideshow.create(false);
    if (!slideshow.waitForSwap({}, 30'000))
        return fail(QStringLiteral("the empty campaign did not load: ") + slideshow.failure());

    qint64 start = 0;
    qint64 swap = 0;
    if (!slideshow.reload(PictureSet::rotation().mid(0, count), loadTimeoutMs, &start, &swap))
        return fail(QStringLiteral("the campaign did not load: ") + slideshow.failure());
    printResult({{QStringLiteral("ms"), double(swap - start) / 1e6}});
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

    DiskFileCache cache(cacheLocation() + QStringLiteral("/pictures"));
    int pending = 0;
    QStringList failures;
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

int runDecodeOne(const QStringList &arguments)
{
    const QString file = option(arguments, QStringLiteral("--file"));
    const QSize target(option(arguments, QStringLiteral("--width"), QStringLiteral("1920")).toInt(),
                       option(arguments, QStringLiteral("--height"), QStringLiteral("1080")).toInt());
    const int reps = option(arguments, QStringLiteral("--reps"), QStringLiteral("15")).toInt();
    int argc = 1;
    char name[] = "vantra-bench";
    char *argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    applyApplicationIdentity();

    QList<double> times;
    for (int i = -2; i < reps; ++i) { // two rounds to warm the page cache and the heap
        QString error;
        const qint64 start = monotonicNs();
        const QImage image = decodeCover(file, target, &error);
        const qint64 end = monotonicNs();
        if (image.size() != target)
            return fail(QStringLiteral("%1 did not decode: %2").arg(file, error));
        if (i >= 0)
            times.append(double(end - start) / 1e6);
    }
    printResult({{QStringLiteral("ms"), median(times)},
                 {QStringLiteral("min"), *std::min_element(times.begin(), times.end())}});
    return 0;
}

int runDecodeMany(const QStringList &arguments)
{
    const QStringList files = option(arguments, QStringLiteral("--files")).split(QLatin1Char(','));
    const QSize target(option(arguments, QStringLiteral("--width"), QStringLiteral("1920")).toInt(),
                       option(arguments, QStringLiteral("--height"), QStringLiteral("1080")).toInt());
    const int reps = option(arguments, QStringLiteral("--reps"), QStringLiteral("3")).toInt();
    int argc = 1;
    char name[] = "vantra-bench";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyApplicationIdentity();
    LocalFiles cache;

    // The program's way: one view per picture, all asked for the cover size at once.
    const auto views = [&]() -> double {
        std::vector<std::unique_ptr<CoverImageView>> all;
        for (const QString &file : files)
            all.push_back(std::make_unique<CoverImageView>(file, file, cache));
        const qint64 start = monotonicNs();
        for (const auto &view : all)
            view->setCoverSize(target);
        const bool ready = spinUntil(
            [&] {
                return std::all_of(all.begin(), all.end(), [](const auto &view) {
                    return view->status() != ImageView::Status::Loading && !view->isDecoding();
                });
            },
            loadTimeoutMs);
        const qint64 end = monotonicNs();
        for (const auto &view : all) {
            if (!ready || view->status() != ImageView::Status::Ready)
                qFatal("a view did not decode its picture");
        }
        all.clear();
        settle(100);
        return double(end - start) / 1e6;
    };
    // The same decodes, one after another on a single worker thread.
    const auto oneThread = [&]() -> double {
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        std::vector<QImage> images(size_t(files.size()));
        const qint64 start = monotonicNs();
        for (qsizetype i = 0; i < files.size(); ++i)
            pool.start([&, i] { images[size_t(i)] = decodeCover(files[i], target); });
        pool.waitForDone();
        const qint64 end = monotonicNs();
        for (const QImage &image : images) {
            if (image.size() != target)
                qFatal("a picture did not decode");
        }
        return double(end - start) / 1e6;
    };

    QList<double> ours;
    QList<double> baseline;
    oneThread(); // page cache and heap
    for (int i = 0; i < reps; ++i) {
        baseline.append(oneThread());
        ours.append(views());
    }
    printResult({{QStringLiteral("ms"), median(ours)},
                 {QStringLiteral("baselineMs"), median(baseline)},
                 {QStringLiteral("cores"), QThread::idealThreadCount()}});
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
    if (!spinUntil([&] { return probe.done(); }, (ticks + 20) * periodMs * 2))
        return fail(
            QStringLiteral("only %1 of %2 switches were seen").arg(probe.latenciesMs().size()).arg(ticks));
    const QList<double> &latencies = probe.latenciesMs();
    printResult({{QStringLiteral("p50"), percentile(latencies, 0.5)},
                 {QStringLiteral("p99"), percentile(latencies, 0.99)},
                 {QStringLiteral("max"), percentile(latencies, 1.0)},
                 {QStringLiteral("ticks"), int(latencies.size())},
                 {QStringLiteral("rereads"), probe.rereads()},
                 {QStringLiteral("wrong"), probe.wrongPixels()}});
    quit(0);
}

} // namespace vantra::bench
