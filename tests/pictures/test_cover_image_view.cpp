#include "pictures/cover_image_view.h"

#include "core/console.h"
#include "core/errors.h"
#include "platform/api/file_cache.h"
#include "pictures/animation_player.h"
#include "pictures/decode_pool.h"
#include "pictures/picture_decoder.h"
#include "support/animations.h"
#include "support/files.h"
#include "support/held_pool.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <vector>

using namespace vantra;

namespace {

// The tests run at a fractional device pixel ratio, so that sizes in device
// pixels differ from logical ones.
constexpr qreal scaleFactor = 1.5;

const QColor edgeColour(255, 0, 0);

// A file cache that hands out the paths it was given, throws for any other
// URL, and counts what it is asked. The views are given their files; the cache
// is asked again only for a file damaged since.
class FakeFileCache final : public QObject, public FileCache
{
    Q_OBJECT

public:
    QHash<QString, QString> files;
    QStringList discarded;
    int requests = 0;

    using FileCache::getSingleFile;
    QCoro::Task<QString> getSingleFile(const QString &url, Use) override
    {
        ++requests;
        const auto found = files.constFind(url);
        if (found == files.cend())
            throw FileCacheError(QStringLiteral("%1 could not be downloaded").arg(url));
        co_return *found;
    }

    QString storedFile(const QString &url) override { return files.value(url); }
    void discard(const QString &url) override { discarded.append(url); }
};

// A picture with red edges and a centre square of `centre` colour.
QImage picture(QSize size, QColor centre)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(edgeColour);
    QRect middle(0, 0, size.width() / 2, size.height() / 2);
    middle.moveCenter(image.rect().center());
    QPainter(&image).fillRect(middle, centre);
    return image;
}

QImage screenshot(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QColor centreOf(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

int pixelsNotOf(const QImage &image, QColor colour, QRect area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y) != colour ? 1 : 0;
    }
    return count;
}

QSize devicePixels(QSize logical)
{
    return (QSizeF(logical) * scaleFactor).toSize();
}

} // namespace

class TestCoverImageView final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loadsWhileHidden();
    void drawsScaledUntilSized();
    void fails_data();
    void fails();
    void redecodesForNewCoverSize();
    void reloadsChangedFile_data();
    void reloadsChangedFile();
    void keepsPictureWhenFileCannotBeHadAgain();
    void dropsResultOfDestroyedView();
    void dropsStaleQueuedDecodes();
    void decodesAheadOfTheOthers_data();
    void decodesAheadOfTheOthers();
    void playsAnimation_data();
    void playsAnimation();
    void holdsFewFramesOfALongAnimation();
    void keepsLastGoodFrameOfABrokenAnimation();
    void keepsDecodesInFlightWithinTheBudget_data();
    void keepsDecodesInFlightWithinTheBudget();

private:
    QString writePicture(const QString &name, QSize size, QColor centre);
    QString writeBytes(const QString &name, const QByteArray &bytes);
    std::unique_ptr<CoverImageView> viewOf(const QString &url);
    std::unique_ptr<CoverImageView> readyView(const QString &url, QSize cover);
    std::vector<std::unique_ptr<CoverImageView>> queuedViews(int count, QSize cover);

    QTemporaryDir m_dir;
    FakeFileCache m_cache;
    QStringList m_lines;
};

void TestCoverImageView::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QImageReader::setAllocationLimit(256);
    QCOMPARE(QWidget().devicePixelRatioF(), scaleFactor);
}

void TestCoverImageView::init()
{
    m_cache.files.clear();
    m_cache.discarded.clear();
    m_cache.requests = 0;
    m_lines.clear();
    console::setSink([this](const QString &text, bool) { m_lines << text; });
}

void TestCoverImageView::cleanup()
{
    console::setSink({});
}

QString TestCoverImageView::writePicture(const QString &name, QSize size, QColor centre)
{
    const QString path = m_dir.filePath(name);
    if (!picture(size, centre).save(path, "PNG"))
        qFatal("cannot write a test picture");
    return path;
}

QString TestCoverImageView::writeBytes(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    if (!test::writeFile(path, bytes))
        qFatal("cannot write a test file");
    return path;
}

// The view of a URL, given the file the cache has for it, as a load gives it.
std::unique_ptr<CoverImageView> TestCoverImageView::viewOf(const QString &url)
{
    return std::make_unique<CoverImageView>(url, m_cache.files.value(url), m_cache);
}

