// The display keeps showing through network and server trouble: the rotation goes on while a
// load runs and after it fails, a first start shows the pictures that arrived, a load that started
// before the campaign on show never replaces it, and a broken or replaced picture is put right by
// "Refresh Images". The picture server here is a plain one: validators, no lifetime.
#include "keeps_showing_fixture.h"

using namespace vantra;
using namespace vantra::test;
using namespace std::chrono_literals;

class TestKeepsShowing final : public KeepsShowingFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { CustomerFacingDisplay::setRotationPeriod(150ms); }

    void init() { setUpCase(); }
    void cleanup() { m_console.reset(); }

    void rotationGoesOnDuringASlowLoad()
    {
        auto display = showTwoPictures();
        QVERIFY(display);

        serveCampaign({url("/b.png"), url("/a.png")}, true);
        qint64 indexAtSwap = -1;
        QObject::connect(display.get(), &CustomerFacingDisplay::viewRebuilt, display.get(), [&] {
            if (indexAtSwap < 0 && display->state().imageUrls.first() == url("/b.png"))
                indexAtSwap = display->state().currentIndex;
        });
        requestRefresh();
        const QList<qint64> seen = watchRotation(*display, 3);
        QVERIFY2(seen.size() > 3, "the rotation stood still during the load");
        QCOMPARE(runningTimers(*display).size(), 1);
        QCOMPARE(display->state().imageUrls.first(), url("/a.png")); // still the old list

        m_server->letGoHeld();
        QTRY_VERIFY_WITH_TIMEOUT(m_console->lines.contains(listLine({url("/b.png"), url("/a.png")})), 5000);
        QCOMPARE(indexAtSwap, 0); // the new list starts at its first picture
        QCOMPARE(runningTimers(*display).size(), 1);
        QVERIFY(watchRotation(*display, 2).size() > 2);
    }

    void rotationGoesOnAfterAFailedLoad_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("service unreachable") << "unreachable";
        QTest::newRow("service error") << "500";
        QTest::newRow("one picture failing") << "picture";
    }
    void rotationGoesOnAfterAFailedLoad()
    {
        QFETCH(QString, fault);
        auto display = showTwoPictures();
        QVERIFY(display);

        if (fault == "unreachable")
            pointSettingsAt(m_home, closedPort(), display);
        else if (fault == "500")
            m_server->route("/api/campaigns/current", TestResponse::json("{}", 500));
        else
            serveCampaign({url("/a.png"), url("/missing.png"), url("/b.png"), url("/gone.png")});
        requestRefresh();
        QTRY_COMPARE_WITH_TIMEOUT(m_console->errors.size(), 1, 5000);
        QVERIFY2(m_console->errors.first().endsWith(picturesOnShowStay),
                 qPrintable(m_console->errors.first()));

        QCOMPARE(display->state().imageUrls, (QStringList{url("/a.png"), url("/b.png")}));
        QVERIFY2(watchRotation(*display, 3).size() > 3, "the rotation stood still after the failed load");
        QCOMPARE(runningTimers(*display).size(), 1);
        if (fault == "picture") {
            // Every failed picture has its own line: the first fails the load, the other one follows.
            // Lines are told by their words, not by "404" alone, which the server's port may hold.
            const bool missingFirst = m_console->errors.first().contains(url("/missing.png"));
            QVERIFY2(missingFirst || m_console->errors.first().contains(url("/gone.png")),
                     qPrintable(m_console->errors.first()));
            const QStringList pictureLines = m_console->lines.filter("failed with HTTP status 404");
            QVERIFY2(pictureLines.size() == 1 &&
                         pictureLines.first().contains(url(missingFirst ? "/gone.png" : "/missing.png")),
                     qPrintable(m_console->all().join('\n')));
        }
    }

    void brokenThenMendedShowsAfterRefresh_data()
    {
        QTest::addColumn<TestResponse>("broken");
        const QByteArray whole = encodedPicture(Qt::blue);
        QTest::newRow("206") << TestResponse{206, {{"Content-Range", "bytes 0-19/100"}}, whole.left(20)};
        QTest::newRow("two lengths, the short one first")
            << TestResponse{200,
                            {{"Content-Length", "20"}, {"Content-Length", QByteArray::number(whole.size())}},
                            whole.left(20)};
        TestResponse shortBody{200, {}, whole};
        shortBody.cutAfter = 20;
        QTest::newRow("short body") << shortBody;
        // Qt reads a chunk size that is not hex as the last chunk and reports nothing; the picture
        // then does not decode and is downloaded anew at the next load.
        TestResponse badChunk{
            200, {{"Transfer-Encoding", "chunked"}}, "14\r\n" + whole.left(20) + "\r\nzz\r\n"};
        badChunk.noContentLength = true;
        QTest::newRow("chunk size not hex") << badChunk;
    }
    void brokenThenMendedShowsAfterRefresh()
    {
        QFETCH(TestResponse, broken);
        m_server->route("/p.png", broken);
        serveCampaign({url("/a.png"), url("/p.png")});
        auto display = makeDisplay(*m_parts);
        QTRY_VERIFY_WITH_TIMEOUT(m_console->errors.size() == 1 ||
                                     (display->imageViews().size() == 2 &&
                                      display->imageViews()[1]->status() == ImageView::Status::Failed),
                                 10'000);

        m_server->route("/p.png", plainPicture(Qt::blue, "\"p2\""));
        requestRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(allReady(*display, 2), 10'000);
        QCOMPARE(centreColour(display->imageViews()[1]), QColor(Qt::blue));
    }

    void replacedPictureShowsAfterRefresh()
    {
        auto display = showTwoPictures();
        QVERIFY(display);
        QCOMPARE(centreColour(display->imageViews()[0]), QColor(Qt::red));

        requestRefresh(); // unchanged: asked about, nothing downloaded again
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/a.png"), 2, 5000);
        const auto lastOfA =
            std::find_if(m_server->requests().crbegin(), m_server->requests().crend(),
                         [](const TestRequest &request) { return request.path == "/a.png"; });
        QCOMPARE(lastOfA->headers.value("if-none-match"), QByteArray("\"a1\""));
        QCOMPARE(m_server->downloads("/a.png"), 1);
        // A refresh pressed while that one still asks about a.png would share its answer.
        const QString list = listLine({url("/a.png"), url("/b.png")});
        QTRY_COMPARE_WITH_TIMEOUT(m_console->lines.count(list), 2, 10'000);

        m_server->route("/a.png", plainPicture(Qt::yellow, "\"a2\""));
        requestRefresh();
        QTRY_COMPARE_WITH_TIMEOUT(centreColour(display->imageViews()[0]), QColor(Qt::yellow), 10'000);
    }

    // A load that started before the campaign on show never replaces it, whether the campaign changed
    // or the settings were saved for another service in between; what it downloaded stays cached.
    void newestLoadWins_data()
    {
        QTest::addColumn<bool>("otherService");
        QTest::newRow("the campaign changed") << false;
        QTest::newRow("settings saved for another service") << true;
    }
    void newestLoadWins()
    {
        QFETCH(bool, otherService);
        m_parts = std::make_unique<test::SlideshowParts>(
            std::make_unique<DiskFileCache>(picturesDir())); // waits for the slow picture
        TestResponse slowPicture = plainPicture(Qt::red, "\"s1\"");
        slowPicture.held = true;
        m_server->route("/slow.png", slowPicture);
        const QString slow = url("/slow.png");
        serveCampaign({slow});
        auto display = makeDisplay(*m_parts);
        QTRY_COMPARE(m_server->requestCount("/slow.png"), 1); // the first load waits for its picture

        TestHttpServer anotherServer;
        TestHttpServer &second = otherService ? anotherServer : *m_server;
        second.route("/green.png", plainPicture(Qt::green, "\"g1\""));
        const QString green = second.url("/green.png");
        second.route("/api/campaigns/current", TestResponse::json(campaignJson({green})));
        if (otherService)
            pointSettingsAt(m_home, anotherServer.port(), display);
        requestRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(allReady(*display, 1) && display->state().imageUrls == QStringList{green},
                                 5000);
        QVERIFY(!m_server->answered().contains("/slow.png"));

        // The first load ends after the second one.
        m_server->letGoHeld();
        const QString olderLoad =
            QStringLiteral("A load that started earlier finished after the campaign on show");
        QTRY_VERIFY2_WITH_TIMEOUT(display->state().imageUrls != QStringList{green} ||
                                      !m_console->lines.filter(olderLoad).isEmpty(),
                                  qPrintable(m_console->all().join('\n')), 10'000);
        QCOMPARE(display->state().imageUrls, QStringList{green});
        QCOMPARE(centreColour(display->imageViews()[0]), QColor(Qt::green));
        QCOMPARE(runningTimers(*display).size(), 1);
        QCOMPARE(rememberedUrls(), QStringList{green});
        QVERIFY(!(*m_parts->cache).storedFile(slow).isEmpty());
        QVERIFY(!m_console->lines.contains(listLine({slow})));
        QVERIFY(m_console->errors.isEmpty());
    }

    // With nothing on show, a load that fails only because some pictures failed shows the others in
    // the campaign's order, with one line naming what is left out, and the next load tries the whole
    // campaign again. Such a campaign is not remembered: the last complete one stays the fallback.
    void firstStartShowsThePicturesThatArrived_data()
    {
        QTest::addColumn<TestResponse>("broken");
        const QByteArray whole = encodedPicture(Qt::blue);
        QTest::newRow("206") << TestResponse{206, {{"Content-Range", "bytes 0-19/100"}}, whole.left(20)};
        TestResponse cut{200, {}, whole};
        cut.cutAfter = 20;
        QTest::newRow("cut body") << cut;
        TestResponse stall;
        stall.neverAnswer = true;
        QTest::newRow("stall") << stall;
        QTest::newRow("404") << TestResponse{404, {}, "gone"};
    }
    void firstStartShowsThePicturesThatArrived()
    {
        QFETCH(TestResponse, broken);
        m_server->route("/p.png", broken);
        m_server->route("/c.png", plainPicture(Qt::blue, "\"c1\""));
        const QStringList campaign{url("/b.png"), url("/p.png"), url("/a.png"), url("/c.png")};
        serveCampaign(campaign);
        auto display = makeDisplay(*m_parts);

        QTRY_COMPARE_WITH_TIMEOUT(m_console->errors.size(), 1, 10'000);
        QCOMPARE(display->state().imageUrls, (QStringList{url("/b.png"), url("/a.png"), url("/c.png")}));
        QTRY_VERIFY_WITH_TIMEOUT(allReady(*display, 3), 10'000);
        const QString leftOut =
            "; the campaign is shown without 1 of its 4 pictures until the next load: \"" + url("/p.png") +
            '"';
        QVERIFY2(m_console->errors.first().endsWith(leftOut), qPrintable(m_console->errors.first()));
        QCOMPARE(runningTimers(*display).size(), 1);
        QVERIFY(watchRotation(*display, 3).size() > 3);
        QCOMPARE(rememberedUrls(), QStringList());

        m_server->route("/p.png", plainPicture(Qt::yellow, "\"p2\""));
        requestRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(m_console->lines.contains(listLine(campaign)), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(allReady(*display, 4), 10'000);
        QCOMPARE(centreColour(display->imageViews()[1]), QColor(Qt::yellow));
        QCOMPARE(rememberedUrls(), campaign);
    }
};

QTEST_MAIN(TestKeepsShowing)
#include "test_keeps_showing.moc"
