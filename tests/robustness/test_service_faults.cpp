// What the program does when the campaign service misbehaves: the client's own limits (time,
// size, redirects) and, end to end, that a failed load keeps the pictures on show, says what
// went wrong in one console line and leaves the cache as it was.

#include "campaign/repository/campaign_repository.h"
#include "core/errors.h"
#include "platform/api/image_view.h"
#include "platform/api/preference_store.h"
#include "platform/qt/qt_http_client.h"
#include "core/application_identity.h"
#include "slideshow/customer_facing_display.h"
#include "campaign/media_urls.h"
#include "support/slideshow_rig.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace vantra;
using namespace vantra::test;
using namespace std::chrono_literals;

namespace {

constexpr auto transferTimeout = 300ms;
constexpr qint64 overLimit = QtHttpClient::maximumReplySize + 1;

// A JSON reply of exactly `size` bytes.
QByteArray paddedCampaign(qint64 size)
{
    const QByteArray head = "{\"media\":[],\"padding\":\"";
    const QByteArray tail = "\"}";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

// A JSON reply of at least `size` bytes that compresses poorly.
QByteArray noisyCampaign(qint64 size)
{
    QByteArray noise;
    noise.reserve(size);
    quint32 state = 12345;
    while (noise.size() < size) {
        state = state * 1664525u + 1013904223u;
        noise.append(char('a' + (state >> 24) % 26));
    }
    return "{\"media\":[],\"padding\":\"" + noise + "\"}";
}

// A body the client unpacks itself ("Content-Encoding: deflate" is a zlib stream).
TestResponse deflatedJson(const QByteArray &json)
{
    return {
        200, {{"Content-Type", "application/json"}, {"Content-Encoding", "deflate"}}, qCompress(json).mid(4)};
}

QString errorTypeOf(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ConnectionError &) {
        return "ConnectionError";
    } catch (const BadResponseError &) {
        return "BadResponseError";
    } catch (const DecodingError &) {
        return "DecodingError";
    } catch (...) {
        return "other";
    }
}

QString messageOf(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace

class TestServiceFaults final : public QObject
{
    Q_OBJECT

    TemporaryHome m_home;

    std::unique_ptr<test::SlideshowParts> m_parts = std::make_unique<test::SlideshowParts>();
    std::unique_ptr<TestHttpServer> m_server;

    QString url(const char *path) const { return m_server->url(QString::fromLatin1(path)); }
    CampaignRepository repository() const
    {
        return CampaignRepository("http://", QStringLiteral("0.0.1:%1").arg(m_server->port()), "127",
                                  m_parts->makeClient);
    }

    // The outcome of one campaign request: the reply or the failure.
    std::pair<QJsonValue, std::exception_ptr> request()
    {
        CampaignRepository client = repository();
        try {
            return {vantra::test::waitFor(client.current()), nullptr};
        } catch (...) {
            return {{}, std::current_exception()};
        }
    }

private slots:
    void initTestCase()
    {
        QtHttpClient::setTransferTimeout(transferTimeout);
        CustomerFacingDisplay::setRotationPeriod(100ms);
    }

    void init()
    {
        m_server = std::make_unique<TestHttpServer>();
        m_server->route("/hop/0", TestResponse::json("{\"media\":[]}"));
        for (int hop = 1; hop <= 6; ++hop)
            m_server->route("/hop/" + QByteArray::number(hop),
                            TestResponse::redirect("/hop/" + QByteArray::number(hop - 1)));
    }

    void productionTimeoutIsThirtySeconds() { QCOMPARE(QtHttpClient::defaultTransferTimeout, 30s); }

    // The limits the client sets itself; plain statuses and bad JSON are in test_campaign_repository.
    void clientLimits_data()
    {
        QTest::addColumn<TestResponse>("response");
        QTest::addColumn<QString>("errorType"); // empty: the reply is accepted
        QTest::addColumn<QString>("message");

        TestResponse silent;
        silent.neverAnswer = true;
        QTest::newRow("never answers") << silent << "ConnectionError"
                                       << "no answer within 300 ms";
        TestResponse stalls = TestResponse::json(campaignJson({"http://pictures.test/a.png"}));
        stalls.cutAfter = 12;
        stalls.chunkSize = 4;
        stalls.chunkIntervalMs = 20;
        QTest::newRow("cut off mid-body while trickling") << stalls << "ConnectionError"
                                                          << "Cannot reach";

        QTest::newRow("exactly the size limit")
            << TestResponse::json(paddedCampaign(QtHttpClient::maximumReplySize)) << ""
            << "";
        QTest::newRow("declared over the limit")
            << TestResponse::json(paddedCampaign(overLimit)) << "DecodingError"
            << "larger than 10485760 bytes";
        TestResponse undeclared = TestResponse::json(paddedCampaign(overLimit));
        undeclared.noContentLength = true;
        QTest::newRow("undeclared, over the limit") << undeclared << "DecodingError"
                                                    << "larger than 10485760 bytes";
        QTest::newRow("compressed, unpacks over the limit")
            << deflatedJson(noisyCampaign(overLimit)) << "DecodingError"
            << "larger than 10485760 bytes";
        QTest::newRow("compression bomb") << deflatedJson(paddedCampaign(8 * overLimit)) << "DecodingError"
                                          << "cannot be unpacked";
    }
    void clientLimits()
    {
        QFETCH(TestResponse, response);
        QFETCH(QString, errorType);
        QFETCH(QString, message);
        m_server->route("/api/campaigns/current", response);

        const auto [reply, failure] = request();
        if (errorType.isEmpty()) {
            QVERIFY(!failure);
            QCOMPARE(reply.toObject().value("padding").toString().size() +
                         qstrlen("{\"media\":[],\"padding\":\"\"}"),
                     QtHttpClient::maximumReplySize);
            return;
        }
        QVERIFY(failure);
        QCOMPARE(errorTypeOf(failure), errorType);
        QVERIFY2(messageOf(failure).contains(message), qPrintable(messageOf(failure)));
        QVERIFY2(messageOf(failure).contains(url("/api/campaigns/current")), qPrintable(messageOf(failure)));
    }

    void redirects_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("message"); // empty: followed to the campaign

        QTest::newRow("five redirects") << QByteArray("/hop/4") << "";
        QTest::newRow("six redirects") << QByteArray("/hop/5") << "more than 5 redirects";
        QTest::newRow("to a file URL") << QByteArray("file:///etc/hostname") << "\"file\"";
        QTest::newRow("to ftp") << QByteArray("ftp://127.0.0.1/campaign.json") << "\"ftp\"";
        QTest::newRow("with credentials")
            << QByteArray("http://user:secret@127.0.0.1:PORT/challenge")
            << "\"http://user:***@127.0.0.1:PORT/challenge\" that is not followed: it "
               "carries a user name or password";
        QTest::newRow("with a user name")
            << QByteArray("http://user@127.0.0.1:PORT/challenge") << "carries a user name or password";
        QTest::newRow("to a data URL") << QByteArray("data:application/json,{\"media\":[]}") << "\"data\"";
    }
    void redirects()
    {
        QFETCH(QByteArray, location);
        QFETCH(QString, message);
        location.replace("PORT", QByteArray::number(m_server->port()));
        message.replace("PORT", QString::number(m_server->port()));
        m_server->route("/challenge",
                        TestResponse{401, {{"WWW-Authenticate", "Basic realm=\"campaigns\""}}, "who?"});
        m_server->route("/api/campaigns/current", TestResponse::redirect(location));

        const auto [reply, failure] = request();
        for (const TestRequest &sent : m_server->requests())
            QVERIFY2(!sent.headers.contains("authorization"), sent.path.constData());
        if (message.isEmpty()) {
            QVERIFY(!failure);
            QCOMPARE(reply.toObject().value("media").toArray().size(), 0);
            QCOMPARE(m_server->requestCount("/hop/0"), 1);
            return;
        }
        QVERIFY(failure);
        QCOMPARE(errorTypeOf(failure), QString("BadResponseError"));
        QVERIFY2(messageOf(failure).contains(message), qPrintable(messageOf(failure)));
        QVERIFY2(!messageOf(failure).contains("secret"), qPrintable(messageOf(failure)));
        QCOMPARE(m_server->requestCount("/hop/0"), 0);
    }

    void failedLoadKeepsWhatIsShown_data();
    void failedLoadKeepsWhatIsShown();
    void largestCampaignLoads();
};

// One row per fault of the campaign service, seen from the screen. A failed load leaves the
// pictures rotating (see test_customer_facing_display) and changes nothing else.
void TestServiceFaults::failedLoadKeepsWhatIsShown_data()
{
    QTest::addColumn<TestResponse>("reply");
    QTest::addColumn<QString>("error");

    TestResponse refused; // not served: the settings lead to a closed port
    refused.status = 0;
    QTest::newRow("connection refused") << refused << "Connection refused";
    TestResponse plainHttp; // not served: the settings ask for TLS from a server that answers in plain text
    plainHttp.status = -1;
    QTest::newRow("TLS to a server without it") << plainHttp << "Cannot reach https://127.0.0.1:";
    TestResponse silent;
    silent.neverAnswer = true;
    QTest::newRow("never answers") << silent << "no answer within 300 ms";
    TestResponse cut = TestResponse::json(campaignJson({"http://pictures.test/new.png"}));
    cut.cutAfter = 20;
    cut.chunkSize = 5;
    cut.chunkIntervalMs = 10;
    QTest::newRow("cut off mid-body") << cut << "Connection closed";
    QTest::newRow("too many redirects") << TestResponse::redirect("/hop/5") << "more than 5 redirects";
    QTest::newRow("redirect to a file")
        << TestResponse::redirect("file:///etc/passwd") << "\"file\" is not allowed";
    QTest::newRow("redirect with credentials")
        << TestResponse::redirect("http://shop:secret@127.0.0.1:PORT/hop/0")
        << "carries a user name or password";
    QTest::newRow("401 with a challenge")
        << TestResponse{401, {{"WWW-Authenticate", "Basic realm=\"campaigns\""}}, {}} << "status 401";
    QTest::newRow("429") << TestResponse::json("{}", 429) << "status 429";
    QTest::newRow("502 from a proxy")
        << TestResponse{502, {{"Content-Type", "text/html"}}, "<h1>Bad Gateway</h1>"} << "status 502";
    QTest::newRow("labelled JSON, invalid")
        << TestResponse::json("{\"media\": [{\"url\": }") << "not valid JSON";
    QTest::newRow("empty JSON body") << TestResponse::json("") << "no \"media\" list";
    QTest::newRow("empty body, no type") << TestResponse{200, {}, {}} << "no \"media\" list";
    QTest::newRow("HTML page with 200")
        << TestResponse{200, {{"Content-Type", "text/html"}}, "<html>maintenance</html>"}
        << "no \"media\" list";
    QTest::newRow("huge body") << TestResponse::json(paddedCampaign(overLimit))
                               << "larger than 10485760 bytes";
    QTest::newRow("compression bomb") << deflatedJson(paddedCampaign(8 * overLimit)) << "cannot be unpacked";
    QStringList many;
    for (int i = 0; i < 10'000; ++i)
        many.append(QStringLiteral("http://pictures.test/%1.png").arg(i));
    QTest::newRow("10,000 pictures") << TestResponse::json(campaignJson(many))
                                     << "lists 10000 pictures, more than the 100 that one campaign may have";
}

void TestServiceFaults::failedLoadKeepsWhatIsShown()
{
    QFETCH(TestResponse, reply);
    QFETCH(QString, error);
    ConsoleCapture console;
    pointSettingsAt(m_home, m_server->port());
    m_server->route("/a.png", pictureResponse(Qt::red));
    m_server->route("/b.png", pictureResponse(Qt::green));
    m_server->route("/api/campaigns/current",
                    TestResponse::json(campaignJson({url("/a.png"), url("/b.png")})));
    auto display = makeDisplay(*m_parts);
    QTRY_COMPARE(display->imageViews().size(), 2);
    for (ImageView *view : display->imageViews())
        QTRY_COMPARE(view->status(), ImageView::Status::Ready);
    QTRY_COMPARE(display->state().currentIndex, 1);
    const QString cacheDir = m_home.cacheDir() + "/pictures";
    const QMap<QString, qint64> cached = filesIn(cacheDir);
    const QList<ImageView *> views = display->imageViews();

    QTcpServer plainServer; // answers in plain text whatever comes
    if (reply.status == 0) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        pointSettingsAt(m_home, port, display);
    } else if (reply.status == -1) {
        QVERIFY(plainServer.listen(QHostAddress::LocalHost, 0));
        connect(&plainServer, &QTcpServer::newConnection, &plainServer, [&plainServer] {
            QTcpSocket *socket = plainServer.nextPendingConnection();
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
        });
        pointSettingsAt(m_home, plainServer.serverPort(), display);
        QSettings().setValue("scheme", "https://");
    } else {
        for (auto &header : reply.headers)
            header.second.replace("PORT", QByteArray::number(m_server->port()));
        m_server->route("/api/campaigns/current", reply);
    }
    console.clear();
    requestRefresh();

    QTRY_COMPARE_WITH_TIMEOUT(console.errors.size(), 1, 10000);
    // What failed, and what the display does meanwhile.
    QVERIFY2(console.errors.first().contains(error) &&
                 console.errors.first().endsWith("; the pictures on show stay") &&
                 !console.errors.first().startsWith("Unhandled"),
             qPrintable(console.errors.first()));
    QVERIFY2(!console.all().join('\n').contains("secret"), qPrintable(console.all().join('\n')));
    QCOMPARE(display->state().imageUrls, (QStringList{url("/a.png"), url("/b.png")}));
    QCOMPARE(display->imageViews(), views);
    QCOMPARE(visibleIndex(*display), int(display->state().currentIndex));
    for (ImageView *view : display->imageViews())
        QCOMPARE(view->status(), ImageView::Status::Ready);
    QCOMPARE(filesIn(cacheDir), cached);
    QCOMPARE(m_server->requestCount("/a.png") + m_server->requestCount("/b.png"), 2);
    QCOMPARE(console.lines, QStringList());
}

// The largest campaign allowed loads whole, each picture downloaded once.
void TestServiceFaults::largestCampaignLoads()
{
    ConsoleCapture console;
    pointSettingsAt(m_home, m_server->port());
    QStringList urls;
    for (int i = 0; i < maximumPicturesPerCampaign; ++i) {
        const QByteArray path = "/many/" + QByteArray::number(i) + ".png";
        m_server->route(path, pictureResponse(QColor::fromHsv(i * 3, 200, 200)));
        urls.append(m_server->url(QString::fromLatin1(path)));
    }
    m_server->route("/api/campaigns/current", TestResponse::json(campaignJson(urls)));

    auto display = makeDisplay(*m_parts);
    QTRY_COMPARE_WITH_TIMEOUT(display->state().imageUrls, urls, 20000);
    for (ImageView *view : display->imageViews())
        QTRY_COMPARE(view->status(), ImageView::Status::Ready);
    QCOMPARE(m_server->requests().size(), 1 + maximumPicturesPerCampaign);
    QCOMPARE(console.errors, QStringList());
}

QTEST_MAIN(TestServiceFaults)
#include "test_service_faults.moc"
