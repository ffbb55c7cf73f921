// The display keeps showing through network and disk trouble: the rotation goes on while a load
// runs and after it fails, a start with the campaign service down shows the last campaign from the
// cache (however long its pictures went unused), a first start shows the pictures that arrived (and
// those that are in while one trickles), a load that started before the campaign on show never
// replaces it, a broken or replaced picture is put right by "Refresh Images", and a read-only cache
// still shows what it holds. Every failure line says what failed and what the display does
// meanwhile. The picture server here is a plain one: validators, no lifetime.

#include "platform/api/image_view.h"
#include "cache/disk_file_cache.h"
#include "platform/api/preference_store.h"
#include "campaign/campaign_loader.h"
#include "core/application_identity.h"
#include "slideshow/customer_facing_display.h"
#include "campaign/remembered_campaign.h"
#include "support/fake_http_client.h"
#include "support/slideshow_rig.h"
#include "support/file_cache_call.h"
#include "support/read_only_directory.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace vantra;
using namespace vantra::test;
using namespace std::chrono_literals;

namespace {

// As a plain web server sends a file: validators, no lifetime, modified ten days ago.
TestResponse plainPicture(QColor color, const QByteArray &etag)
{
    return {200,
            {{"Content-Type", "image/png"},
             {"ETag", etag},
             {"Last-Modified", httpDate(QDateTime::currentDateTimeUtc().addDays(-10))}},
            encodedPicture(color)};
}

bool allReady(const CustomerFacingDisplay &display, int count)
{
    if (display.imageViews().size() != count)
        return false;
    for (ImageView *view : display.imageViews()) {
        if (view->status() != ImageView::Status::Ready)
            return false;
    }
    return true;
}

QColor centreColour(ImageView *view)
{
    const QImage shot = view->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// What the console says after every failed load: what failed, then what the display does.
const QString picturesOnShowStay = QStringLiteral("; the pictures on show stay");
const QString nothingShown =
    QStringLiteral("; nothing is shown until \"Refresh Images\" or the next start loads the campaign");

// Moves the last use of every picture in the cache `days` back, as a display switched off that long
// (or a clock that jumped) leaves them.
void ageCacheRecords(const QString &directory, int days)
{
    const qint64 then = QDateTime::currentDateTimeUtc().addDays(-days).toMSecsSinceEpoch();
    for (const QString &name : QDir(directory).entryList({"*.meta"}, QDir::Files)) {
        QFile file(directory + '/' + name);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
        record.insert("lastUsed", then);
        QVERIFY(file.resize(0));
        file.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
    }
}

} // namespace

class TestKeepsShowing final : public QObject
{
    Q_OBJECT

    TemporaryHome m_home;

    std::unique_ptr<test::SlideshowParts> m_parts = std::make_unique<test::SlideshowParts>();
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<ConsoleCapture> m_console;

    QString url(const char *path) const { return m_server->url(QString::fromLatin1(path)); }
    QString picturesDir() const { return m_home.cacheDir() + "/pictures"; }
    // A held reply waits for m_server->letGoHeld().
    void serveCampaign(const QStringList &urls, bool held = false)
    {
        TestResponse response = TestResponse::json(campaignJson(urls));
        response.held = held;
        m_server->route("/api/campaigns/current", response);
    }
    QString listLine(const QStringList &urls) const { return '[' + urls.join(", ") + ']'; }
    // The campaign a start with the service down would show, as written beside the cache.
    QStringList rememberedUrls() const
    {
        QFile file(m_home.cacheDir() + "/last-campaign.json");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList urls;
        for (const QJsonValue &url : QJsonDocument::fromJson(file.readAll()).array())
            urls.append(url.toString());
        return urls;
    }

    // A screen rotating a and b, both decoded.
    test::Slideshow showTwoPictures()
    {
        serveCampaign({url("/a.png"), url("/b.png")});
        auto display = makeDisplay(*m_parts);
        if (!QTest::qWaitFor([&] { return allReady(*display, 2); }, 10'000))
            return nullptr;
        return display;
    }

    // The positions shown, one per tick, until `count` changes have been seen or time is up.
    static QList<qint64> watchRotation(const CustomerFacingDisplay &display, int count)
    {
        QList<qint64> seen{display.state().currentIndex};
        (void)QTest::qWaitFor(
            [&] {
                if (display.state().currentIndex != seen.last())
                    seen.append(display.state().currentIndex);
                return seen.size() > count;
            },
            5000);
        return seen;
    }

private slots:
    void initTestCase() { CustomerFacingDisplay::setRotationPeriod(150ms); }

    void init()
    {
        QDir(picturesDir()).removeRecursively();
        test::rememberedCampaign().forget();
        m_server = std::make_unique<TestHttpServer>();
        m_server->route("/a.png", plainPicture(Qt::red, "\"a1\""));
        m_server->route("/b.png", plainPicture(Qt::green, "\"b1\""));
        pointSettingsAt(m_home, m_server->port());
        auto cache = std::make_unique<DiskFileCache>(picturesDir());
        cache->setTransferTimeout(1s);
        m_parts = std::make_unique<test::SlideshowParts>(std::move(cache));
        m_console = std::make_unique<ConsoleCapture>();
    }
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
        m_parts = std::make_unique<test::SlideshowParts>(std::make_unique<DiskFileCache>(picturesDir())); // a new start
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
        m_parts = std::make_unique<test::SlideshowParts>(std::make_unique<DiskFileCache>(picturesDir())); // waits for the slow picture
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
        const auto restorePatience = qScopeGuard([] {
            CampaignLoader::setSlowDownloadPatience(
                CampaignLoader::defaultSlowDownloadPatience);
        });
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
        m_parts = std::make_unique<test::SlideshowParts>(std::make_unique<DiskFileCache>(picturesDir())); // a new start
        m_console->clear();
        display = makeDisplay(*m_parts);
        QTRY_VERIFY_WITH_TIMEOUT(m_console->lines.contains(listLine({url("/a.png"), url("/b.png")})), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(allReady(*display, 2), 10'000);
        QCOMPARE(m_server->requestCount("/a.png"), 2); // asked, although nothing can be written
        QVERIFY(m_console->errors.isEmpty());
        display.reset();
    }
};

QTEST_MAIN(TestKeepsShowing)
#include "test_keeps_showing.moc"
