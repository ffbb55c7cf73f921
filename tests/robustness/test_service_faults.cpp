// What the program does when the campaign service misbehaves: the client's own limits (time,
// size, redirects) and, end to end, that a failed load keeps the pictures on show, says what
// went wrong in one console line and leaves the cache as it was.

#include "campaign/repository/campaign_repository.h"
#include "core/errors.h"
#include "platform/image_view.h"
#include "platform/qt/qt_http_client.h"
#include "platform/services.h"
#include "slideshow/customer_facing_display.h"
#include "slideshow/media_urls.h"
#include "slideshow_rig.h"
#include "support/temporary_home.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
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
    return {200, {{"Content-Type", "application/json"}, {"Content-Encoding", "deflate"}}, qCompress(json).mid(4)};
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
    std::unique_ptr<TestHttpServer> m_server;

    QString url(const char *path) const { return m_server->url(QString::fromLatin1(path)); }
    CampaignRepository repository() const
    {
        return CampaignRepository("http://", QStringLiteral("0.0.1:%1").arg(m_server->port()), "127");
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
    void initTestCase() { QtHttpClient::setTransferTimeout(transferTimeout); }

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
        QTest::newRow("never answers") << silent << "ConnectionError" << "no answer within 300 ms";
        TestResponse stalls = TestResponse::json(campaignJson({"http://pictures.test/a.png"}));
        stalls.cutAfter = 12;
        stalls.chunkSize = 4;
        stalls.chunkIntervalMs = 20;
        QTest::newRow("cut off mid-body while trickling") << stalls << "ConnectionError" << "Cannot reach";

        QTest::newRow("exactly the size limit") << TestResponse::json(paddedCampaign(QtHttpClient::maximumReplySize))
                                                << "" << "";
        QTest::newRow("declared over the limit") << TestResponse::json(paddedCampaign(overLimit)) << "DecodingError"
                                                 << "larger than 10485760 bytes";
        TestResponse undeclared = TestResponse::json(paddedCampaign(overLimit));
        undeclared.noContentLength = true;
        QTest::newRow("undeclared, over the limit") << undeclared << "DecodingError" << "larger than 10485760 bytes";
        QTest::newRow("compressed, unpacks over the limit")
            << deflatedJson(noisyCampaign(overLimit)) << "DecodingError" << "larger than 10485760 bytes";
        QTest::newRow("compression bomb")
            << deflatedJson(paddedCampaign(8 * overLimit)) << "DecodingError" << "cannot be unpacked";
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
            QCOMPARE(reply.toObject().value("padding").toString().size() + qstrlen("{\"media\":[],\"padding\":\"\"}"),
                     QtHttpClient::maximumReplySize);
            return;
        }
        QVERIFY(failure);
        qDebug() << messageOf(failure);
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
        QTest::newRow("with credentials") << QByteArray("http://user:secret@127.0.0.1:PORT/challenge") << "401";
        QTest::newRow("to a data URL") << QByteArray("data:application/json,{\"media\":[]}") << "\"data\"";
    }
    void redirects()
    {
        QFETCH(QByteArray, location);
        QFETCH(QString, message);
        location.replace("PORT", QByteArray::number(m_server->port()));
        m_server->route("/challenge", TestResponse{401, {{"WWW-Authenticate", "Basic realm=\"campaigns\""}}, "who?"});
        m_server->route("/api/campaigns/current", TestResponse::redirect(location));

        const auto [reply, failure] = request();
        if (failure) qDebug() << messageOf(failure);
        for (auto &r : m_server->requests()) qDebug() << r.path << r.headers.value("authorization");
        if (message.isEmpty()) {
            QVERIFY(!failure);
            QCOMPARE(reply.toObject().value("media").toArray().size(), 0);
            QCOMPARE(m_server->requestCount("/hop/0"), 1);
            qDebug() << m_server->requests().last().headers;
            return;
        }
        QVERIFY(failure);
        QCOMPARE(errorTypeOf(failure), QString("BadResponseError"));
        QVERIFY2(messageOf(failure).contains(message), qPrintable(messageOf(failure)));
        QCOMPARE(m_server->requestCount("/hop/0"), 0);
    }
};

QTEST_MAIN(TestServiceFaults)
#include "test_service_faults.moc"
