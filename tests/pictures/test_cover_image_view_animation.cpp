/*
 * Runs real animated files and batches of large pictures through cover views and checks what
 * shows, how many frames are held and how many bytes the decodes take together. The animation
 * tests write a file, register its path with the cache, get a ready view that is still hidden,
 * then show it and poll its screenshots. The budget test holds the shared decode pool while it
 * queues sixteen views, then frees first one thread and then the rest. The counts of decodes run
 * and of bytes in flight outlive a single view, so that test compares against a starting value or
 * resets the peak first.
 */
#include "cover_image_view_fixture.h"

using namespace vantra;
using namespace vantra::test;

// Animated pictures in a view, and the memory the decodes in flight may take.
class TestCoverImageViewAnimation final : public CoverImageViewFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each row of a _data function too, so every row
    // gets its own set-up.
    void initTestCase() { checkTestCase(); }
    void init() { setUpCase(); }
    void cleanup() { tearDownCase(); }
    void playsAnimation_data();
    void playsAnimation();
    void holdsFewFramesOfALongAnimation();
    void keepsLastGoodFrameOfABrokenAnimation();
    void keepsDecodesInFlightWithinTheBudget_data();
    void keepsDecodesInFlightWithinTheBudget();
};

void TestCoverImageViewAnimation::playsAnimation_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("GIF") << QStringLiteral("animation.gif");
    QTest::newRow("WebP") << QStringLiteral("animation.webp");
}

// It plays only while on show or about to be; otherwise it holds the one frame it shows.
void TestCoverImageViewAnimation::playsAnimation()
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
    // Ready needs only the first frame; a hidden view does not start to play.
    QVERIFY(!view->isAnimating());
    QCOMPARE(view->framesHeld(), 1);
    QCOMPARE(centreOf(screenshot(*view)), colours.first());

    view->show();
    QSet<QRgb> seen;
    // The macro evaluates the lambda again on each try, so every poll adds the colour on show at
    // that moment. Colours may be missed or seen twice; the wait ends once all three have turned
    // up.
    QTRY_VERIFY([&] {
        seen.insert(centreOf(screenshot(*view)).rgb());
        return std::ranges::all_of(colours, [&](QColor colour) { return seen.contains(colour.rgb()); });
    }());
    QCOMPARE(view->decodedSize(), devicePixels(QSize(320, 180)));

    view->hide();
    QVERIFY(!view->isAnimating());
    // Which frame was on show at hide() depends on timing, so the whole picture is kept for
    // comparison instead of an expected colour.
    const QImage held = screenshot(*view);
    QCOMPARE(view->framesHeld(), 1);
    // Decoding ahead makes even a hidden view play. No events are processed before it is switched
    // off again, so the frame held must still be the same.
    view->setDecodeAhead(true);
    QVERIFY(view->isAnimating());
    view->setDecodeAhead(false);
    QVERIFY(!view->isAnimating());
    QCOMPARE(screenshot(*view), held);
    QVERIFY(m_lines.isEmpty());
}

// A 4K animation of 300 frames plays at the cover size, a few frames held at a time: never the
// animation whole, nor any frame at its own size.
void TestCoverImageViewAnimation::holdsFewFramesOfALongAnimation()
{
    VANTRA_REQUIRE_ANIMATION_TOOL();
    const QString url = QStringLiteral("https://cdn.test/long.gif");
    const QSize canvas(3840, 2160);
    const QColor palette[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    QList<test::AnimationFrame> frames;
    // Each frame is a small patch around the middle of the canvas: 1792 + 256 / 2 = 1920 and 1008
    // + 144 / 2 = 1080, half of 3840 x 2160. The centre pixel therefore changes with every frame,
    // through six colours in turn, while little has to be encoded.
    for (int i = 0; i < 300; ++i)
        frames.append({palette[i % std::size(palette)], QSize(256, 144), QPoint(1792, 1008)});
    const QString path = m_dir.filePath(QStringLiteral("long.gif"));
    QVERIFY(test::writeAnimation(path, canvas, frames, 20));
    m_cache.files[url] = path;

    const auto view = readyView(url, QSize(320, 180));
    view->show();
    int mostHeld = 0;
    QSet<QRgb> seen;
    // Five different colours prove that it plays on, without waiting for all 300 frames.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            mostHeld = std::max(mostHeld, view->framesHeld());
            seen.insert(centreOf(screenshot(*view)).rgb());
            return seen.size() >= 5;
        }(),
        30000);
    QCOMPARE(view->decodedSize(), devicePixels(QSize(320, 180)));
    // The frame on show plus those prepared ahead is the upper bound; more than one held shows
    // that frames are indeed prepared ahead.
    QCOMPARE_LE(mostHeld, 1 + AnimationPlayer::framesAhead);
    QCOMPARE_GT(mostHeld, 1);
    QVERIFY(m_lines.isEmpty());
}