std::unique_ptr<CoverImageView> TestCoverImageView::readyView(const QString &url, QSize cover)
{
    auto view = viewOf(url);
    view->resize(cover);
    view->setCoverSize(cover);
    if (!QTest::qWaitFor([&] { return view->status() != ImageView::Status::Loading; }))
        qFatal("the view did not finish loading");
    return view;
}

void TestCoverImageView::loadsWhileHidden()
{
    const QString url = QStringLiteral("https://cdn.test/hidden.png");
    const QString file = writePicture(QStringLiteral("hidden.png"), QSize(1200, 800), Qt::blue);

    CoverImageView view(url, file, m_cache);
    QSignalSpy statuses(&view, &ImageView::statusChanged);
    QCOMPARE(view.url(), url);
    QCOMPARE(view.sizeHint(), QSize(0, 0));
    // Nothing is decoded before the view knows the size to cover.
    view.resize(200, 200);
    QVERIFY(!view.isDecoding());
    QCOMPARE(view.status(), ImageView::Status::Loading);

    // While loading the view paints nothing: only the page background shows.
    const QImage loading = screenshot(view);
    QCOMPARE(loading.size(), devicePixels(QSize(200, 200)));
    QCOMPARE(pixelsNotOf(loading, view.palette().color(QPalette::Window), loading.rect()), 0);

    // The cover size, not the widget's, is what the picture is decoded for.
    view.setCoverSize(QSize(320, 180));
    QTRY_COMPARE(view.status(), ImageView::Status::Ready);
    QVERIFY(view.isHidden());
    QCOMPARE(statuses.size(), 1);
    QCOMPARE(statuses.at(0).at(0).value<ImageView::Status>(), ImageView::Status::Ready);
    QCOMPARE(view.decodedSize(), devicePixels(QSize(320, 180)));

    view.resize(320, 180);
    const QImage ready = screenshot(view);
    QCOMPARE(ready.size(), devicePixels(QSize(320, 180)));
    QCOMPARE(centreOf(ready), QColor(Qt::blue));
    QCOMPARE(ready.pixelColor(0, 0), edgeColour);
    QCOMPARE(ready.pixelColor(ready.width() - 1, ready.height() - 1), edgeColour);
    QVERIFY(m_lines.isEmpty());
    // The view read the file it was given: the cache was not asked again.
    QCOMPARE(m_cache.requests, 0);
}

void TestCoverImageView::drawsScaledUntilSized()
{
    const QString url = QStringLiteral("https://cdn.test/scaled.png");
    m_cache.files[url] = writePicture(QStringLiteral("scaled.png"), QSize(1600, 900), Qt::green);
    const auto view = readyView(url, QSize(320, 180));
    QCOMPARE(view->status(), ImageView::Status::Ready);

    // Wider than the cover size: the picture is drawn scaled up to cover it,
    // its centre still in the middle and no background showing at the sides.
    view->resize(400, 180);
    const QImage shot = screenshot(*view);
    QCOMPARE(shot.size(), devicePixels(QSize(400, 180)));
    QCOMPARE(centreOf(shot), QColor(Qt::green));
    QCOMPARE(pixelsNotOf(shot, edgeColour, QRect(0, 0, 20, shot.height())), 0);
    QCOMPARE(pixelsNotOf(shot, edgeColour, QRect(shot.width() - 20, 0, 20, shot.height())), 0);
}

void TestCoverImageView::fails_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: the file given is removed before it is decoded
    QTest::addColumn<QString>("reason");

    // The cache can no longer have the file either, so nothing is left to decode or to discard.
    QTest::addRow("removed, cache throws") << QByteArray() << QStringLiteral("could not be downloaded");
    QTest::addRow("not a picture") << QByteArray("<html>gateway timeout</html>")
                                   << QStringLiteral("not a picture");
    QTest::addRow("truncated jpeg") << QByteArray(
                                           "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01", 18)
                                    << QStringLiteral("ends before");
}

