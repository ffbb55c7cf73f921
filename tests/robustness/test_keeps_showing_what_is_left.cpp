// With the campaign service down the display shows what is left: at a start, the last campaign from
// the cache (however long its pictures went unused); on a first start, the pictures that are in
// while one trickles; with a read-only cache, what it holds. Every failure line says what failed
// and what the display does meanwhile. The picture server here is a plain one: validators, no
// lifetime.
#include "keeps_showing_fixture.h"

using namespace vantra;
using namespace vantra::test;
using namespace std::chrono_literals;

class TestKeepsShowingWhatIsLeft final : public KeepsShowingFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { CustomerFacingDisplay::setRotationPeriod(150ms); }
    void init() { setUpCase(); }
    void cleanup() { m_console.reset(); }

    void lastCampaignShownAtAStartWithTheServiceDown()
    {
        auto display = showTwoPictures();
        QVERIFY(display);
        display.reset();
        m_server.reset(); // pictures and service alike
        m_console->clear();

        QElapsedTimer sinceStart;
        sinceStart.start();
        display = makeDisplay(*m_parts);
        QTRY_VERIFY_WITH_TIMEOUT(allReady(*display, 2), 10'000);
        QVERIFY2(sinceStart.elapsed() < 10'000, qPrintable(QString::number(sinceStart.elapsed())));
        QCOMPARE(m_console->errors.size(), 1); // the failed load, and what is shown instead
        QVERIFY2(m_console->errors.first().startsWith("Cannot reach ") &&
                     m_console->errors.first().endsWith(
                         "; the last campaign (2 pictures) is shown from the cache"),
                 qPrintable(m_console->errors.first()));
        QCOMPARE(runningTimers(*display).size(), 1);
        QVERIFY(watchRotation(*display, 2).size() > 2);
    }

    // A month without use (a display switched off, a clock that jumped) evicts only what no campaign
    // names: the last campaign's pictures stay for a start with the service down.
    void lastCampaignOutlivesAMonthUnused()
    {
        auto display = showTwoPictures();
        QVERIFY(display);
        display.reset();
        const QStringList campaign{url("/a.png"), url("/b.png")};
        m_server->route("/other.png", plainPicture(Qt::blue, "\"o1\""));
        const QString other = url("/other.png");
        QCOMPARE(outcome((*m_parts->cache).getSingleFile(other)).errorType, QString());
        m_server.reset();
        ageCacheRecords(picturesDir(), 40);
        if (QTest::currentTestFailed())
            return;
        m_parts = std::make_unique<test::SlideshowParts>(
            std::make_unique<DiskFileCache>(picturesDir())); // a new start
        m_console->clear();

        display = makeDisplay(*m_parts);
        QTRY_VERIFY_WITH_TIMEOUT(allReady(*display, 2), 10'000);
        QCOMPARE(display->state().imageUrls, campaign);
        QVERIFY2(
            m_console->errors.size() == 1 &&
                m_console->errors.first().endsWith("the last campaign (2 pictures) is shown from the cache"),
            qPrintable(m_console->all().join('\n')));
        QCOMPARE((*m_parts->cache).storedFile(other), QString());
        QCOMPARE(filesIn(picturesDir()).size(), 4); // a and b, each with its record
    }

    void lastCampaignNotShownWhenAPictureIsMissing()
    {
        auto display = showTwoPictures();
        QVERIFY(display);
        const QString b = url("/b.png");
        display.reset();
        m_server.reset();
        QVERIFY(QFile::remove(picturesDir() + '/' +
                              QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256).toHex()));
        m_console->clear();

        display = makeDisplay(*m_parts);
        QTRY_COMPARE_WITH_TIMEOUT(m_console->errors.size(), 1, 5000);
        QVERIFY(display->showsProgressIndicator());
        QVERIFY(display->imageViews().isEmpty());
        QCOMPARE(m_console->lines.filter("The last campaign cannot be shown").size(), 1);
        QVERIFY2(m_console->lines.filter("The last campaign cannot be shown").first().contains(b),
                 qPrintable(m_console->lines.join('\n')));
    }

    // With nothing on show, a load whose other pictures are in while one still trickles (a video at
    // 300 B/s took 10 minutes, a picture 5, before their time limits ended them) shows the ones that
    // are in, in the campaign's order, while the slow one goes on. When it is in, the whole campaign
    // is shown and remembered; when it fails, the pictures on show stay until the next load. The
    // slow body is held until the test lets it go; the others are stored from an earlier start, so
    // that they are in at once, however fast the machine.
    void showsWhatIsInWhileOneTrickles_data()
    {
        QTest::addColumn<int>("slowAt");
        QTest::addColumn<bool>("cutOff");
        QTest::newRow("first of the campaign, then in") << 0 << false;
        QTest::newRow("in the middle, then in") << 2 << false;
        QTest::newRow("in the middle, then cut off") << 2 << true;
    }
    void showsWhatIsInWhileOneTrickles()
    {
        QFETCH(int, slowAt);
        QFETCH(bool, cutOff);
        auto cache = std::make_unique<DiskFileCache>(picturesDir());
        cache->setTransferTimeout(10min); // never, while the test holds the slow body
        m_parts = std::make_unique<test::SlideshowParts>(std::move(cache));
        CampaignLoader::setSlowDownloadPatience(100ms);
        const auto restorePatience = qScopeGuard(
            [] { CampaignLoader::setSlowDownloadPatience(CampaignLoader::defaultSlowDownloadPatience); });
        m_server->route("/c.png", plainPicture(Qt::yellow, "\"c1\""));
        const QStringList others{url("/a.png"), url("/b.png"), url("/c.png")};
        serveCampaign(others);
        auto display = makeDisplay(*m_parts);
        QTRY_VERIFY_WITH_TIMEOUT(allReady(*display, 3), 10'000);
        display.reset();
        m_console->clear();

        const QString slow = url("/slow.png");
        TestResponse held = plainPicture(Qt::blue, "\"s1\"");
        held.holdAfter = 20;
        if (cutOff)
            held.cutAfter = 40;
        m_server->route("/slow.png", held);
        QStringList campaign = others;
        campaign.insert(slowAt, slow);
        serveCampaign(campaign);
        display = makeDisplay(*m_parts);
        QTRY_VERIFY_WITH_TIMEOUT(allReady(*display, 3), 10'000);
        QCOMPARE(display->state().imageUrls, others);
        QCOMPARE(m_server->heldCount("/slow.png"), 1);
        const QString shownMeanwhile =
            "Still downloading \"" + slow +
            "\" after the campaign's other pictures; the campaign is shown without 1 "
            "of its 4 pictures meanwhile: \"" +
            slow + '"';
        QCOMPARE(m_console->lines, QStringList{shownMeanwhile});
        QCOMPARE(m_console->errors, QStringList());
        QCOMPARE(runningTimers(*display).size(), 1);
        QVERIFY(watchRotation(*display, 3).size() > 3);
        QCOMPARE(rememberedUrls(), others);

        m_server->release("/slow.png");
        if (cutOff) {
            QTRY_COMPARE_WITH_TIMEOUT(m_console->errors.size(), 1, 10'000);
            QVERIFY2(m_console->errors.first().contains(slow) &&
                         m_console->errors.first().endsWith(picturesOnShowStay),
                     qPrintable(m_console->errors.first()));
            QCOMPARE(display->state().imageUrls, others);
            QVERIFY(watchRotation(*display, 2).size() > 2);
            m_server->route("/slow.png", plainPicture(Qt::blue, "\"s1\""));
            requestRefresh();
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_console->lines.contains(listLine(campaign)), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(allReady(*display, 4), 10'000);
        QCOMPARE(centreColour(display->imageViews()[slowAt]), QColor(Qt::blue));
        QCOMPARE(rememberedUrls(), campaign);
        QCOMPARE(runningTimers(*display).size(), 1);
        QCOMPARE(m_console->errors.size(), cutOff ? 1 : 0);
    }

    // Every failed load has one line: what failed, then what the display does meanwhile (see also
    // test_service_faults and test_picture_faults). Only a failure nobody expects is "unhandled".
    void failureLinesSayWhatTheDisplayDoes_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::newRow("no settings stored")
            << "not set up"
            << "The campaign service is not set up yet: enter its scheme, domain and tenant under Settings "
               "in the tray menu (tray → Settings)"
            << nothingShown;
        QTest::newRow("service unreachable") << "unreachable"
                                             << "Cannot reach http://127.0.0.1:" << nothingShown;
        QTest::newRow("unexpected failure") << "unexpected"
                                            << "Unhandled error: FakeHttp has no answer"
                                            << "";
    }
    void failureLinesSayWhatTheDisplayDoes()
    {
        QFETCH(QString, fault);
        QFETCH(QString, start);
        QFETCH(QString, end);
        std::optional<FakeHttp> http;
        const HttpClientFactory before = m_parts->makeClient;
        const auto restoreClients = qScopeGuard([&] { m_parts->makeClient = before; });
        if (fault == "not set up") {
            m_home.clearSettings(); // the slideshow made below reads the store afresh
        } else if (fault == "unreachable") {
            pointSettingsAt(m_home, closedPort());
        } else {
            http.emplace(); // with no answer: its client throws a plain std::runtime_error
            m_parts->makeClient = http->factory();
        }
        auto display = makeDisplay(*m_parts);

        QTRY_COMPARE_WITH_TIMEOUT(m_console->errors.size(), 1, 5000);
        const QString line = m_console->errors.first();
        QVERIFY2(line.startsWith(start) && line.endsWith(end), qPrintable(line));
        QVERIFY2(!line.contains("no valid host"), qPrintable(line));
        QVERIFY(display->showsProgressIndicator());
        QCOMPARE(m_console->lines, QStringList());
    }

    // As root the cache is a read-only bind mount; when it can be made read-only neither way, the
    // test fails.
    void readOnlyCacheStillShowsItsPictures()
    {
#if defined(Q_OS_WIN)
        QSKIP("A read-only directory is made by a bind mount or by permissions, which Wine does not enforce");
#endif
        m_server->route("/a.png", [](const TestRequest &request) {
            TestResponse response = plainPicture(Qt::red, "\"a1\"");
            response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
            if (request.headers.contains("if-none-match"))
                response = {304, {{"ETag", "\"a1\""}, {"Cache-Control", "no-cache"}}, {}};
            return response;
        });
        auto display = showTwoPictures();
        QVERIFY(display);
        display.reset();

        const ReadOnlyDirectory readOnly(m_home.cacheDir());
        QVERIFY2(readOnly.error().isEmpty(), qPrintable(readOnly.error()));
        m_parts = std::make_unique<test::SlideshowParts>(
            std::make_unique<DiskFileCache>(picturesDir())); // a new start
        m_console->clear();
        display = makeDisplay(*m_parts);
        QTRY_VERIFY_WITH_TIMEOUT(m_console->lines.contains(listLine({url("/a.png"), url("/b.png")})), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(allReady(*display, 2), 10'000);
        QCOMPARE(m_server->requestCount("/a.png"), 2); // asked, although nothing can be written
        QVERIFY(m_console->errors.isEmpty());
        display.reset();
    }
};

QTEST_MAIN(TestKeepsShowingWhatIsLeft)
#include "test_keeps_showing_what_is_left.moc"
