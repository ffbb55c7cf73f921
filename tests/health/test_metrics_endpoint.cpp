#include "core/console.h"
#include "health/display_health.h"
#include "health/metrics_endpoint.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using vantra::CampaignKind;
using vantra::DisplayHealth;
using vantra::MetricsAddress;
using vantra::MetricsEndpoint;

namespace {

struct Reply
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

Reply fetch(quint16 port, const QByteArray &method = QByteArrayLiteral("GET"))
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)));
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.wait(20'000))
        return {};
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
}

MetricsAddress anyFreePort()
{
    MetricsAddress address;
    address.port = 0;
    return address;
}

} // namespace

class TestMetricsEndpoint : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_lines.clear();
        vantra::console::setSink([this](const QString &text, bool) { m_lines << text; });
    }
    void cleanup() { vantra::console::setSink({}); }

    // A scrape of the running endpoint holds the health and the process figures, in a form that
    // promtool finds nothing wrong with, and no URL of the campaign.
    void scrape()
    {
        DisplayHealth health(QStringLiteral("cfd-7f3a"), QStringLiteral("Bakery \"till\" 2"),
                             QStringLiteral("0.1.0"));
        health.placement(true, true, QStringLiteral("HDMI-1"));
        health.loadEnded(true, QStringLiteral("[\"https://user:s3cret@cdn.example/a.jpg\"]"));
        health.campaignSwappedIn(2, CampaignKind::partial);
        health.itemShown(QStringLiteral("https://user:s3cret@cdn.example/a.jpg"), 0, 2, 5s);
        health.cacheFigures(123456, 2, 987654321);
        MetricsEndpoint endpoint(health);
        QVERIFY(endpoint.listen(anyFreePort()));
        QVERIFY(endpoint.port() != 0);

        const Reply reply = fetch(endpoint.port());
        QCOMPARE(reply.status, 200);
        QVERIFY2(reply.contentType.startsWith("text/plain; version=0.0.4"), reply.contentType.constData());
        const QByteArray &text = reply.body;
        for (const char *expected : {
                 "vantra_cfd_build_info{version=\"0.1.0\",display_id=\"cfd-7f3a\",display_name=\"Bakery "
                 "\\\"till\\\" 2\"} 1\n",
                 "vantra_cfd_health_state{state=\"degraded\"} 1\n",
                 "vantra_cfd_health_state{state=\"failing\"} 0\n",
                 "vantra_cfd_campaign_items 2\n",
                 "vantra_cfd_campaign_kind{kind=\"partial\"} 1\n",
                 "vantra_cfd_item_index 0\n",
                 "vantra_cfd_loads_total{result=\"ok\"} 1\n",
                 "vantra_cfd_cache_bytes 123456\n",
                 "vantra_cfd_cache_disk_free_bytes 987654321\n",
                 "vantra_cfd_rotation_stalled 0\n",
                 "process_resident_memory_bytes ",
                 "process_cpu_seconds_total ",
                 "process_start_time_seconds ",
             })
            QVERIFY2(text.contains(expected), expected);
        QVERIFY(!text.contains("s3cret"));
        QVERIFY(!text.contains("cdn.example"));

#if defined(VANTRA_TEST_PROMTOOL)
        QProcess promtool;
        promtool.start(QStringLiteral(VANTRA_TEST_PROMTOOL),
                       {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(promtool.waitForStarted());
        promtool.write(text);
        promtool.closeWriteChannel();
        QVERIFY(promtool.waitForFinished(60'000));
        const QByteArray said = promtool.readAllStandardOutput() + promtool.readAllStandardError();
        QVERIFY2(said.isEmpty(), said.constData());
        QCOMPARE(promtool.exitCode(), 0);
#endif
    }

    // Read-only: nothing but GET /metrics.
    void nothingToWrite()
    {
        DisplayHealth health({}, {}, QStringLiteral("0.1.0"));
        MetricsEndpoint endpoint(health);
        QVERIFY(endpoint.listen(anyFreePort()));
        for (const QByteArray &method :
             {QByteArrayLiteral("POST"), QByteArrayLiteral("PUT"), QByteArrayLiteral("DELETE")}) {
            const Reply reply = fetch(endpoint.port(), method);
            QVERIFY2(reply.status >= 400, method.constData());
        }
    }

    // An address that cannot be listened on is one line, and the program goes on without /metrics.
    void cannotListen_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("line");
        QTest::newRow("port taken") << "taken"
                                    << "Cannot serve /metrics on 127.0.0.1:%1: ";
        QTest::newRow("not this machine's address") << "192.0.2.1:9733"
                                                    << "Cannot serve /metrics on 192.0.2.1:9733: ";
    }
    void cannotListen()
    {
        QFETCH(QString, address);
        QFETCH(QString, line);
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        if (address == QLatin1String("taken"))
            address = QStringLiteral("127.0.0.1:%1").arg(taken.serverPort());
        line = line.arg(taken.serverPort());
        DisplayHealth health({}, {}, QStringLiteral("0.1.0"));
        MetricsEndpoint endpoint(health);
        QVERIFY(!endpoint.listen(MetricsAddress::parse(address)));
        QCOMPARE(endpoint.port(), 0);
        QCOMPARE(m_lines.size(), 1);
        QVERIFY2(m_lines[0].startsWith(line), qPrintable(m_lines[0]));
        QVERIFY2(m_lines[0].endsWith(QLatin1String(". The display goes on without it.")),
                 qPrintable(m_lines[0]));
    }

    // An unusable setting is said on the console when the endpoint starts, which then takes the
    // default address (whether another program holds that port here does not matter).
    void unusableSettingIsSaid()
    {
        DisplayHealth health({}, {}, QStringLiteral("0.1.0"));
        MetricsEndpoint endpoint(health);
        endpoint.listen(MetricsAddress::parse(QStringLiteral("till2.shop:9733")));
        QVERIFY(!m_lines.isEmpty());
        QCOMPARE(m_lines[0], QStringLiteral("The metrics address \"till2.shop:9733\" cannot be used: \"till2.shop\" is "
                                            "no IP address; /metrics is served on 127.0.0.1:9733."));
        QCOMPARE(m_lines.size(), 2);
        QVERIFY2(m_lines[1].contains(QLatin1String("127.0.0.1:9733")), qPrintable(m_lines[1]));
    }

    // The setting: unusable text says why and keeps the default address.
    void setting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("listens");
        QTest::addColumn<QString>("problem");
        const QString keeps = QStringLiteral("; /metrics is served on 127.0.0.1:9733.");
        QTest::newRow("none") << ""
                              << "127.0.0.1:9733"
                              << "";
        QTest::newRow("off") << "off"
                             << "off"
                             << "";
        QTest::newRow("all interfaces") << "0.0.0.0:9100"
                                        << "0.0.0.0:9100"
                                        << "";
        QTest::newRow("IPv6") << "[::1]:9733"
                              << "[::1]:9733"
                              << "";
        QTest::newRow("no port") << "127.0.0.1"
                                 << "127.0.0.1:9733"
                                 << "The metrics address \"127.0.0.1\" cannot be used: it has no port (write "
                                    "address:port, or off)" +
                                        keeps;
        QTest::newRow("a host name")
            << "till2.shop:9733"
            << "127.0.0.1:9733"
            << "The metrics address \"till2.shop:9733\" cannot be used: \"till2.shop\" is "
               "no IP address" +
                   keeps;
        QTest::newRow("port out of range")
            << "127.0.0.1:70000"
            << "127.0.0.1:9733"
            << "The metrics address \"127.0.0.1:70000\" cannot be used: the port "
               "must be a number from 1 to 65535" +
                   keeps;
        QTest::newRow("port zero")
            << "127.0.0.1:0"
            << "127.0.0.1:9733"
            << "The metrics address \"127.0.0.1:0\" cannot be used: the port must be a "
               "number from 1 to 65535" +
                   keeps;
        QTest::newRow("IPv6 without brackets") << "::1:9733"
                                               << "127.0.0.1:9733"
                                               << "The metrics address \"::1:9733\" cannot be used: an IPv6 "
                                                  "address goes in brackets, [::1]:9733" +
                                                      keeps;
    }
    void setting()
    {
        QFETCH(QString, text);
        QFETCH(QString, listens);
        QFETCH(QString, problem);
        const MetricsAddress address = MetricsAddress::parse(text);
        QCOMPARE(address.toString(), listens);
        QCOMPARE(address.problem, problem);
    }

private:
    QStringList m_lines;
};

QTEST_GUILESS_MAIN(TestMetricsEndpoint)
#include "test_metrics_endpoint.moc"