void TestCoverImageView::fails()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);

    const QString url = QStringLiteral("https://cdn.test/broken");
    const QString file = writeBytes(QStringLiteral("broken"), bytes.isEmpty() ? QByteArray("gone") : bytes);
    if (!bytes.isEmpty())
        m_cache.files[url] = file;

    CoverImageView view(url, file, m_cache);
    if (bytes.isEmpty())
        QVERIFY(QFile::remove(file));
    view.resize(320, 180);
    view.setCoverSize(QSize(320, 180));
    QTRY_COMPARE(view.status(), ImageView::Status::Failed);
    QVERIFY(view.decodedSize().isEmpty());
    QCOMPARE(m_lines.size(), 1);
    QVERIFY2(m_lines.at(0).contains(url) && m_lines.at(0).contains(reason), qPrintable(m_lines.at(0)));
    // A stored file that does not decode is downloaded anew by the next load.
    QCOMPARE(m_cache.discarded, bytes.isEmpty() ? QStringList() : QStringList{url});

    // The error icon, small and centred, on the page background.
    const QImage shot = screenshot(view);
    const QColor background = view.palette().color(QPalette::Window);
    const QRect middle(shot.width() / 2 - 12, shot.height() / 2 - 12, 24, 24);
    QVERIFY(pixelsNotOf(shot, background, middle) > 100);
    const int outside = pixelsNotOf(shot, background, shot.rect()) -
                        pixelsNotOf(shot, background, middle.adjusted(-60, -60, 60, 60));
    QCOMPARE(outside, 0);

    // A broken file is not decoded again for another size.
    view.setCoverSize(QSize(300, 200));
    QVERIFY(!view.isDecoding());
    QCOMPARE(view.status(), ImageView::Status::Failed);
    QCOMPARE(m_lines.size(), 1);

    // The next load hands over a sound file: the picture shows.
    view.setFile(writePicture(QStringLiteral("mended.png"), QSize(600, 400), Qt::blue));
    QTRY_COMPARE(view.status(), ImageView::Status::Ready);
    QCOMPARE(view.decodedSize(), devicePixels(QSize(300, 200)));
}

void TestCoverImageView::redecodesForNewCoverSize()
{
    const QString url = QStringLiteral("https://cdn.test/resize.png");
    m_cache.files[url] = writePicture(QStringLiteral("resize.png"), QSize(1000, 1000), Qt::magenta);
    const auto view = readyView(url, QSize(320, 180));
    QCOMPARE(view->decodedSize(), devicePixels(QSize(320, 180)));
    QSignalSpy statuses(view.get(), &ImageView::statusChanged);

    view->setCoverSize(QSize(180, 320));
    // The old picture stays until the new one is ready.
    QCOMPARE(view->decodedSize(), devicePixels(QSize(320, 180)));
    QCOMPARE(centreOf(screenshot(*view)), QColor(Qt::magenta));
    QTRY_COMPARE(view->decodedSize(), devicePixels(QSize(180, 320)));
    QCOMPARE(view->status(), ImageView::Status::Ready);
    QCOMPARE(statuses.size(), 0);

    // Several changes in a row end at the last size.
    view->setCoverSize(QSize(100, 100));
    view->setCoverSize(QSize(400, 200));
    view->setCoverSize(QSize(240, 160));
    QTRY_COMPARE(view->decodedSize(), devicePixels(QSize(240, 160)));
    QCOMPARE(m_cache.requests, 0);
}

void TestCoverImageView::reloadsChangedFile_data()
{
    QTest::addColumn<bool>("samePath");
    QTest::addColumn<bool>("changed");

    QTest::addRow("same file") << true << false;
    QTest::addRow("file rewritten in place") << true << true;
    QTest::addRow("file at another path") << false << true;
}

