/*
 * Times picture decoding from files on disk, without network or slideshow. One run decodes a
 * single picture repeatedly and reports the median and the minimum; the other sets a group of
 * CoverImageViews against the same decodes queued on a pool of one thread. The outcome is checked
 * before a time is used, because a decode that failed early would look fast.
 */
#include "children.h"

#include "common.h"
#include "options.h"

#include "core/application_identity.h"
#include "platform/api/file_cache.h"
#include "platform/api/image_view.h"
#include "pictures/cover_image_view.h"
#include "pictures/picture_decoder.h"

#include <QApplication>
#include <QJsonObject>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace vantra::bench {
namespace {

constexpr int loadTimeoutMs = 300'000;

int fail(const QString &what)
{
    std::fprintf(stderr, "vantra-bench: %s\n", qPrintable(what));
    return 1;
}

// Hands out files that are already on disk: the URL is the path.
class LocalFiles final : public FileCache
{
public:
    using FileCache::getSingleFile;
    QCoro::Task<QString> getSingleFile(const QString &url, Use) override { co_return url; }
    QString storedFile(const QString &url) override { return url; }
    // Does nothing, so the benchmark's input files stay on disk whatever a view asks for.
    void discard(const QString &) override {}
};

} // namespace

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
    // Rounds -2 and -1 are not recorded, so 15 repetitions make 17 decodes and 15 times, whose
    // median is the 8th smallest.
    for (int i = -2; i < reps; ++i) { // two rounds to warm the page cache and the heap
        QString error;
        const qint64 start = monotonicNs();
        const QImage image = decodeCover(file, target, &error);
        const qint64 end = monotonicNs();
        // Only an image of exactly the target size counts; a null image has another size, so its
        // time does not reach the list.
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
        // Building the views stays outside the timing; the clock starts with the request for the
        // cover size.
        const qint64 start = monotonicNs();
        for (const auto &view : all)
            view->setCoverSize(target);
        const bool ready = spinUntil(
            [&] {
                // The wait is for an end and not for success: a status other than Loading will do
                // once decoding has stopped, and the loop below then insists on Ready.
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
        // The views go before the next round starts, so that rounds do not pile up in memory.
        all.clear();
        settle(100);
        return double(end - start) / 1e6;
    };
    // The same decodes, one after another on a single worker thread.
    const auto oneThread = [&]() -> double {
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        // Sized in advance, so that each task writes to an element of its own and the vector does
        // not move while the worker runs.
        std::vector<QImage> images(size_t(files.size()));
        const qint64 start = monotonicNs();
        for (qsizetype i = 0; i < files.size(); ++i)
            pool.start([&, i] { images[size_t(i)] = decodeCover(files[i], target); });
        // The tasks hold references to `images` and `target`, so they must all be finished before
        // the results are read and the locals go.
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
        // The two ways take turns, so that a machine slowing down during the run affects both.
        // With 3 rounds the median is the middle time.
        baseline.append(oneThread());
        ours.append(views());
    }
    printResult({{QStringLiteral("ms"), median(ours)},
                 {QStringLiteral("baselineMs"), median(baseline)},
                 {QStringLiteral("cores"), QThread::idealThreadCount()}});
    return 0;
}

} // namespace vantra::bench
