#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace vantra::test {

class TestBroker;

// A second client of the test broker, standing for the office or a monitor: it logs in, subscribes,
// publishes, and keeps every message it receives, which a test reads from its own thread (with
// QTRY_* waits: libmosquitto delivers on a thread of its own).
class MqttProbe final
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        bool retained = false;
        std::chrono::steady_clock::time_point arrived;
    };

    MqttProbe(const TestBroker &broker, const QString &user, const QByteArray &password);
    ~MqttProbe();
    MqttProbe(const MqttProbe &) = delete;
    MqttProbe &operator=(const MqttProbe &) = delete;

    // Connects and subscribes to the topics (filters); waits for the broker's answers. False if not.
    bool connect(const QStringList &subscriptions);
    void publish(const QString &topic, const QByteArray &payload);

    QList<Message> messages(const QString &topic) const;
    QList<Message> allMessages() const;
    std::optional<Message> last(const QString &topic) const;
    int count(const QString &topic) const { return int(messages(topic).size()); }

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace vantra::test
