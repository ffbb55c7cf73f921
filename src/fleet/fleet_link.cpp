#include "fleet/fleet_link.h"

#include "core/console.h"
#include "fleet/answer_throttle.h"
#include "fleet/fleet_command.h"
#include "fleet/mqtt_connection.h"
#include "fleet/refresh_coalescer.h"
#include "fleet/screenshot_payload.h"
#include "fleet/secret_file.h"

#include <QDateTime>
#include <QJsonDocument>

#include <variant>

namespace vantra {
namespace {

constexpr auto statusEvery = std::chrono::minutes(1);
constexpr auto answersAtMostEvery = std::chrono::seconds(1);

QString currentTime()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString seconds(qint64 ms)
{
    return QString::number((ms + 500) / 1000);
}

} // namespace

FleetLink::FleetLink(FleetLinkInputs inputs, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_topics(FleetTopics::of(m_inputs.tenant, m_inputs.displayId))
{
    m_statusAnswers = new AnswerThrottle(answersAtMostEvery, [this](const QString &id) { publishStatus(id); }, this);
    m_screenshotAnswers =
        new AnswerThrottle(answersAtMostEvery, [this](const QString &id) { publishScreenshot(id); }, this);
    m_refreshes = new RefreshCoalescer(
        m_inputs.refresh ? m_inputs.refresh : []() -> QCoro::Task<> { co_return; },
        [this](const QString &id) { m_statusAnswers->request(id); }, this);
    m_statusTimer.setInterval(statusEvery);
    connect(&m_statusTimer, &QTimer::timeout, this, [this] { m_statusAnswers->request(); });
}

FleetLink::~FleetLink() = default;

bool FleetLink::start()
{
    const FleetSettings &settings = m_inputs.settings;
    QString problem;
    const auto refuse = [this](const QString &why) {
        console::line(QStringLiteral("Not connecting to the broker: %1").arg(why));
        setBrokerState(QStringLiteral("not connecting: %1").arg(why));
        return false;
    };
    const auto address = parseBrokerUrl(settings.brokerUrl, &problem);
    if (!address)
        return refuse(problem);
    m_brokerName = address->display();
    if (problem = topicLevelProblem(QStringLiteral("tenant"), m_inputs.tenant); !problem.isEmpty())
        return refuse(problem);
    if (problem = topicLevelProblem(QStringLiteral("display id"), m_inputs.displayId); !problem.isEmpty())
        return refuse(problem);

    MqttConnectionOptions options{
        .address = *address,
        .clientId = QStringLiteral("vantra/%1/%2").arg(m_inputs.tenant, m_inputs.displayId),
        .caFile = settings.caFile,
        .certFile = settings.certFile,
        .keyFile = settings.keyFile,
        .username = settings.username,
        .password = {},
        .keepAliveSeconds = settings.keepAliveSeconds,
        .willTopic = m_topics.availability,
        .willPayload = "offline",
        .onlineTopic = m_topics.availability,
        .onlinePayload = "online",
        .subscriptions = {m_topics.command, m_topics.chainCommand},
    };
    if (!settings.passwordFile.isEmpty()) {
        const auto password = readSecretLine(settings.passwordFile, &problem);
        if (!password)
            return refuse(QStringLiteral("the password file %1").arg(problem));
        options.password = *password;
    }
    if (!settings.keyFile.isEmpty()) {
        if (const auto keyProblem = secretFileProblem(settings.keyFile))
            return refuse(QStringLiteral("the key file %1").arg(*keyProblem));
    }
    if ((settings.certFile.isEmpty()) != (settings.keyFile.isEmpty()))
        return refuse(QStringLiteral("a client certificate needs its key, and a key its certificate"));

    m_connection = std::make_unique<MqttConnection>(std::move(options));
    connect(m_connection.get(), &MqttConnection::connected, this, &FleetLink::onConnected);
    connect(m_connection.get(), &MqttConnection::disconnected, this, &FleetLink::onDisconnected);
    connect(m_connection.get(), &MqttConnection::messageArrived, this, &FleetLink::onMessage);
    setBrokerState(QStringLiteral("connecting to %1").arg(m_brokerName));
    m_connection->start();
    return true;
}

void FleetLink::statusChanged()
{
    m_statusAnswers->request();
}

bool FleetLink::isConnected() const
{
    return m_connection && m_connection->isConnected();
}

void FleetLink::onConnected()
{
    console::line(m_everConnected ? QStringLiteral("The connection to the broker %1 is back").arg(m_brokerName)
                                   : QStringLiteral("Connected to the broker %1").arg(m_brokerName));
    m_everConnected = true;
    m_lastFailure.clear();
    setBrokerState(QStringLiteral("connected"));
    m_statusTimer.start();
    publishStatus({});
}

void FleetLink::onDisconnected(const QString &reason, bool wasConnected, qint64 retryInMs)
{
    m_statusTimer.stop();
    if (retryInMs < 0) {
        console::line(QStringLiteral("Not connecting to the broker %1: %2").arg(m_brokerName, reason));
        setBrokerState(QStringLiteral("not connecting: %1").arg(reason));
        return;
    }
    // One line when a connection is lost, and one for each new reason an attempt fails; a broker
    // that stays away for hours does not fill the log.
    if (wasConnected)
        console::line(QStringLiteral("Lost the connection to the broker %1: %2; trying again in %3 s")
                          .arg(m_brokerName, reason, seconds(retryInMs)));
    else if (reason != m_lastFailure)
        console::line(QStringLiteral("Cannot connect to the broker %1: %2; trying again, at least once a minute")
                          .arg(m_brokerName, reason));
    m_lastFailure = reason;
    setBrokerState(QStringLiteral("disconnected: %1").arg(reason));
}

void FleetLink::onMessage(const QString &topic, const QByteArray &payload)
{
    if (topic != m_topics.command && topic != m_topics.chainCommand)
        return;
    const auto parsed = parseFleetCommand(payload);
    if (const auto *problem = std::get_if<QString>(&parsed)) {
        console::line(QStringLiteral("Ignored a command on %1: %2").arg(topic, *problem));
        return;
    }
    const FleetCommand &command = std::get<FleetCommand>(parsed);
    switch (command.name) {
    case FleetCommand::Name::Refresh:
        m_refreshes->request(command.requestId);
        break;
    case FleetCommand::Name::Screenshot:
        m_screenshotAnswers->request(command.requestId);
        break;
    case FleetCommand::Name::Status:
        m_statusAnswers->request(command.requestId);
        break;
    }
}

void FleetLink::publishStatus(const QString &requestId)
{
    if (!isConnected())
        return;
    QJsonObject status = m_inputs.status ? m_inputs.status() : QJsonObject();
    status.insert(QStringLiteral("time"), currentTime());
    if (!requestId.isEmpty())
        status.insert(QStringLiteral("request_id"), requestId);
    m_connection->publish(m_topics.status, QJsonDocument(status).toJson(QJsonDocument::Compact), true);
}

void FleetLink::publishScreenshot(const QString &requestId)
{
    if (!isConnected())
        return;
    const QDateTime takenAt = QDateTime::currentDateTimeUtc();
    const QByteArray thumbnail = jpegThumbnail(m_inputs.screenshot ? m_inputs.screenshot() : QByteArray());
    if (thumbnail.isEmpty()) {
        console::line(QStringLiteral("The office asked for a screenshot, but none could be taken"));
        return;
    }
    m_connection->publish(m_topics.screenshot, screenshotMessage(thumbnail, takenAt, requestId), false);
}

void FleetLink::setBrokerState(const QString &state)
{
    if (state == m_brokerState)
        return;
    m_brokerState = state;
    emit brokerStateChanged(state);
}

} // namespace vantra