void TestCoverImageView::reloadsChangedFile()
{
    QFETCH(bool, samePath);
    QFETCH(bool, changed);

    const QString url = QStringLiteral("https://cdn.test/reload.png");
    const QString first = writePicture(QStringLiteral("reload.png"), QSize(800, 450), Qt::blue);
    m_cache.files[url] = first;
    const auto view = readyView(url, QSize(320, 180));
    QCOMPARE(centreOf(screenshot(*view)), QColor(Qt::blue));

    if (changed) {
        const QString second =
            writePicture(samePath ? QStringLiteral("reload.png") : QStringLiteral("other.png"),
                         QSize(800, 450), Qt::yellow);
        QFile file(second);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(
            file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        m_cache.files[url] = second;
    }
    view->setFile(m_cache.files[url]);
    QCOMPARE(view->isDecoding(), changed);
    if (changed)
        QTRY_COMPARE(centreOf(screenshot(*view)), QColor(Qt::yellow));
    else
        QCOMPARE(centreOf(screenshot(*view)), QColor(Qt::blue));
    QTRY_VERIFY(!view->isDecoding());
    QCOMPARE(view->status(), ImageView::Status::Ready);
    QCOMPARE(m_cache.requests, 0);
}

// The file on show was removed behind the view's back and the cache cannot have it again when a
// new size wants it decoded anew: the picture on show stays.
void TestCoverImageView::keepsPictureWhenFileCannotBeHadAgain()
{
    const QString url = QStringLiteral("https://cdn.test/kept.png");
    m_cache.files[url] = writePicture(QStringLiteral("kept.png"), QSize(800, 450), Qt::cyan);
    const auto view = readyView(url, QSize(320, 180));

    QVERIFY(QFile::remove(m_cache.files.take(url)));
    view->setCoverSize(QSize(300, 200));
    QTRY_COMPARE(m_cache.requests, 1);
    QTRY_VERIFY(!view->isDecoding());
    QCOMPARE(view->status(), ImageView::Status::Ready);
    QCOMPARE(centreOf(screenshot(*view)), QColor(Qt::cyan));
    QCOMPARE(m_lines.size(), 1);
    QVERIFY2(m_lines.at(0).contains(url) && m_lines.at(0).contains("keeping the one shown"),
             qPrintable(m_lines.at(0)));
}

void TestCoverImageView::dropsResultOfDestroyedView()
{
    const QString url = QStringLiteral("https://cdn.test/gone.png");
    m_cache.files[url] = writePicture(QStringLiteral("gone.png"), QSize(2000, 1500), Qt::blue);
    for (int i = 0; i < 4; ++i) {
        CoverImageView doomed(url, m_cache.files[url], m_cache);
        doomed.setCoverSize(QSize(640, 360));
        QVERIFY(doomed.isDecoding());
    }
    // The results of the destroyed views arrive meanwhile and are dropped.
    const auto view = readyView(url, QSize(320, 180));
    QCOMPARE(view->status(), ImageView::Status::Ready);
    QTRY_VERIFY(!view->isDecoding());
}

// Views that each queue a decode of a large picture; with the pool held, none is reached yet.
std::vector<std::unique_ptr<CoverImageView>> TestCoverImageView::queuedViews(int count, QSize cover)
{
    const QString url = QStringLiteral("https://cdn.test/large.png");
    if (!m_cache.files.contains(url))
        m_cache.files[url] = writePicture(QStringLiteral("large.png"), QSize(3000, 3000), Qt::blue);
    std::vector<std::unique_ptr<CoverImageView>> views;
    for (int i = 0; i < count; ++i) {
        views.push_back(viewOf(url));
        views.back()->setCoverSize(cover);
    }
    for (const auto &view : views) {
        if (!QTest::qWaitFor([&view] { return view->isDecoding(); }))
            qFatal("a view did not start decoding");
    }
    return views;
}

void TestCoverImageView::dropsStaleQueuedDecodes()
{
    constexpr int count = 8;
    test::HeldPool pool(*decodePool());
    const int before = CoverImageView::decodesRun();
    const auto views = queuedViews(count, QSize(200, 100));
    // The window takes its final size before the workers have reached the decodes.
    for (const auto &view : views)
        view->setCoverSize(QSize(320, 180));
    pool.letGoAll();
    for (const auto &view : views)
        QTRY_VERIFY_WITH_TIMEOUT(view->isSettled(), 20000);
    for (const auto &view : views)
        QCOMPARE(view->decodedSize(), devicePixels(QSize(320, 180)));
    QCOMPARE(CoverImageView::decodesRun() - before, count);
}

void TestCoverImageView::decodesAheadOfTheOthers_data()
{
    QTest::addColumn<bool>("whileQueued");
    QTest::newRow("from the start") << false;
    QTest::newRow("moved ahead while queued") << true;
}

void TestCoverImageView::decodesAheadOfTheOthers()
{
    QFETCH(bool, whileQueued);
    constexpr int count = 8;
    test::HeldPool pool(*decodePool());
    const auto views = queuedViews(count, QSize(320, 180));
    const auto urgentView = viewOf(QStringLiteral("https://cdn.test/large.png"));
    CoverImageView &urgent = *urgentView;
    QSignalSpy settled(&urgent, &ImageView::settled);
    qsizetype othersSettled = -1;
    connect(&urgent, &ImageView::settled, this, [&] {
        othersSettled =
            std::count_if(views.begin(), views.end(), [](const auto &view) { return view->isSettled(); });
    });
    if (!whileQueued)
        urgent.setDecodeAhead(true);
    urgent.setCoverSize(QSize(320, 180));
    QVERIFY(urgent.isDecoding());
    if (whileQueued)
        urgent.setDecodeAhead(true);

    // One thread, the urgent decode first of all that wait, whatever the pool's size.
    pool.letGo(1);
    QVERIFY(settled.wait(20000));
    QVERIFY(urgent.isSettled());
    QCOMPARE(othersSettled, 0);
    pool.letGoAll();
    for (const auto &view : views)
        QTRY_VERIFY_WITH_TIMEOUT(view->isSettled(), 20000);
    QCOMPARE(settled.size(), 1);
}

void TestCoverImageView::playsAnimation_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("GIF") << QStringLiteral("animation.gif");
    QTest::newRow("WebP") << QStringLiteral("animation.webp");
}

