/*
 * Runs the slideshow against a local HTTP server and checks what it shows, prints and requests
 * while campaigns load, fail, overlap and go away with their display. A test serves a campaign,
 * builds a display on m_parts and usually waits for the printed list, which marks a finished load;
 * requestRefresh starts the later loads. The server and the collected lines are new for each test,
 * but m_parts is shared, so a test that changes it puts it back through a scope guard.
 */
#include "cache/disk_file_cache.h"
#include "core/console.h"
#include "platform/api/image_view.h"
#include "platform/api/preference_store.h"
#include "pictures/cover_image_view.h"
#include "core/application_identity.h"
#include "globals/globals.h"
#include "slideshow/customer_facing_display.h"
#include "support/fake_video_view.h"
#include "support/slideshow_rig.h"
#include "campaign/remembered_campaign.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"
#include "slideshow_fixture.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace vantra;
using namespace std::chrono_literals;
using vantra::test::campaignJson;
using vantra::test::makeDisplay;
using vantra::test::pictureResponse;
using vantra::test::pointSettingsAt;
using vantra::test::requestRefresh;
using vantra::test::runningTimers;
using vantra::test::TestHttpServer;
using vantra::test::TestResponse;
using vantra::test::visibleIndex;

namespace {

// The program's file cache, counting what it is asked for each URL.
class CountingFileCache final : public FileCache
{
public:
    explicit CountingFileCache(const QString &directory) : m_cache(directory) {}

    QHash<QString, int> asked;

    using FileCache::getSingleFile;
    // Counts on entry, so a request answered from the stored files counts like a download. The
    // other calls pass through uncounted.
    QCoro::Task<QString> getSingleFile(const QString &url, Use use) override
    {
        ++asked[url];
        return m_cache.getSingleFile(url, use);
    }
    QString storedFile(const QString &url) override { return m_cache.storedFile(url); }
    void discard(const QString &url) override { m_cache.discard(url); }
    void keep(const QStringList &urls) override { m_cache.keep(urls); }

private:
    DiskFileCache m_cache;
};

} // namespace

