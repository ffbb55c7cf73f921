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

#include <algorithm>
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

// What the slideshow decodes, and when (only new pictures, nothing before its first show, the
// first picture ahead of the others), and what it shows for an empty campaign and a broken picture.
class TestSlideshowDecoding : public test::SlideshowFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { listenToTheConsole(); }

    void init() { serveThePictures(); }

    void campaignChangeDecodesOnlyNewPictures_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("newDecodes");

        QTest::newRow("reordered") << QStringList{"/a.png", "/b.png", "/c.png"}
                                   << QStringList{"/c.png", "/a.png", "/b.png"} << 0;
        QTest::newRow("one inserted at the front")
            << QStringList{"/a.png", "/b.png"} << QStringList{"/c.png", "/a.png", "/b.png"} << 1;
        QTest::newRow("a second copy")
            << QStringList{"/a.png", "/b.png"} << QStringList{"/b.png", "/a.png", "/b.png"} << 1;
    }

    void campaignChangeDecodesOnlyNewPictures()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(int, newDecodes);
        const auto urls = [this](const QStringList &paths) {
            QStringList result;
            for (const QString &path : paths)
                result << m_server->url(path);
            return result;
        };

        serveCampaign(urls(before));
        auto display = makeDisplay(*m_parts);
        waitForListLine(u'[' + urls(before).join(", ") + u']');
        for (ImageView *view : display->imageViews())
            QTRY_VERIFY(view->isSettled());
        const QList<ImageView *> views = display->imageViews();
        const int decodes = CoverImageView::decodesRun();

        serveCampaign(urls(after));
        m_lines.clear();
        requestRefresh();
        waitForListLine(u'[' + urls(after).join(", ") + u']');
        for (ImageView *view : display->imageViews())
            QTRY_VERIFY(view->isSettled());
        QCOMPARE(CoverImageView::decodesRun() - decodes, newDecodes);
        // A picture that stays keeps its view wherever it moves.
        for (qsizetype i = 0; i < after.size(); ++i) {
            if (after.indexOf(after[i]) == i && before.contains(after[i]))
                QVERIFY2(views.contains(display->imageViews()[i]), qPrintable(after[i]));
        }
    }

    // Before its first show the page's size is a placeholder: nothing is decoded for it, and once
    // shown every picture is decoded once, at the page's size.
    void nothingIsDecodedBeforeTheFirstShow()
    {
        // The first picture must still be on show once both are decoded, however slow the machine.
        CustomerFacingDisplay::setRotationPeriod(CustomerFacingDisplay::defaultRotationPeriod);
        serveCampaign({url("/a.png"), url("/b.png")});
        const int decodes = CoverImageView::decodesRun();
        auto display = test::Slideshow(*m_parts);
        waitForListLine(QStringLiteral("[%1, %2]").arg(url("/a.png"), url("/b.png")));
        QCOMPARE(display->imageViews().size(), 2);
        QCOMPARE(CoverImageView::decodesRun() - decodes, 0);

        display->resize(320, 180);
        display->show();
        for (ImageView *view : display->imageViews())
            QTRY_VERIFY(view->isSettled());
        QCOMPARE(CoverImageView::decodesRun() - decodes, 2);
        QCOMPARE(visibleIndex(*display), 0);
        QVERIFY(m_errors.isEmpty());
    }

    void swapWaitsForTheNewFirstPicture()
    {
        serveCampaign({url("/a.png"), url("/b.png")});
        auto display = makeDisplay(*m_parts);
        waitForListLine(QStringLiteral("[%1, %2]").arg(url("/a.png"), url("/b.png")));
        QTRY_VERIFY(display->imageViews()[0]->isSettled() && display->imageViews()[0]->isVisible());

        m_server->route("/large.png", pictureResponse(Qt::yellow, "PNG", QSize(2400, 1800)));
        serveCampaign({url("/large.png"), url("/c.png")});
        // At every rebuild the visible view has its picture decoded for the window.
        QList<bool> shownReady;
        connect(display.get(), &CustomerFacingDisplay::viewRebuilt, this, [&] {
            const int visible = visibleIndex(*display);
            shownReady << (visible >= 0 && display->imageViews()[visible]->isSettled());
        });
        requestRefresh();
        waitForListLine(QStringLiteral("[%1, %2]").arg(url("/large.png"), url("/c.png")));
        // The rotation goes on during the load, so ticks rebuild too: every one shows a decoded picture.
        QVERIFY(!shownReady.isEmpty());
        QVERIFY(!shownReady.contains(false));
        QCOMPARE(visibleIndex(*display), 0);
        QCOMPARE(display->imageViews()[0]->status(), ImageView::Status::Ready);
    }

    void firstPictureDecodesWhileTheOthersDownload_data()
    {
        QTest::addColumn<TestResponse>("second");
        QTest::addColumn<bool>("loads");

        TestResponse slow = pictureResponse(Qt::green);
        slow.held = true;
        TestResponse slowMissing{404, {}, "gone"};
        slowMissing.held = true;
        QTest::newRow("the load ends well") << slow << true;
        QTest::newRow("a later picture is missing") << slowMissing << false;
    }

    // The new first picture is decoded as soon as its file is in, not after the last download;
    // the swap then uses that decode, as does the show of the pictures that arrived when a later
    // picture fails.
    void firstPictureDecodesWhileTheOthersDownload()
    {
        QFETCH(TestResponse, second);
        QFETCH(bool, loads);

        m_server->route("/slow.png", second);
        serveCampaign({url("/a.png"), url("/slow.png")});
        const int decodes = CoverImageView::decodesRun();
        auto display = makeDisplay(*m_parts);
        QTRY_COMPARE(CoverImageView::decodesRun() - decodes, 1);
        QVERIFY(!m_server->answered().contains("/slow.png"));
        m_server->letGoHeld();

        if (loads) {
            waitForListLine(QStringLiteral("[%1, %2]").arg(url("/a.png"), url("/slow.png")));
            for (ImageView *view : display->imageViews())
                QTRY_VERIFY(view->isSettled());
            QCOMPARE(CoverImageView::decodesRun() - decodes, 2);
            QCOMPARE(visibleIndex(*display), 0);
        } else {
            // Nothing is on show: the picture that arrived is shown, with the view decoded early.
            QTRY_COMPARE(m_errors.size(), 1);
            QVERIFY2(m_errors.first().contains("404"), qPrintable(m_errors.first()));
            QCOMPARE(display->state().imageUrls, QStringList{url("/a.png")});
            QCOMPARE(display->findChildren<ImageView *>().size(), 1);
            QTRY_VERIFY(display->imageViews().first()->isSettled());
            QCOMPARE(CoverImageView::decodesRun() - decodes, 1);
        }
    }

    void startDecodesTheFirstPictureForTheExpectedSize_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("decodes");
        QTest::newRow("the campaign of the last run") << QStringLiteral("/a.png") << 2;
        QTest::newRow("a campaign with another first picture") << QStringLiteral("/c.png") << 3;
    }

    // At a start the remembered campaign's first picture decodes, for the size the page will have,
    // while the service is asked and before the page is shown; the others wait for the page. A
    // campaign that starts with it uses that decode; one that does not lets the view go.
    void startDecodesTheFirstPictureForTheExpectedSize()
    {
        QFETCH(QString, first);
        QFETCH(int, decodes);
        serveCampaign({url("/a.png"), url("/b.png")});
        {
            auto lastRun = makeDisplay(*m_parts);
            waitForListLine(QStringLiteral("[%1, %2]").arg(url("/a.png"), url("/b.png")));
        }
        m_parts = std::make_unique<test::SlideshowParts>();
        m_lines.clear();
        TestResponse held = TestResponse::json(campaignJson({m_server->url(first), url("/b.png")}));
        held.held = true;
        m_server->route("/api/campaigns/current", held);
        const auto campaignRequests = [this] {
            const QList<test::TestRequest> &requests = m_server->requests();
            return std::count_if(requests.cbegin(), requests.cend(), [](const test::TestRequest &request) {
                return request.path == "/api/campaigns/current";
            });
        };
        const auto askedBefore = campaignRequests();
        const int before = CoverImageView::decodesRun();

        auto display = test::Slideshow(*m_parts);
        const QSize expected(320, 180);
        display->expectSize(expected);
        QTRY_COMPARE(CoverImageView::decodesRun() - before, 1);
        const QList<CoverImageView *> early = display->findChildren<CoverImageView *>();
        QCOMPARE(early.size(), 1);
        QCOMPARE(early.first()->url(), url("/a.png"));
        QTRY_VERIFY(early.first()->isSettled());
        QCOMPARE(early.first()->decodedSize(), expected * early.first()->devicePixelRatioF());

        QTRY_VERIFY(campaignRequests() > askedBefore); // held by the server, to be let go
        m_server->letGoHeld();
        waitForListLine(QStringLiteral("[%1, %2]").arg(m_server->url(first), url("/b.png")));
        QCOMPARE(CoverImageView::decodesRun() - before, first == QLatin1String("/a.png") ? 1 : 2);
        display->resize(expected);
        display->show();
        for (ImageView *view : display->imageViews())
            QTRY_VERIFY(view->isSettled());
        QCOMPARE(display->findChildren<ImageView *>().size(), 2);
        QCOMPARE(display->imageViews().first()->url(), m_server->url(first));
        QCOMPARE(CoverImageView::decodesRun() - before, decodes);
        QVERIFY(m_errors.isEmpty());
    }

    void emptyCampaignShowsProgressIndicator()
    {
        serveCampaign({url("/a.png")});
        auto display = makeDisplay(*m_parts);
        waitForListLine(QStringLiteral("[%1]").arg(url("/a.png")));

        serveCampaign({});
        requestRefresh();
        waitForListLine(QStringLiteral("[]"));
        QVERIFY(display->showsProgressIndicator());
        QVERIFY(display->imageViews().isEmpty());
        QVERIFY(display->state().rotationTimer->isActive());
        QSignalSpy ticks(display.get(), &CustomerFacingDisplay::viewRebuilt);
        QSignalSpy beats(display->state().rotationTimer, &QTimer::timeout);
        QTRY_COMPARE_GE(beats.size(), 2); // ticks on an empty list change nothing
        QCOMPARE(display->state().currentIndex, 0);
        QVERIFY(ticks.isEmpty());
    }

    void undecodablePictureShowsErrorInItsTurnOnly()
    {
        serveCampaign({url("/a.png"), url("/broken.png")});
        auto display = makeDisplay(*m_parts);
        waitForListLine(QStringLiteral("[%1, %2]").arg(url("/a.png"), url("/broken.png")));

        QTRY_COMPARE(display->imageViews()[1]->status(), ImageView::Status::Failed);
        QTRY_COMPARE(display->imageViews()[0]->status(), ImageView::Status::Ready); // decodes in parallel
        QTRY_COMPARE(visibleIndex(*display), 1);
        QTRY_COMPARE(visibleIndex(*display), 0); // the rotation goes on
    }
};

QTEST_MAIN(TestSlideshowDecoding)
#include "test_slideshow_decoding.moc"
