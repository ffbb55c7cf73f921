#include "cover_image_view_fixture.h"

using namespace vantra;
using namespace vantra::test;

// A picture covering its view: loaded while hidden, decoded at the cover size, failures, reloads
// of a changed file, dropped and queued decodes.
class TestCoverImageView final : public CoverImageViewFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { checkTestCase(); }
    void init() { setUpCase(); }
    void cleanup() { tearDownCase(); }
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
};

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

int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", QByteArray::number(scaleFactor));
    QApplication app(argc, argv);
    TestCoverImageView test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_cover_image_view.moc"
