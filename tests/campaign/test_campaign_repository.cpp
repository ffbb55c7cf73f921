/*
 * Checks how CampaignRepository joins its base URL, what current() requests, and in what form
 * replies and failures reach the caller. Tests of the repository's own part use a scripted client,
 * which records the requested URLs. Tests of decoding and of typed errors send real requests
 * through QtHttpClient to a small local server. The table tests come in pairs: Qt Test calls the
 * function ending in _data first, then runs the slot of the same name once per row.
 */
#include "campaign/repository/campaign_repository.h"
#include "core/errors.h"
#include "platform/qt/qt_http_client.h"
#include "support/fake_http_client.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

using namespace vantra;
using vantra::test::TestHttpServer;
using vantra::test::TestResponse;

namespace {

// A factory rather than a client, because the base URL is known only once the repository has
// joined its parts.
HttpClientFactory qtClients()
{
    return [](const QString &baseUrl) { return std::make_unique<QtHttpClient>(baseUrl); };
}

// The test server is 127.0.0.1:<port>; as tenant "127" and domain "0.0.1:<port>"
// the repository's own joining rule leads to it.
CampaignRepository repositoryFor(const TestHttpServer &server)
{
    return CampaignRepository("http://", QStringLiteral("0.0.1:%1").arg(server.port()), "127", qtClients());
}

} // namespace

// The class has no fields: the slots make their own server or fake client, so they do not depend
// on the order in which they run.
class TestCampaignRepository : public QObject
{
    Q_OBJECT

private slots:
    void baseUrlIsJoinedAsGiven_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("tenant");
        QTest::addColumn<QString>("baseUrl"); // empty: construction must fail