// It plays only while on show or about to be; otherwise it holds the one frame it shows.
void TestCoverImageView::playsAnimation()
{
    VANTRA_REQUIRE_ANIMATION_TOOL();
    QFETCH(QString, name);
    const QString url = QStringLiteral("https://cdn.test/") + name;
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
    const QString path = m_dir.filePath(name);
    QVERIFY(test::writeAnimation(path, QSize(640, 360), test::fullFrames(QSize(640, 360), colours), 100));
    m_cache.files[url] = path;

    const auto view = readyView(url, QSize(320, 180));
    QCOMPARE(view->status(), ImageView::Status::Ready);
    QVERIFY(!view->isAnimating());
    QCOMPARE(view->framesHeld(), 1);
    QCOMPARE(centreOf(screenshot(*view)), colours.first());

    view->show();
    QSet<QRgb> seen;
    QTRY_VERIFY([&] {
        seen.insert(centreOf(screenshot(*view)).rgb());
        return std::ranges::all_of(colours, [&](QColor colour) { return seen.contains(colour.rgb()); });
    }());
    QCOMPARE(view->decodedSize(), devicePixels(QSize(320, 180)));

    view->hide();
    QVERIFY(!view->isAnimating());
    const QImage held = screenshot(*view);
    QCOMPARE(view->framesHeld(), 1);
    view->setDecodeAhead(true);
    QVERIFY(view->isAnimating());
    view->setDecodeAhead(false);
    QVERIFY(!view->isAnimating());
    QCOMPARE(screenshot(*view), held);
    QVERIFY(m_lines.isEmpty());
}

// A 4K animation of 300 frames plays at the cover size, a few frames held at a time: never the
// animation whole, nor any frame at its own size.
void TestCoverImageView::holdsFewFramesOfALongAnimation()
{
    VANTRA_REQUIRE_ANIMATION_TOOL();
    const QString url = QStringLiteral("https://cdn.test/long.gif");
    const QSize canvas(3840, 2160);
    const QColor palette[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    QList<test::AnimationFrame> frames;
    for (int i = 0; i < 300; ++i)
        frames.append({palette[i % std::size(palette)], QSize(256, 144), QPoint(1792, 1008)});
    const QString path = m_dir.filePath(QStringLiteral("long.gif"));
    QVERIFY(test::writeAnimation(path, canvas, frames, 20));
    m_cache.files[url] = path;

    const auto view = readyView(url, QSize(320, 180));
    view->show();
    int mostHeld = 0;
    QSet<QRgb> seen;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            mostHeld = std::max(mostHeld, view->framesHeld());
            seen.insert(centreOf(screenshot(*view)).rgb());
            return seen.size() >= 5;
        }(),
        30000);
    QCOMPARE(view->decodedSize(), devicePixels(QSize(320, 180)));
    QCOMPARE_LE(mostHeld, 1 + AnimationPlayer::framesAhead);
    QCOMPARE_GT(mostHeld, 1);
    QVERIFY(m_lines.isEmpty());
}

// Frames cut off part-way: the view keeps the last frame it could read and says so once.
void TestCoverImageView::keepsLastGoodFrameOfABrokenAnimation()
{
    VANTRA_REQUIRE_ANIMATION_TOOL();
    const QString url = QStringLiteral("https://cdn.test/broken.gif");
    const QSize canvas(640, 360);
    const QString whole = m_dir.filePath(QStringLiteral("whole.gif"));
    QVERIFY(
        test::writeAnimation(whole, canvas, test::fullFrames(canvas, {Qt::red, Qt::green, Qt::blue}), 100));
    // The cut ends in the third frame.
    const QByteArray bytes = test::readFile(whole);
    m_cache.files[url] = writeBytes(QStringLiteral("broken.gif"), bytes.left(bytes.size() - 40));

    const auto view = readyView(url, QSize(320, 180));
    QCOMPARE(view->status(), ImageView::Status::Ready);
    view->show();
    QTRY_VERIFY(!m_lines.isEmpty());
    QVERIFY(!view->isAnimating());
    QCOMPARE(m_lines.size(), 1);
    QVERIFY2(m_lines.first().contains(url), qPrintable(m_lines.first()));
    QCOMPARE(centreOf(screenshot(*view)), QColor(Qt::green));
    QCOMPARE(view->framesHeld(), 1);
}

