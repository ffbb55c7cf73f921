/*
 * Calls the helpers directly, with no broker or event loop, and checks both what they return and
 * the text they give when they refuse. The _data slots supply rows to the test of the same name,
 * and a row marks input to be refused by an empty host, a name of -1 or a flag. For such a row the
 * test checks the message in place of a value. No test leaves anything behind for another, so
 * their order does not matter.
 */
#include "fleet/fleet_command.h"
#include "fleet/fleet_settings.h"
#include "fleet/reconnect_backoff.h"
#include "fleet/screenshot_payload.h"
#include "fleet/secret_file.h"
#include "support/noisy_jpeg.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace vantra;

// The fleet link's pieces that need no broker: the broker's URL, the commands, the wait between
// attempts, the secret files and the screenshot's size.
class TestFleetParts : public QObject
{
    Q_OBJECT

private slots:
    // An empty host means that the URL must be refused; the port and tls columns of such a row are
    // not read.
    void brokerUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("tls");
        QTest::newRow("mqtts, its port") << "mqtts://broker.example:8884" << "broker.example" << 8884 << true;
        QTest::newRow("mqtts, default port") << "mqtts://broker.example" << "broker.example" << 8883 << true;
        QTest::newRow("no scheme is TLS") << "broker.example" << "broker.example" << 8883 << true;
        // The port does not choose the transport: 1883 is the usual port for plain MQTT, yet
        // without a scheme the result is still TLS.
        QTest::newRow("no scheme with a port is TLS") << "broker.example:1883" << "broker.example" << 1883 << true;
        QTest::newRow("plain only when named") << "mqtt://broker.example" << "broker.example" << 1883 << false;
        QTest::newRow("another scheme") << "https://broker.example" << "" << 0 << false;
        QTest::newRow("no host") << "mqtts://" << "" << 0 << false;
    }
    void brokerUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, tls);
        QString problem;
        const auto address = parseBrokerUrl(url, &problem);
        if (host.isEmpty()) {
            QVERIFY(!address);
            // The message has to quote the URL, so that whoever reads it can tell which setting is
            // meant.
            QVERIFY2(problem.contains(url), qPrintable(problem));
            return;
        }
        QVERIFY2(address, qPrintable(problem));
        QCOMPARE(address->host, host);
        QCOMPARE(address->port, port);
        QCOMPARE(address->tls, tls);
    }

    void command_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("name"); // -1: refused
        QTest::addColumn<QString>("requestIdOrProblem");
        QTest::newRow("refresh") << QByteArray(R"({"command":"refresh","request_id":"r1"})")
                                 << int(FleetCommand::Name::Refresh) << "r1";
        // The id is optional: left out, it comes back as an empty text and the command is still
        // accepted.
        QTest::newRow("screenshot, no id") << QByteArray(R"({"command":"screenshot"})")
                                           << int(FleetCommand::Name::Screenshot) << "";
        QTest::newRow("status") << QByteArray(R"({"command":"status","request_id":"s"})")
                                << int(FleetCommand::Name::Status) << "s";
        QTest::newRow("unknown") << QByteArray(R"({"command":"reboot"})") << -1 << "unknown command \"reboot\"";
        QTest::newRow("no name") << QByteArray(R"({"request_id":"x"})") << -1 << "no command name";
        QTest::newRow("not JSON") << QByteArray("refresh") << -1 << "not a JSON object";
        QTest::newRow("an array") << QByteArray("[1]") << -1 << "not a JSON object";
        // A number is refused, neither turned into text nor treated as a missing id.
        QTest::newRow("id not a text") << QByteArray(R"({"command":"status","request_id":5})") << -1
                                       << "request_id is not a text";
        // A valid status command padded to 5029 bytes, so the size limit is the only thing that
        // can refuse it.
        QTest::newRow("oversized") << (QByteArray(R"({"command":"status","pad":")") + QByteArray(5000, 'x') + "\"}")
                                   << -1 << "more than the 4096";
    }
    void command()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, name);
        QFETCH(QString, requestIdOrProblem);
        const auto parsed = parseFleetCommand(payload);
        // The table keeps the enumerator as an int to make room for -1, which works as long as no
        // enumerator is negative.
        if (name < 0) {
            QVERIFY(std::holds_alternative<QString>(parsed));
            QVERIFY2(std::get<QString>(parsed).contains(requestIdOrProblem), qPrintable(std::get<QString>(parsed)));
            return;
        }
        QVERIFY(std::holds_alternative<FleetCommand>(parsed));
        QCOMPARE(int(std::get<FleetCommand>(parsed).name), name);
        QCOMPARE(std::get<FleetCommand>(parsed).requestId, requestIdOrProblem);
    }

    // Doubling from a second to a minute, each wait in the upper half of its bound, so that
    // displays that failed together spread out; a held connection starts again from a second.
    void backoffGrowsWithJitterUpToAMinute()
    {
        ReconnectBackoff backoff;
        // The bound runs 1000, 2000, 4000, 8000, 16000, 32000 and then 60000, since 64000 is cut
        // to the ceiling. The third wait must thus lie between 2000 and 4000 ms, and the last six
        // of the twelve are taken at the ceiling.
        qint64 bound = 1000;
        for (int attempt = 0; attempt < 12; ++attempt) {
            const qint64 wait = backoff.next().count();
            QVERIFY2(wait >= bound / 2 && wait <= bound, qPrintable(QString::number(wait)));
            bound = std::min<qint64>(bound * 2, 60000);
        }
        // The loop above has brought the backoff to its ceiling, where the bound no longer
        // changes. Without jitter, all fifty draws would be one value.
        QSet<qint64> draws;
        for (int i = 0; i < 50; ++i)
            draws.insert(backoff.next().count());
        QVERIFY2(draws.size() > 10, "the waits at the ceiling are not spread");
        backoff.reset();
        // Without the reset this wait would be at least 30000 ms.
        QVERIFY(backoff.next().count() <= 1000);
    }

    void secretFile_data()
    {
        QTest::addColumn<int>("permissions");
        QTest::addColumn<bool>("refused");
        QTest::newRow("owner only") << int(QFileDevice::ReadOwner | QFileDevice::WriteOwner) << false;
        QTest::newRow("group may read") << int(QFileDevice::ReadOwner | QFileDevice::ReadGroup) << true;
        QTest::newRow("others may read") << int(QFileDevice::ReadOwner | QFileDevice::ReadOther) << true;
        // Write access alone is enough for a refusal, even when others cannot read the file.
        QTest::newRow("others may write") << int(QFileDevice::ReadOwner | QFileDevice::WriteOther) << true;
    }
    void secretFile()
    {
        QFETCH(int, permissions);
        QFETCH(bool, refused);
#ifdef Q_OS_WIN
        // The row that is accepted still runs on Windows.
        if (refused)
            QSKIP("Windows keeps a file's access in ACLs, which the permission bits do not show");
#endif
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("password"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("s3cret-value\n");
        file.close();
        // Sets the whole mode, so the outcome does not depend on the umask the file was created
        // under.
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(permissions) | QFileDevice::ReadUser));
        QString problem;
        const auto secret = readSecretLine(path, &problem);
        QCOMPARE(!secret, refused);
        if (refused) {
            QVERIFY2(problem.contains(path) && problem.contains(QStringLiteral("other users")), qPrintable(problem));
            // The message names the file but may not carry any of its content, as it can end up in
            // a log.
            QVERIFY(!problem.contains(QStringLiteral("s3cret")));
        } else {
            // The line break at the end of the file is not part of the secret.
            QCOMPARE(*secret, QByteArray("s3cret-value"));
        }
    }

    void thumbnailAtMost100KB()
    {
        const QByteArray large = test::noisyJpeg(1920, 1080);
        // Makes sure that the input really is over the limit, or the checks below would hold
        // without any shrinking.
        QVERIFY(large.size() > maxThumbnailBytes);
        const QByteArray thumbnail = jpegThumbnail(large);
        QVERIFY(!thumbnail.isEmpty());
        QVERIFY(thumbnail.size() <= maxThumbnailBytes);
        QVERIFY(thumbnail.startsWith("\xFF\xD8"));
        QVERIFY(!QImage::fromData(thumbnail, "JPEG").isNull());
        const QByteArray small = test::noisyJpeg(64, 36);
        // A picture that already fits comes back byte for byte, not encoded a second time.
        QCOMPARE(jpegThumbnail(small), small);
        // Data that cannot be decoded gives an empty result, which a caller has to check for.
        QVERIFY(jpegThumbnail("no picture").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFleetParts)
#include "test_fleet_parts.moc"
