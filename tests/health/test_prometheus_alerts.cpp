#include "health/display_health.h"
#include "health/metrics_endpoint.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using vantra::CampaignKind;
using vantra::DisplayHealth;
using vantra::MetricsAddress;
using vantra::MetricsEndpoint;

namespace {

// Generous: the server's start and its first scrapes wait for the machine, however loaded.
constexpr int deadline = 180'000;

QJsonObject getJson(const QUrl &url)
{
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.wait(10'000) || reply->error() != QNetworkReply::NoError)
        return {};
    return QJsonDocument::fromJson(reply->readAll()).object();
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// Debian's Prometheus, started here with the package's alert rules, scrapes this process, which
// serves the real endpoint with a real health. The rules' waiting times are set to none, so that
// the test waits for scrapes and evaluations only (promtool's test of the rules checks them).
class TestPrometheusAlerts : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_prometheus;
    QUrl m_api;

    QJsonArray alerts()
    {
        return getJson(m_api.resolved(
            QUrl(QStringLiteral("api/v1/alerts"))))[QStringLiteral("data")][QStringLiteral("alerts")]
            .toArray();
    }

    // The alert's labels once it fires; empty while it does not.
    QJsonObject firing(const QString &name)
    {
        for (const QJsonValue alert : alerts()) {
            const QJsonObject labels = alert[QStringLiteral("labels")].toObject();
            if (labels[QStringLiteral("alertname")].toString() == name &&
                alert[QStringLiteral("state")].toString() == QLatin1String("firing"))
                return labels;
        }
        return {};
    }

    bool targetIsUp()
    {
        const QJsonArray targets = getJson(m_api.resolved(
            QUrl(QStringLiteral("api/v1/targets"))))[QStringLiteral("data")][QStringLiteral("activeTargets")]
                                       .toArray();
        return !targets.isEmpty() && targets[0][QStringLiteral("health")].toString() == QLatin1String("up");
    }

    void startPrometheus(quint16 scrapedPort)
    {
        QFile shipped(QStringLiteral(VANTRA_TEST_RULES));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QString rules = QString::fromUtf8(shipped.readAll());
        rules.replace(QRegularExpression(QStringLiteral("\\bfor: \\S+")), QStringLiteral("for: 0s"));
        QFile rulesFile(m_dir.filePath(QStringLiteral("rules.yml")));
        QVERIFY(rulesFile.open(QIODevice::WriteOnly));
        rulesFile.write(rules.toUtf8());
        rulesFile.close();

        QFile config(m_dir.filePath(QStringLiteral("prometheus.yml")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("global:\n"
                                    "  scrape_interval: 1s\n"
                                    "  evaluation_interval: 1s\n"
                                    "rule_files: [rules.yml]\n"
                                    "scrape_configs:\n"
                                    "  - job_name: vantra-cfd\n"
                                    "    static_configs:\n"
                                    "      - targets: ['127.0.0.1:%1']\n")
                         .arg(scrapedPort)
                         .toUtf8());
        config.close();

        const quint16 port = freePort();
        m_api = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        m_prometheus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_prometheus.start(QStringLiteral(VANTRA_TEST_PROMETHEUS),
                           {QStringLiteral("--config.file=") + config.fileName(),
                            QStringLiteral("--storage.tsdb.path=") + m_dir.filePath(QStringLiteral("data")),
                            QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port),
                            QStringLiteral("--log.level=warn")});
        QVERIFY(m_prometheus.waitForStarted());
    }

private slots:
    void cleanup()
    {
        m_prometheus.terminate();
        m_prometheus.waitForFinished(30'000);
    }

    void failingDisplayAndDisplayDownFire()
    {
        QVERIFY(m_dir.isValid());
        DisplayHealth health(QStringLiteral("cfd-7f3a"), QStringLiteral("Till 2"), QStringLiteral("0.1.0"));
        health.placement(true, true, QStringLiteral("HDMI-1"));
        health.loadEnded(true, QStringLiteral("[a]"));
        health.campaignSwappedIn(1, CampaignKind::whole);
        health.itemShown(QStringLiteral("http://shop/a.jpg"), 0, 1, 5s);
        auto endpoint = std::make_unique<MetricsEndpoint>(health);
        MetricsAddress anyPort;
        anyPort.port = 0;
        QVERIFY(endpoint->listen(anyPort));
        startPrometheus(endpoint->port());
        if (QTest::currentTestFailed())
            return;

        QTRY_VERIFY_WITH_TIMEOUT(targetIsUp(), deadline);
        // Healthy, evaluated a few times over: nothing fires.
        QTRY_VERIFY_WITH_TIMEOUT(
            getJson(m_api.resolved(
                QUrl(QStringLiteral("api/v1/query?query=count_over_time(vantra_cfd_build_info[1m])"))))
                    [QStringLiteral("data")][QStringLiteral("result")][0][QStringLiteral("value")][1]
                        .toString()
                        .toInt() >= 3,
            deadline);
        QVERIFY(alerts().isEmpty());

        health.placement(false, false, QStringLiteral("eDP-1"));
        QTRY_VERIFY_WITH_TIMEOUT(!firing(QStringLiteral("VantraCfdDisplayFailing")).isEmpty(), deadline);
        const QJsonObject labels = firing(QStringLiteral("VantraCfdDisplayFailing"));
        QCOMPARE(labels[QStringLiteral("display_name")].toString(), QStringLiteral("Till 2"));
        QCOMPARE(labels[QStringLiteral("display_id")].toString(), QStringLiteral("cfd-7f3a"));

        endpoint.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!firing(QStringLiteral("VantraCfdDisplayDown")).isEmpty(), deadline);
    }
};

QTEST_GUILESS_MAIN(TestPrometheusAlerts)
#include "test_prometheus_alerts.moc"
