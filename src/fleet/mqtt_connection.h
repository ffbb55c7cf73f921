#pragma once

#include "fleet/fleet_settings.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace vantra {

struct MqttConnectionOptions
{
    BrokerAddress address;
    QString clientId;
    QString caFile; // none: the system's
    QString certFile;
    QString keyFile;
    QString username;
    QByteArray password;
    int keepAliveSeconds = 30;
    // Retained: the broker's last will for this client, which it also sends itself on a clean end.
    QString willTopic;
    QByteArray willPayload;
    // Retained on each connect, before anything else.
    QString onlineTopic;
    QByteArray onlinePayload;
    QStringList subscriptions;
};

// One client's connection to an MQTT broker, kept up for as long as the object lives: libmosquitto
// runs on a thread of its own, so that DNS, TCP, TLS and a broker that is away never hold up the UI
// thread, and what it reports arrives there as queued signals. When the broker cannot be reached,
// refuses the login or cuts the connection, it tries again after a growing, jittered wait (up to a
// minute), for ever. Destroying it ends the session cleanly (the will's message, then DISCONNECT),
// waiting a few seconds at most.
class MqttConnection final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MqttConnection)

public:
    explicit MqttConnection(MqttConnectionOptions options, QObject *parent = nullptr);
    ~MqttConnection() override;

    void start();
    bool isConnected() const;
    // QoS 1. False (and nothing sent) while there is no connection.
    bool publish(const QString &topic, const QByteArray &payload, bool retained);

signals:
    // Connected, the online message sent, and the subscriptions granted.
    void connected();
    // The connection ended (wasConnected) or an attempt failed; the next comes in retryInMs.
    void disconnected(const QString &reason, bool wasConnected, qint64 retryInMs);
    void messageArrived(const QString &topic, const QByteArray &payload);

private:
    struct Worker;
    std::shared_ptr<Worker> m_worker;
};

} // namespace vantra
