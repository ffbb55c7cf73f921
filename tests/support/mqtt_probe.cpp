/*
 * Runs an MQTT client over TLS for tests, with libmosquitto's network thread on one side and the
 * test's thread on the other. The constructor already starts connecting; connect() only waits for
 * the login's answer and then subscribes. The callbacks write the answers and messages into the
 * shared State under its mutex, and the readers copy them out under the same mutex. Only the two
 * waits in connect() need the condition variable, so an arriving message notifies nobody.
 */
#include "mqtt_probe.h"

#include "test_broker.h"

#include <QDebug>
#include <QUuid>

#include <mosquitto.h>

#include <condition_variable>
#include <mutex>

namespace vantra::test {

struct MqttProbe::State
{
    mosquitto *mosq = nullptr;
    mutable std::mutex mutex;
    std::condition_variable changed;
    // -1 until the broker answers the login; then its code, where 0 means accepted.
    int connack = -1;
    int subscribed = 0;
    QList<Message> received;
};

MqttProbe::MqttProbe(const TestBroker &broker, const QString &user, const QByteArray &password)
    : m_state(std::make_unique<State>())
{
    mosquitto_lib_init();
    const QByteArray id = "probe-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // The State's address goes to each callback as `self`, so it must outlive the client. The
    // random id matters because a broker drops an earlier client when another logs in with the
    // same id.
    m_state->mosq = mosquitto_new(id.constData(), true, m_state.get());
    mosquitto_username_pw_set(m_state->mosq, user.toUtf8().constData(), password.constData());
    mosquitto_tls_set(m_state->mosq, broker.caFile().toLocal8Bit().constData(), nullptr, nullptr, nullptr, nullptr);
    mosquitto_connect_callback_set(m_state->mosq, [](mosquitto *, void *self, int rc) {
        auto *state = static_cast<State *>(self);
        std::lock_guard lock(state->mutex);
        state->connack = rc;
        state->changed.notify_all();
    });
    mosquitto_subscribe_callback_set(m_state->mosq, [](mosquitto *, void *self, int, int, const int *) {
        auto *state = static_cast<State *>(self);
        std::lock_guard lock(state->mutex);
        ++state->subscribed;
        state->changed.notify_all();
    });
    mosquitto_message_callback_set(m_state->mosq, [](mosquitto *, void *self, const mosquitto_message *message) {
        auto *state = static_cast<State *>(self);
        std::lock_guard lock(state->mutex);
        // The payload is copied because libmosquitto frees the message once the callback returns.
        state->received.append(Message{QString::fromUtf8(message->topic),
                                       QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
                                       message->retain, std::chrono::steady_clock::now()});
    });
    // The callbacks are set before this, so no answer can arrive unheard.
    mosquitto_connect_async(m_state->mosq, "127.0.0.1", broker.port(), 30);
    mosquitto_loop_start(m_state->mosq);
}

MqttProbe::~MqttProbe()
{
    // Disconnecting comes first: without force, stopping the loop waits for the thread, which ends
    // only after a disconnect.
    mosquitto_disconnect(m_state->mosq);
    mosquitto_loop_stop(m_state->mosq, false);
    mosquitto_destroy(m_state->mosq);
}

bool MqttProbe::connect(const QStringList &subscriptions)
{
    std::unique_lock lock(m_state->mutex);
    if (!m_state->changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_state->connack != -1; })
        || m_state->connack != 0) {
        qWarning() << "the probe could not connect:" << m_state->connack;
        return false;
    }
    // Acknowledgements add up over calls: with 3 counted before and 2 topics now, the wait ends at
    // 5.
    const int before = m_state->subscribed;
    // The subscribe callback needs this mutex to count.
    lock.unlock();
    for (const QString &topic : subscriptions)
        mosquitto_subscribe(m_state->mosq, nullptr, topic.toUtf8().constData(), 1);
    lock.lock();
    return m_state->changed.wait_for(lock, std::chrono::seconds(60),
                                     [&] { return m_state->subscribed - before == subscriptions.size(); });
}

void MqttProbe::publish(const QString &topic, const QByteArray &payload)
{
    mosquitto_publish(m_state->mosq, nullptr, topic.toUtf8().constData(), int(payload.size()), payload.constData(), 1,
                      false);
}

QList<MqttProbe::Message> MqttProbe::messages(const QString &topic) const
{
    std::lock_guard lock(m_state->mutex);
    QList<Message> found;
    for (const Message &message : m_state->received)
        if (message.topic == topic)
            found.append(message);
    return found;
}

QList<MqttProbe::Message> MqttProbe::allMessages() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->received;
}

std::optional<MqttProbe::Message> MqttProbe::last(const QString &topic) const
{
    const QList<Message> found = messages(topic);
    if (found.isEmpty())
        return std::nullopt;
    return found.last();
}

} // namespace vantra::test