void TestCoverImageView::keepsDecodesInFlightWithinTheBudget_data()
{
    QTest::addColumn<bool>("whileQueued");
    QTest::newRow("ahead from the start") << false;
    QTest::newRow("moved ahead while queued") << true;
}

// A campaign of large pictures started at once on all cores: the decodes run never take more
// than the budget together, every picture ends decoded, once, and the view decoding ahead first.
void TestCoverImageView::keepsDecodesInFlightWithinTheBudget()
{
    QFETCH(bool, whileQueued);
    const QSize cover(640, 360);
    const QSize device = devicePixels(cover);
    QStringList urls;
    for (int i = 0; i < 12; ++i)
        urls.append(QStringLiteral("https://cdn.test/budget-%1.png").arg(i));
    for (int i = 0; i < 4; ++i)
        urls.append(QStringLiteral("https://cdn.test/budget-%1.jpg").arg(i));
    const QString png = writePicture(QStringLiteral("budget.png"), QSize(3000, 3000), Qt::blue);
    const QString jpeg = m_dir.filePath(QStringLiteral("budget.jpg"));
    QVERIFY(picture(QSize(4000, 3000), Qt::green).save(jpeg, "JPG"));
    qint64 campaignCost = 0;
    for (const QString &url : std::as_const(urls)) {
        m_cache.files[url] = url.endsWith(QLatin1String(".png")) ? png : jpeg;
        const qint64 cost = decodeCost(m_cache.files[url], device);
        QVERIFY2(cost < decodeBudgetBytes, qPrintable(url)); // none needs to run alone
        campaignCost += cost;
    }
    QVERIFY(campaignCost > 4 * decodeBudgetBytes);
    const QString urgentUrl = urls.takeLast();

    QCOMPARE(decodeBytesInFlight(), 0);
    resetPeakDecodeBytesInFlight();
    const int decodesBefore = CoverImageView::decodesRun();
    QStringList settledOrder;
    std::vector<std::unique_ptr<CoverImageView>> views;
    const auto add = [&](const QString &url) -> CoverImageView & {
        views.push_back(viewOf(url));
        CoverImageView &view = *views.back();
        connect(&view, &ImageView::settled, this, [&settledOrder, url] { settledOrder.append(url); });
        return view;
    };
    test::HeldPool held(*decodePool());
    for (const QString &url : std::as_const(urls))
        add(url).setCoverSize(cover);
    CoverImageView &urgent = add(urgentUrl);
    if (!whileQueued)
        urgent.setDecodeAhead(true);
    urgent.setCoverSize(cover);
    if (whileQueued)
        urgent.setDecodeAhead(true);
    for (const auto &view : views)
        QVERIFY(view->isDecoding());
    // One thread first: the urgent decode is the first taken, and settles before any other can.
    held.letGo(1);
    QTRY_VERIFY_WITH_TIMEOUT(!settledOrder.isEmpty(), 20000);
    held.letGoAll();

    QTRY_COMPARE_WITH_TIMEOUT(settledOrder.size(), int(views.size()), 60000);
    for (const auto &view : views) {
        QCOMPARE(view->status(), ImageView::Status::Ready);
        QCOMPARE(view->decodedSize(), device);
    }
    QCOMPARE(settledOrder.first(), urgentUrl);
    QCOMPARE(CoverImageView::decodesRun() - decodesBefore, int(views.size()));
    QTRY_COMPARE(decodeBytesInFlight(), 0);
    QVERIFY2(peakDecodeBytesInFlight() <= decodeBudgetBytes,
             qPrintable(QStringLiteral("%1 bytes in flight").arg(peakDecodeBytesInFlight())));
    QVERIFY(peakDecodeBytesInFlight() > 0);
}

int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", QByteArray::number(scaleFactor));
    QApplication app(argc, argv);
    TestCoverImageView test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_cover_image_view.moc"
