#include "fleet/fleet_link.h"
#include "support/test_broker.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace vantra;
using test::TestBroker;

namespace {

constexpr int deadline = 60'000;

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

// A display behind NAT reaches Prometheus through the broker: Debian's prometheus-mqtt-exporter,
// configured as docs/monitoring.md says, reads the retained status and serves it as metrics.
class TestFleetPrometheus : public QObject
{
    Q_OBJECT

    QByteArray m_metrics;

    void scrape(quint16 port)
    {
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(
            manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)))));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), deadline);
        m_metrics = reply->readAll();
    }

private slots:
    void theStatusBecomesMetrics()
    {
        TestBroker broker;
        QVERIFY(broker.start());
        FleetLinkInputs inputs;
        inputs.tenant = TestBroker::tenant;
        inputs.displayId = TestBroker::displayId;
        inputs.settings.brokerUrl = broker.url();
        inputs.settings.caFile = broker.caFile();
        inputs.settings.username = TestBroker::displayUser;
        inputs.settings.passwordFile =
            broker.writeSecretFile(QStringLiteral("display-password"), TestBroker::displayPassword, 0600);
        inputs.status = [] { return QJsonObject{{QStringLiteral("state"), QStringLiteral("degraded")}}; };
        FleetLink link(inputs);
        QVERIFY(link.start());
        QTRY_COMPARE_WITH_TIMEOUT(link.brokerState(), QStringLiteral("connected"), deadline);

        const quint16 port = freePort();
        const QString config = broker.writeSecretFile(
            QStringLiteral("mqtt-exporter.yaml"),
            QStringLiteral("mqtt:\n"
                           "  server: ssl://127.0.0.1:%1\n"
                           "  ca_cert: %2\n"
                           "  user: office\n"
                           "  topic_path: vantra/acme/+/status\n"
                           "  device_id_regex: \"vantra/[^/]+/(?P<deviceid>[^/]+)/status\"\n"
                           "  qos: 1\n"
                           "cache:\n"
                           "  timeout: 5m\n"
                           "metrics:\n"
                           "  - prom_name: vantra_display_verdict\n"
                           "    mqtt_name: state\n"
                           "    help: \"The display's verdict: 0 ok, 1 degraded, 2 failing\"\n"
                           "    type: gauge\n"
                           "    string_value_mapping:\n"
                           "      map:\n"
                           "        ok: 0\n"
                           "        degraded: 1\n"
                           "        failing: 2\n"
                           "      error_value: 2\n")
                .arg(broker.port())
                .arg(broker.caFile())
                .toUtf8(),
            0600);
        QProcess exporter;
        exporter.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MQTT2PROM_MQTT_PASSWORD"), QString::fromLatin1(TestBroker::officePassword));
        // Its ca_cert counts only beside a client certificate; Go reads the CAs to trust from here.
        environment.insert(QStringLiteral("SSL_CERT_FILE"), broker.caFile());
        exporter.setProcessEnvironment(environment);
        exporter.start(QStringLiteral("prometheus-mqtt-exporter"),
                       {QStringLiteral("-config"), config, QStringLiteral("-listen-address"), QStringLiteral("127.0.0.1"),
                        QStringLiteral("-listen-port"), QString::number(port)});
        QVERIFY(exporter.waitForStarted(deadline));
        const QByteArray expected = "vantra_display_verdict{sensor=\"shop-1\",topic=\"vantra/acme/shop-1/status\"} 1";
        QTRY_VERIFY_WITH_TIMEOUT((scrape(port), m_metrics.contains(expected)), deadline);
        for (const QByteArray &line : m_metrics.split('\n'))
            if (line.contains("vantra_") || line.startsWith("received_messages"))
                qInfo().noquote() << line;
        exporter.terminate();
        exporter.waitForFinished(deadline);
    }
};

QTEST_GUILESS_MAIN(TestFleetPrometheus)
#include "test_fleet_prometheus.moc"