class TestCustomerFacingDisplay : public test::SlideshowFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { listenToTheConsole(); }

    // Runs before each data row too, so every row starts with empty line lists and a new server.
    // It also sets the rotation period back to 200 ms after a test that changed it.
    void init() { serveThePictures(); }

    void loadShowsFirstPictureThenRotatesAndWraps()
    {
        // The reply is held back 300 ms so that the checks right below still find the display
        // loading, with no views yet.
        serveCampaign({url("/a.png"), url("/b.png"), url("/c.png")}, 300);
        auto display = makeDisplay(*m_parts);

        QVERIFY(display->showsProgressIndicator());
        QVERIFY(display->imageViews().isEmpty());

        const QString line = QStringLiteral("[%1, %2, %3]").arg(url("/a.png"), url("/b.png"), url("/c.png"));
        waitForListLine(line);
        QCOMPARE(display->state().imageUrls, (QStringList{url("/a.png"), url("/b.png"), url("/c.png")}));
        QCOMPARE(display->state().currentIndex, 0);
        QVERIFY(!display->showsProgressIndicator());
        QCOMPARE(visibleIndex(*display), 0);
        // Every picture was in the cache before the swap, and every view decodes while hidden.
        for (ImageView *view : display->imageViews())
            QTRY_COMPARE(view->status(), ImageView::Status::Ready);

        // A slow machine may have turned on while the views decoded: the order counts from there.
        const int first = visibleIndex(*display);
        // Gets one entry for each rebuild, so both a skipped and a repeated picture would show in
        // the order.
        QList<int> shown;
        connect(display.get(), &CustomerFacingDisplay::viewRebuilt, this,
                [&] { shown.append(visibleIndex(*display)); });
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 4, 5000);
        // From first = 0 the four turns are 1, 2, 0, 1; from first = 2 they are 0, 1, 2, 0. Either
        // way they pass the wrap from the last picture to the first.
        QCOMPARE(shown, (QList<int>{(first + 1) % 3, (first + 2) % 3, first, (first + 1) % 3}));
        QCOMPARE(m_server->requestCount("/a.png"), 1);
        QVERIFY(m_errors.isEmpty());
    }

    void rotationPeriodIsFiveSeconds()
    {
        // Replaces the 200 ms from init, and does so before the display is made.
        CustomerFacingDisplay::setRotationPeriod(CustomerFacingDisplay::defaultRotationPeriod);
        serveCampaign({url("/a.png"), url("/b.png")});
        auto display = makeDisplay(*m_parts);
        // From the swap itself: the list's line follows it after the campaign is remembered on
        // disk, which takes a while on some systems.
        qint64 swappedAt = -1;
        // Both times start at -1 for "not seen yet", since 0 is a possible clock value. The checks
        // for a negative value below keep the first sighting and ignore later rounds.
        qint64 tickedAt = -1;
        // A rebuild with an empty list is passed over, because an index of 0 there would be taken
        // for the swap.
        connect(display.get(), &CustomerFacingDisplay::viewRebuilt, this, [&] {
            if (display->state().imageUrls.isEmpty())
                return;
            if (display->state().currentIndex == 0 && swappedAt < 0)
                swappedAt = m_clock.elapsed();
            if (display->state().currentIndex == 1 && tickedAt < 0)
                tickedAt = m_clock.elapsed();
        });
        const QString line = QStringLiteral("[%1, %2]").arg(url("/a.png"), url("/b.png"));
        waitForListLine(line);
        QCOMPARE(display->state().rotationTimer->interval(), 5000);

        // The default wait of five seconds is as long as the period itself, so this one gets 7000
        // ms.
        QTRY_VERIFY_WITH_TIMEOUT(tickedAt >= 0, 7000);
        const qint64 sinceSwap = tickedAt - swappedAt;
        // A swap at 320 and a tick at 5322 give 5002, which is within the bounds; the measured
        // time is printed on failure.
        QVERIFY2(sinceSwap >= 4990 && sinceSwap < 5500, qPrintable(QString::number(sinceSwap)));
    }

    // Pairs each bad reply with a part of the error line it must cause. A missing list, an object
    // in its place and a wrong content type share one message.
    void failedLoadKeepsPicturesRotating_data()
    {
        QTest::addColumn<TestResponse>("reply");
        QTest::addColumn<QString>("error");

        QTest::newRow("service error") << TestResponse::json("{}", 500) << "status 500";
        QTest::newRow("no media") << TestResponse::json("{\"name\":\"x\"}") << "no \"media\" list";
        QTest::newRow("media not a list") << TestResponse::json("{\"media\":{}}") << "no \"media\" list";
        QTest::newRow("entry not an object") << TestResponse::json("{\"media\":[\"x\"]}") << "not an object";
        QTest::newRow("url missing") << TestResponse::json("{\"media\":[{\"link\":\"x\"}]}")
                                     << "has no \"url\"";
        QTest::newRow("url not a text") << TestResponse::json("{\"media\":[{\"url\":7}]}") << "is not a text";
        // The body is a well-formed, empty list; only its text/plain label makes the load fail.
        QTest::newRow("not labelled json")
            << TestResponse{200, {{"Content-Type", "text/plain"}}, "{\"media\":[]}"} << "no \"media\" list";
    }

    void failedLoadKeepsPicturesRotating()
    {
        QFETCH(TestResponse, reply);
        QFETCH(QString, error);

        serveCampaign({url("/a.png"), url("/b.png")});
        auto display = makeDisplay(*m_parts);
        waitForListLine(QStringLiteral("[%1, %2]").arg(url("/a.png"), url("/b.png")));
        // Once the second picture has come up, the rotation is known to run before the service
        // starts to fail.
        QTRY_COMPARE(display->state().currentIndex, 1);

        m_server->route("/api/campaigns/current", reply);
        // A failed load must print no list, so the count of plain lines has to stay the same.
        const int linesBefore = m_lines.size();
        requestRefresh();
        QTRY_COMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors.first().contains(error), qPrintable(m_errors.first()));

        QCOMPARE(display->state().imageUrls, (QStringList{url("/a.png"), url("/b.png")}));
        QCOMPARE(m_lines.size(), linesBefore);
        // The pictures on show keep rotating, on the one timer.
        QCOMPARE(runningTimers(*display), QList<QTimer *>{display->state().rotationTimer});
        // The index is read after the failure, so the change awaited next comes from a timer that
        // outlived it. The last check ties the index to the view that is really visible.
        const qint64 shown = display->state().currentIndex;
        QTRY_VERIFY(display->state().currentIndex != shown);
        QCOMPARE(visibleIndex(*display), int(display->state().currentIndex));
    }

    void failedDownloadWaitsForTheOthersAndKeepsThemCached()
    {
        // The missing picture is answered without delay and this one after 400 ms, so a load that
        // gave up at the first failure would print its error before /c.png was answered.
        TestResponse slow = pictureResponse(Qt::blue);
        slow.delayMs = 400;
        m_server->route("/c.png", slow);
        serveCampaign({url("/missing.png"), url("/a.png"), url("/c.png")});
        auto display = makeDisplay(*m_parts);

        QTRY_COMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors.first().contains("404"), qPrintable(m_errors.first()));
        QVERIFY(m_answeredAtFirstError.contains("/c.png")); // the load failed only after the slow download
        // With nothing on show, the pictures that arrived are shown.
        QCOMPARE(display->state().imageUrls, (QStringList{url("/a.png"), url("/c.png")}));

        // The next load finds the successful downloads in the cache: the refresh asks, nothing comes again.
        serveCampaign({url("/a.png"), url("/c.png")});
        requestRefresh();
        waitForListLine(QStringLiteral("[%1, %2]").arg(url("/a.png"), url("/c.png")));
        // Counts downloads rather than requests, since the refresh may ask about a file that is
        // already held.
        QCOMPARE(m_server->downloads("/a.png"), 1);
        QCOMPARE(m_server->downloads("/c.png"), 1);
    }

    void refreshSwapsInAtFirstPictureWithOneTimer()
    {
        serveCampaign({url("/a.png"), url("/b.png"), url("/c.png")});
        auto display = makeDisplay(*m_parts);
        waitForListLine(QStringLiteral("[%1, %2, %3]").arg(url("/a.png"), url("/b.png"), url("/c.png")));
        // Moving off the first picture makes the later return to index 0 a sign of the swap.
        QTRY_COMPARE(display->state().currentIndex, 1);

        // The first load's reply is held until the second one's campaign is on show: the second one
        // started last and wins; the first, finishing after it, does not bring its older campaign back.
        int replies = 0;
        m_server->route("/api/campaigns/current", [&](const test::TestRequest &) {
            // The first request finds 0, moves the count to 1 and gets the held reply; the second
            // finds 1 and gets /b.png at once.
            if (replies++ > 0)
                return TestResponse::json(campaignJson({url("/b.png")}));
            TestResponse slow = TestResponse::json(campaignJson({url("/c.png"), url("/a.png")}));
            slow.held = true;
            return slow;
        });
        requestRefresh();
        QCOMPARE(runningTimers(*display).size(), 1); // the rotation goes on during the load
        // The first refresh must reach the server before the second starts, or the two replies
        // could go to the wrong loads.
        QTRY_COMPARE(replies, 1);
        requestRefresh();

        waitForListLine(QStringLiteral("[%1]").arg(url("/b.png")));
        QCOMPARE(display->state().currentIndex, 0);
        m_server->letGoHeld();
        // This line shows that the older load has really finished; before it, the checks below
        // would pass merely because the reply was still on its way.
        QTRY_COMPARE(m_lines.filter("A load that started earlier finished after the campaign on show").size(),
                     1);
        QVERIFY(!m_lines.contains(QStringLiteral("[%1, %2]").arg(url("/c.png"), url("/a.png"))));
        QCOMPARE(display->state().imageUrls, QStringList{url("/b.png")});
        QCOMPARE(visibleIndex(*display), 0);
        QCOMPARE(runningTimers(*display), QList<QTimer *>{display->state().rotationTimer});
    }

    void sameListAgainRestartsAtFirstPictureWithoutLoadingAgain()
    {
        // The same address twice still makes two positions, each with its own view.
        serveCampaign({url("/a.png"), url("/a.png"), url("/b.png")});
        auto display = makeDisplay(*m_parts);
        const QString line = QStringLiteral("[%1, %1, %2]").arg(url("/a.png"), url("/b.png"));
        waitForListLine(line);
        QCOMPARE(display->imageViews().size(), 3);
        QTRY_COMPARE(display->state().currentIndex, 2);
        const QList<ImageView *> views = display->imageViews();

        // The refresh prints the very same line, so without clearing, the wait would end at once
        // on the old one.
        m_lines.clear();
        requestRefresh();
        waitForListLine(line);
        QCOMPARE(display->state().currentIndex, 0);
        // Compares pointers: the view objects themselves must survive the refresh.
        QCOMPARE(display->imageViews(), views); // same positions, same URLs: the same decoded pictures
        QCOMPARE(m_server->downloads("/a.png"), 1);
    }

    // A load asks the file cache once for each picture of its list and hands the files to the
    // views, new and held alike: no view asks again.
    void viewsShowTheFilesTheLoadFetched()
    {
        auto owned = std::make_unique<CountingFileCache>(cacheLocation() + QStringLiteral("/pictures"));
        // Taken before the move; the parts own the cache afterwards, and the reference stays good
        // until they are replaced.
        const CountingFileCache &cache = *owned;
        m_parts = std::make_unique<test::SlideshowParts>(std::move(owned));
        // Declared before the display, so on any way out the display is destroyed first and only
        // then the parts it was built on.
        const auto restore = qScopeGuard([this] { m_parts = std::make_unique<test::SlideshowParts>(); });
        serveCampaign({url("/a.png"), url("/b.png"), url("/a.png")});
        auto display = makeDisplay(*m_parts);
        const QString line = QStringLiteral("[%1, %2, %1]").arg(url("/a.png"), url("/b.png"));

        const auto checkAfterLoads = [&](int loads) {
            waitForListLine(line);
            for (ImageView *view : display->imageViews())
                QTRY_COMPARE(view->status(), ImageView::Status::Ready);
            // The list holds /a.png twice and /b.png once: one load gives 2 and 1, two loads give
            // 4 and 2. A view asking for itself would raise a count.
            QCOMPARE(cache.asked, (QHash<QString, int>{{url("/a.png"), 2 * loads}, {url("/b.png"), loads}}));
        };
        checkAfterLoads(1);
        // A failed check inside the lambda returns only from the lambda, so the test has to stop
        // itself here.
        if (QTest::currentTestFailed())
            return;
        m_lines.clear();
        requestRefresh();
        checkAfterLoads(2);
    }

    // A video's turn lasts until it ends, however long, and at least one beat; the one timer then
    // starts its beat anew. The video next in turn is told so, to open at its first frame.
    void videoTurnLastsUntilItEnds()
    {
        // Turns null when the view is deleted, so it cannot dangle.
        QPointer<test::FakeVideoView> video;
        const ImageViewFactory before = m_parts->makeView;
        FileCache &cache = *m_parts->cache;
        // The factory captures locals by reference. The guard below is destroyed before them and
        // puts the old factory back, so no later test calls this one.
        m_parts->makeView = [&video, &cache](const QString &url, const QString &file,
                                             QWidget *parent) -> ImageView * {
            if (!url.endsWith(QLatin1String(".mp4")))
                return new CoverImageView(url, file, cache, parent);
            video = new test::FakeVideoView(url, parent);
            return video;
        };
        const auto restoreFactory = qScopeGuard([this, before] { m_parts->makeView = before; });
        m_server->route("/v.mp4", {200, {{"Content-Type", "video/mp4"}}, "a video"});
        serveCampaign({url("/a.png"), url("/v.mp4"), url("/b.png")});
        auto display = makeDisplay(*m_parts);
        waitForListLine(QStringLiteral("[%1, %2, %3]").arg(url("/a.png"), url("/v.mp4"), url("/b.png")));
        QVERIFY(video);
        QVERIFY(video->next);
        QVERIFY(!video->onShow);

        QTRY_COMPARE(display->state().currentIndex, 1);
        QCOMPARE(video->turns, 1);
        QVERIFY(video->onShow);
        QVERIFY(!video->next);
        // Beats pass while it plays.
        QSignalSpy rebuilt(display.get(), &CustomerFacingDisplay::viewRebuilt);
        // Five beats of 200 ms go by without a rebuild, and no timer runs meanwhile.
        QVERIFY(!rebuilt.wait(1000));
        QCOMPARE(runningTimers(*display).size(), 0);

        video->end();
        // Read without waiting: the end of the video moves the slideshow on within the call
        // itself.
        QCOMPARE(display->state().currentIndex, 2);
        QVERIFY(!video->onShow);
        QCOMPARE(runningTimers(*display).size(), 1);
        QElapsedTimer beat;
        beat.start();
        rebuilt.clear();
        QVERIFY(rebuilt.wait()); // the next beat
        QCOMPARE(display->state().currentIndex, 0);
        // Close to a full beat of 200 ms, with some room for the timer. A beat carried over from
        // before the video ended could come much sooner.
        QVERIFY2(beat.elapsed() >= 150, qPrintable(QString::number(beat.elapsed())));
        QVERIFY(video->next);

        // Ended before the beat, here as its turn starts: its last frame stays until the beat.
        QElapsedTimer turn;
        qint64 turnLasted = -1;
        const auto watch = connect(display.get(), &CustomerFacingDisplay::viewRebuilt, this, [&] {
            // The timer is invalid until started, so only the first video turn seen here is ended
            // early. This runs inside the signal that begins the turn, and the index must still be
            // 1 after the end.
            if (display->state().currentIndex == 1 && !turn.isValid()) {
                turn.start();
                QCOMPARE(video->turns, 2);
                video->end();
                QCOMPARE(display->state().currentIndex, 1);
            } else if (display->state().currentIndex == 2 && turn.isValid() && turnLasted < 0) {
                turnLasted = turn.elapsed();
            }
        });
        QTRY_VERIFY(turnLasted >= 0);
        // The lambda writes to locals that are destroyed before the display, so it must not hear
        // another rebuild.
        disconnect(watch);
        QVERIFY2(turnLasted >= 150, qPrintable(QString::number(turnLasted)));
    }

    void tearDownStopsTicksAndReloads()
    {
        serveCampaign({url("/a.png"), url("/b.png")});
        auto display = makeDisplay(*m_parts);
        waitForListLine(QStringLiteral("[%1, %2]").arg(url("/a.png"), url("/b.png")));

        // A load still waiting for its reply when the screen goes ends quietly.
        TestResponse held = TestResponse::json(campaignJson({url("/c.png")}));
        held.held = true;
        m_server->route("/api/campaigns/current", held);
        const int campaignRequests = m_server->requestCount("/api/campaigns/current");
        requestRefresh();
        // The request must have arrived before the display goes, or no load would be under way to
        // cut off.
        QTRY_COMPARE(m_server->requestCount("/api/campaigns/current"), campaignRequests + 1);
        display.reset();
        m_server->letGoHeld();
        const int requests = m_server->requests().size();
        requestRefresh();
        // Also three beats of the rotation, so a tick that survived the display would have had its
        // chance.
        QTest::qWait(600); // time for any request the refresh or the held reply would bring
        QCOMPARE(m_server->requests().size(), requests);
        QVERIFY(m_errors.isEmpty());
        // Only the held campaign names this picture, so a request for it would mean that the
        // abandoned load had carried on.
        QCOMPARE(m_server->requestCount("/c.png"), 0);
    }
};

QTEST_MAIN(TestCustomerFacingDisplay)
#include "test_customer_facing_display.moc"