        QTest::newRow("usual") << "https://" << "campaigns.test" << "bakery" << "https://bakery.campaigns.test";
        QTest::newRow("with a port") << "http://" << "campaigns.test:8080" << "bakery"
                                     << "http://bakery.campaigns.test:8080";
        QTest::newRow("nothing trimmed: a space leaves no host") << "https://" << "campaigns.test" << " bakery" << "";
        QTest::newRow("empty tenant: a host name cannot begin with a dot") << "https://" << "campaigns.test" << "" << "";
        // Without a scheme, "bakery.campaigns.test" is read as a relative path.
        QTest::newRow("empty scheme has no host") << "" << "campaigns.test" << "bakery" << "";
        // "https:bakery.campaigns.test" has a scheme and a path, but without the two slashes no
        // host part.
        QTest::newRow("scheme without slashes has no host") << "https:" << "campaigns.test" << "bakery" << "";
    }

    void baseUrlIsJoinedAsGiven()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, domain);
        QFETCH(QString, tenant);
        QFETCH(QString, baseUrl);

        if (baseUrl.isEmpty()) {
            // The error has to come from the constructor itself; no request is made here.
            QVERIFY_THROWS_EXCEPTION(InvalidArgumentError,
                                     CampaignRepository(scheme, domain, tenant, qtClients()));
            return;
        }
        const CampaignRepository repository(scheme, domain, tenant, qtClients());
        // Scheme, tenant, a dot, then domain. A port simply stays at the end of the domain, as in
        // bakery.campaigns.test:8080.
        QCOMPARE(repository.baseUrl(), baseUrl);
    }

    void asksTheTenantsServiceThroughTheInstalledClient()
    {
        test::FakeHttp http;
        const QString url = QStringLiteral("https://bakery.campaigns.test/api/campaigns/current");
        const QJsonObject campaign{{"media", QJsonArray{QJsonObject{{"url", "https://pictures.test/a.jpg"}}}}};
        http.answers.insert(url, [&] { return QJsonValue(campaign); });

        CampaignRepository repository("https://", "campaigns.test", "bakery", http.factory());
        QCOMPARE(test::waitFor(repository.current()), QJsonValue(campaign));
        QCOMPARE(test::waitFor(repository.current()), QJsonValue(campaign));
        // Two calls, two requests: the repository keeps no reply for later, so callers who want
        // one kept must do so themselves.
        QCOMPARE(http.requests, QStringList({url, url}));
    }

    void clientFailuresPassThrough_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("status") << "BadResponseError";
        QTest::newRow("connection") << "ConnectionError";
        QTest::newRow("decoding") << "DecodingError";
    }

    void clientFailuresPassThrough()
    {
        QFETCH(QString, type);
        test::FakeHttp http;
        http.answers.insert("https://bakery.campaigns.test/api/campaigns/current", [&]() -> QJsonValue {
            if (type == "BadResponseError")
                throw BadResponseError(503, "down");
            if (type == "ConnectionError")
                throw ConnectionError("unreachable");
            // Reached for the row "DecodingError". A new row needs a branch of its own above and a
            // catch below, or it would end up here.
            throw DecodingError("not JSON");
        });

        CampaignRepository repository("https://", "campaigns.test", "bakery", http.factory());
        // Stays empty if current() throws nothing, and then the comparison at the end fails.
        QString caught;
        try {
            test::waitFor(repository.current());
        } catch (const BadResponseError &e) {
            caught = QStringLiteral("BadResponseError");
            // The status must survive the way through the repository, not just the error's type.
            QCOMPARE(e.status(), 503);
        } catch (const ConnectionError &) {
            caught = QStringLiteral("ConnectionError");
        } catch (const DecodingError &) {
            caught = QStringLiteral("DecodingError");
        }
        QCOMPARE(caught, type);
    }

    void getsTheCurrentCampaign()
    {
        TestHttpServer server;
        server.route("/api/campaigns/current",
                     TestResponse::json("{\"name\":\"Spring\",\"media\":[{\"url\":\"http://pictures.test/a.jpg\"}]}"));

        CampaignRepository repository = repositoryFor(server);
        const QJsonValue reply = test::waitFor(repository.current());

        // A missing or wrongly typed part yields an empty value at every step of this chain, so a
        // bad reply ends in a failed comparison instead of a crash.
        QCOMPARE(reply.toObject().value("media").toArray().at(0).toObject().value("url").toString(),
                 QStringLiteral("http://pictures.test/a.jpg"));
        // Checked before first(), which must not be called on an empty list; a failed comparison
        // leaves the slot here.
        QCOMPARE(server.requests().size(), 1);
        const auto &request = server.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QByteArray("/api/campaigns/current"));
        // Sent although a GET has no body. Header names are looked up in lower case.
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        QVERIFY(!request.headers.contains("authorization"));
        // The port belongs in the header because it is not the default one for http.
        QCOMPARE(request.headers.value("host"), QStringLiteral("127.0.0.1:%1").arg(server.port()).toUtf8());
    }

    void bodyIsDecodedByContentType_data()
    {
        QTest::addColumn<QByteArray>("contentType"); // empty: no header at all
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QJsonValue>("expected");

        const QJsonObject object{{"media", QJsonArray{}}};
        QTest::newRow("json with charset") << QByteArray("application/json; charset=utf-8")
                                           << QByteArray("{\"media\":[]}") << QJsonValue(object);
        // Media types are compared without regard to case.
        QTest::newRow("json in capitals") << QByteArray("Application/JSON") << QByteArray("[1,2]")
                                          << QJsonValue(QJsonArray{1, 2});
        QTest::newRow("text/json") << QByteArray("text/json") << QByteArray("{\"media\":[]}") << QJsonValue(object);
        QTest::newRow("vendor +json") << QByteArray("application/vnd.vantra.campaign+json")
                                      << QByteArray("{\"media\":[]}") << QJsonValue(object);
        // An empty body under a JSON label is a null value, not a decoding error; compare the
        // broken bodies in failuresAreTyped_data().
        QTest::newRow("empty json body is none") << QByteArray("application/json") << QByteArray()
                                                 << QJsonValue(QJsonValue::Null);
        // A bare text or number at the top level counts as JSON too, not only an object or array.
        QTest::newRow("json scalar") << QByteArray("application/json") << QByteArray("\"hello\"")
                                     << QJsonValue("hello");
        QTest::newRow("json number") << QByteArray("application/json") << QByteArray("42") << QJsonValue(42);
        // The label decides, not the look of the body.
        QTest::newRow("json labelled text stays text")
            << QByteArray("text/plain") << QByteArray("{\"media\":[]}") << QJsonValue("{\"media\":[]}");
        QTest::newRow("no content type is text") << QByteArray() << QByteArray("[1]") << QJsonValue("[1]");
        // Begins with "application/json", so matching by prefix alone would wrongly parse it.
        QTest::newRow("json-ish subtype is not json")
            << QByteArray("application/jsonp") << QByteArray("[1]") << QJsonValue("[1]");
        // The byte C3 opens a two-byte UTF-8 sequence that never ends; it becomes one replacement
        // character and the reply still succeeds.
        QTest::newRow("malformed utf-8 text is replaced")
            << QByteArray("text/html") << QByteArray("caf\xc3") << QJsonValue(QStringLiteral("caf\uFFFD"));
    }

    void bodyIsDecodedByContentType()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QJsonValue, expected);

        TestHttpServer server;
        TestResponse response{200, {}, body};
        // Leaves the header out altogether for the empty row, rather than sending it with an empty
        // value.
        if (!contentType.isEmpty())
            response.headers.append({"Content-Type", contentType});
        server.route("/api/campaigns/current", response);

        CampaignRepository repository = repositoryFor(server);
        QCOMPARE(test::waitFor(repository.current()), expected);
    }

    void failuresAreTyped_data()
    {
        QTest::addColumn<TestResponse>("response");
        QTest::addColumn<int>("status"); // 0: a decoding error is expected

        QTest::newRow("not found") << TestResponse::json("{}", 404) << 404;
        QTest::newRow("server error") << TestResponse::json("{\"error\":\"down\"}", 503) << 503;
        // With no target to follow, the redirect itself is the final reply and is reported by its
        // status.
        QTest::newRow("redirect without target") << TestResponse{302, {}, {}} << 302;
        QTest::newRow("json label, broken body") << TestResponse::json("{\"media\":[") << 0;
        // Either number alone would be valid; the body as a whole must be a single value.
        QTest::newRow("json label, two values") << TestResponse::json("1 2") << 0;
        // Set between brackets, this text would read [{}],[{}], a complete array with more behind
        // it. A decoder that wraps the body to parse scalars must still refuse it.
        QTest::newRow("json label, trailing text") << TestResponse::json("{}],[{}") << 0;
    }

    void failuresAreTyped()
    {
        QFETCH(TestResponse, response);
        QFETCH(int, status);

        TestHttpServer server;
        server.route("/api/campaigns/current", response);
        CampaignRepository repository = repositoryFor(server);
        try {
            test::waitFor(repository.current());
            QFAIL("current() should have failed");
        } catch (const BadResponseError &e) {
            // Also catches the wrong type of error: rows expecting a decoding error hold 0, which
            // no HTTP reply has as its status, and the rows with a real status fail the comparison
            // with 0 below.
            QCOMPARE(e.status(), status);
            QVERIFY2(e.message().contains(QString::number(status)), qPrintable(e.message()));
        } catch (const DecodingError &e) {
            QCOMPARE(status, 0);
            QVERIFY2(e.message().contains("not valid JSON"), qPrintable(e.message()));
        }
    }

    void unreachableServiceIsAConnectionError()
    {
        // Listening on port 0 lets the system pick a free port. After close() nobody listens
        // there, so the connection is refused without guessing a port number.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();

        CampaignRepository repository("http://", QStringLiteral("0.0.1:%1").arg(port), "127", qtClients());
        QVERIFY_THROWS_EXCEPTION(ConnectionError, test::waitFor(repository.current()));
    }

    void replyCutOffIsAConnectionError()
    {
        TestHttpServer server;
        TestResponse response = TestResponse::json("{\"media\":[{\"url\":\"http://pictures.test/a.jpg\"}]}");
        // The part that arrives would not parse as JSON either. The broken transfer has to be
        // noticed first, so that the caller sees a connection failure and not a decoding error.
        response.cutAfter = 10;
        server.route("/api/campaigns/current", response);

        CampaignRepository repository = repositoryFor(server);
        QVERIFY_THROWS_EXCEPTION(ConnectionError, test::waitFor(repository.current()));
    }
};

// No GUI is needed, but the application object is: the local server and the client both depend on
// its event loop.
QTEST_GUILESS_MAIN(TestCampaignRepository)
#include "test_campaign_repository.moc"