// Frames cut off part-way: the view keeps the last frame it could read and says so once.
void TestCoverImageViewAnimation::keepsLastGoodFrameOfABrokenAnimation()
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
    // The line logged marks the moment the damaged frame was reached; only then must playing have
    // stopped.
    QTRY_VERIFY(!m_lines.isEmpty());
    QVERIFY(!view->isAnimating());
    QCOMPARE(m_lines.size(), 1);
    QVERIFY2(m_lines.first().contains(url), qPrintable(m_lines.first()));
    // Blue, the third frame, is cut off, so green, the second, stays.
    QCOMPARE(centreOf(screenshot(*view)), QColor(Qt::green));
    QCOMPARE(view->framesHeld(), 1);
}

void TestCoverImageViewAnimation::keepsDecodesInFlightWithinTheBudget_data()
{
    QTest::addColumn<bool>("whileQueued");
    QTest::newRow("ahead from the start") << false;
    QTest::newRow("moved ahead while queued") << true;
}

// A campaign of large pictures started at once on all cores: the decodes run never take more
// than the budget together, every picture ends decoded, once, and the view decoding ahead first.
void TestCoverImageViewAnimation::keepsDecodesInFlightWithinTheBudget()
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
    // All PNG addresses share one file and all JPEG ones another, yet each counts with its full
    // cost.
    for (const QString &url : std::as_const(urls)) {
        m_cache.files[url] = url.endsWith(QLatin1String(".png")) ? png : jpeg;
        const qint64 cost = decodeCost(m_cache.files[url], device);
        QVERIFY2(cost < decodeBudgetBytes, qPrintable(url)); // none needs to run alone
        campaignCost += cost;
    }
    // Without this the peak could stay below the budget merely because everything fits.
    QVERIFY(campaignCost > 4 * decodeBudgetBytes);
    // The last address, budget-3.jpg, is queued after the fifteen others, so it can come first
    // only by being moved ahead.
    const QString urgentUrl = urls.takeLast();

    QCOMPARE(decodeBytesInFlight(), 0);
    resetPeakDecodeBytesInFlight();
    const int decodesBefore = CoverImageView::decodesRun();
    // Declared before the views, so it outlives them: their handlers write to it by reference.
    QStringList settledOrder;
    std::vector<std::unique_ptr<CoverImageView>> views;
    // The reference returned stays valid while the vector grows, as the views themselves live on
    // the heap.
    const auto add = [&](const QString &url) -> CoverImageView & {
        views.push_back(viewOf(url));
        CoverImageView &view = *views.back();
        connect(&view, &ImageView::settled, this, [&settledOrder, url] { settledOrder.append(url); });
        return view;
    };
    // With the pool held, no decode can start before all are queued.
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
    // Freeing the other threads before this first result would let another decode settle ahead of
    // the urgent one.
    QTRY_VERIFY_WITH_TIMEOUT(!settledOrder.isEmpty(), 20000);
    held.letGoAll();

    QTRY_COMPARE_WITH_TIMEOUT(settledOrder.size(), int(views.size()), 60000);
    for (const auto &view : views) {
        QCOMPARE(view->status(), ImageView::Status::Ready);
        QCOMPARE(view->decodedSize(), device);
    }
    QCOMPARE(settledOrder.first(), urgentUrl);
    // As many decodes as views: moving one ahead must not run it twice.
    QCOMPARE(CoverImageView::decodesRun() - decodesBefore, int(views.size()));
    QTRY_COMPARE(decodeBytesInFlight(), 0);
    QVERIFY2(peakDecodeBytesInFlight() <= decodeBudgetBytes,
             qPrintable(QStringLiteral("%1 bytes in flight").arg(peakDecodeBytesInFlight())));
    // A peak of zero would meet the limit without any decode having been counted.
    QVERIFY(peakDecodeBytesInFlight() > 0);
}

int main(int argc, char **argv)
{
    // Qt reads the scale factor when the application object is built, so it must be set before
    // that.
    qputenv("QT_SCALE_FACTOR", QByteArray::number(scaleFactor));
    QApplication app(argc, argv);
    TestCoverImageViewAnimation test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_cover_image_view_animation.moc"
