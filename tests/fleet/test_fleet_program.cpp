#include "support/mqtt_probe.h"
#include "support/temporary_home.h"
#include "support/test_broker.h"
#include "support/test_http_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vantra;
using test::MqttProbe;
using test::TestBroker;

namespace {

constexpr int deadline = 60'000;

} // namespace

// The built program with a broker set: it comes online, loads again on the office's refresh and
// answers it, and says offline when the system ends it.
class TestFleetProgram : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;
    QTemporaryDir m_runtime;
    test::TestHttpServer m_server;
    TestBroker m_broker;
    // The campaign service is reached as <tenant>.<domain>: tenant "127" and domain "0.0.1:<port>".
    // The display's id as an administrator may provision it.
    static inline const QString m_id = QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    const QString m_prefix = QStringLiteral("vantra/127/%1/").arg(m_id);

private slots:
    void initTestCase()
    {
        QVERIFY(m_broker.addLogins({{"127/" + m_id, TestBroker::displayPassword}}));
        QVERIFY(m_broker.start());
        m_server.route("/api/campaigns/current", test::TestResponse::json(R"({"media":[]})"));
        QSettings settings;
        settings.setValue("scheme", "http://");
        settings.setValue("tenant", "127");
        settings.setValue("domain", QStringLiteral("0.0.1:%1").arg(m_server.port()));
        settings.setValue("mqtt_broker_url", m_broker.url());
        settings.setValue("mqtt_ca_file", m_broker.caFile());
        settings.setValue("mqtt_username", "127/" + m_id);
        settings.setValue("mqtt_password_file",
                          m_broker.writeSecretFile(QStringLiteral("password"), TestBroker::displayPassword, 0600));
        settings.setValue("displayId", m_id);
        settings.sync();
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void refreshFromTheOfficeLoadsAndOfflineAtTheEnd()
    {
        MqttProbe office(m_broker, TestBroker::officeUser, TestBroker::officePassword);
        QVERIFY(office.connect({QStringLiteral("vantra/#")}));
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(VANTRA_TEST_PROGRAM));
        QTRY_VERIFY_WITH_TIMEOUT(office.last(m_prefix + QStringLiteral("availability")).has_value(), deadline);
        QCOMPARE(office.last(m_prefix + QStringLiteral("availability"))->payload, QByteArray("online"));
        QTRY_VERIFY_WITH_TIMEOUT(m_server.requestCount("/api/campaigns/current") >= 1, deadline);
        QTRY_VERIFY_WITH_TIMEOUT(office.last(m_prefix + QStringLiteral("status")).has_value(), deadline);
        const int loadsBefore = m_server.requestCount("/api/campaigns/current");

        office.publish(QStringLiteral("vantra/127/all/command"), R"({"command":"refresh","request_id":"office-1"})");
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount("/api/campaigns/current"), loadsBefore + 1, deadline);
        QTRY_COMPARE_WITH_TIMEOUT(QJsonDocument::fromJson(office.last(m_prefix + QStringLiteral("status"))->payload)
                                      .object()
                                      .value(QStringLiteral("request_id"))
                                      .toString(),
                                  QStringLiteral("office-1"), deadline);

        program.terminate();
        QVERIFY(program.waitForFinished(deadline));
        QTRY_COMPARE_WITH_TIMEOUT(office.last(m_prefix + QStringLiteral("availability"))->payload,
                                  QByteArray("offline"), deadline);
        // Said by the program itself: the broker saw a clean end, so no will was sent.
        QTRY_VERIFY2_WITH_TIMEOUT(m_broker.log().contains(("Client vantra/127/" + m_id + " disconnected.").toUtf8()),
                                  m_broker.log().constData(), deadline);
    }
};

QTEST_GUILESS_MAIN(TestFleetProgram)
#include "test_fleet_program.moc"
