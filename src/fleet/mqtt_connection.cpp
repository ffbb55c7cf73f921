#include "fleet/mqtt_connection.h"

#include "fleet/reconnect_backoff.h"

#include <QMetaObject>
#include <QRegularExpression>

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace vantra {
namespace {

using Clock = std::chrono::steady_clock;

// A connection that gets no CONNACK in this time is given up and tried again.
constexpr auto connectDeadline = std::chrono::seconds(30);
// How long a clean end may wait for the broker to take the offline message and the DISCONNECT.
constexpr auto goodbyeDeadline = std::chrono::seconds(3);

void initLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// libmosquitto's and OpenSSL's words, made to fit in a line of ours.
QString plain(QString text)
{
    static const QRegularExpression openSslPrefix(QStringLiteral("^OpenSSL Error\\[\\d+\\]: "));
    if (text.contains(openSslPrefix))
        text = QStringLiteral("TLS failed: ") + text.remove(openSslPrefix);
    text.remove(QStringLiteral("Connection Refused: "));
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString errorText(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return plain(QString::fromUtf8(mosquitto_strerror(rc)));
}

// A key with a passphrase is not supported: without this OpenSSL would ask for it on the terminal.
int noKeyPassphrase(char *, int, int, void *)
{
    return 0;
}

} // namespace

struct MqttConnection::Worker
{
    MqttConnectionOptions options;
    mosquitto *mosq = nullptr;
    std::atomic<bool> connected = false;

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool started = false;
    bool done = false;
    MqttConnection *owner = nullptr; // under mutex; cleared when the owner goes

    // Only on the worker's thread:
    QString lastError;
    QString refusal;
    int goodbyeMid = -1;
    std::atomic<bool> goodbyeSent = false;
    bool sessionWasUp = false;
    qsizetype subscriptionsPending = 0;
    ReconnectBackoff backoff;

    void post(std::function<void(MqttConnection &)> call)
    {
        std::lock_guard lock(mutex);
        if (owner)
            QMetaObject::invokeMethod(owner, [owner = owner, call = std::move(call)] { call(*owner); },
                                      Qt::QueuedConnection);
    }

    bool shouldStop()
    {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Waits for the given time or until the owner goes; true if it went.
    bool sleepOrStop(std::chrono::milliseconds wait)
    {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, wait, [this] { return stopping; });
    }

    QString setUp();
    void run();
    QString runSession();
    void sayGoodbye();

    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onSubscribe(mosquitto *, void *self, int mid, int count, const int *grantedQos);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onPublish(mosquitto *, void *self, int mid);
    static void onLog(mosquitto *, void *self, int level, const char *text);
};

void MqttConnection::Worker::onConnect(mosquitto *mosq, void *self, int rc)
{
    auto *worker = static_cast<Worker *>(self);
    if (rc != 0) {
        worker->refusal = QStringLiteral("the broker refused the connection: %1")
                              .arg(plain(QString::fromUtf8(mosquitto_connack_string(rc))));
        return;
    }
    const MqttConnectionOptions &options = worker->options;
    worker->subscriptionsPending = options.subscriptions.size();
    for (const QString &topic : options.subscriptions)
        mosquitto_subscribe(mosq, nullptr, topic.toUtf8().constData(), 1);
    if (!options.onlineTopic.isEmpty())
        mosquitto_publish(mosq, nullptr, options.onlineTopic.toUtf8().constData(), int(options.onlinePayload.size()),
                          options.onlinePayload.constData(), 1, true);
    worker->connected = true;
    worker->sessionWasUp = true;
    worker->backoff.reset();
    if (worker->subscriptionsPending == 0)
        worker->post([](MqttConnection &connection) { emit connection.connected(); });
}

// Connected is said only once the broker has the subscriptions: a command sent earlier would be lost.
void MqttConnection::Worker::onSubscribe(mosquitto *, void *self, int, int, const int *)
{
    auto *worker = static_cast<Worker *>(self);
    if (worker->subscriptionsPending > 0 && --worker->subscriptionsPending == 0)
        worker->post([](MqttConnection &connection) { emit connection.connected(); });
}

void MqttConnection::Worker::onDisconnect(mosquitto *, void *self, int)
{
    static_cast<Worker *>(self)->connected = false;
}

void MqttConnection::Worker::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    QString topic = QString::fromUtf8(message->topic);
    QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    static_cast<Worker *>(self)->post([topic = std::move(topic), payload = std::move(payload)](MqttConnection &c) {
        emit c.messageArrived(topic, payload);
    });
}

void MqttConnection::Worker::onPublish(mosquitto *, void *self, int mid)
{
    auto *worker = static_cast<Worker *>(self);
    if (mid == worker->goodbyeMid)
        worker->goodbyeSent = true;
}

void MqttConnection::Worker::onLog(mosquitto *, void *self, int level, const char *text)
{
    // libmosquitto says here why TLS failed (OpenSSL's words); its other lines are of no use to
    // the operator. None of them carries the password.
    if (level & MOSQ_LOG_ERR)
        static_cast<Worker *>(self)->lastError = plain(QString::fromUtf8(text));
}

QString MqttConnection::Worker::setUp()
{
    initLibraryOnce();
    mosq = mosquitto_new(options.clientId.toUtf8().constData(), true, this);
    if (!mosq)
        return QStringLiteral("the MQTT client could not be made: %1").arg(errorText(MOSQ_ERR_ERRNO));
    mosquitto_threaded_set(mosq, true);
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq, onConnect);
    mosquitto_disconnect_callback_set(mosq, onDisconnect);
    mosquitto_subscribe_callback_set(mosq, onSubscribe);
    mosquitto_message_callback_set(mosq, onMessage);
    mosquitto_publish_callback_set(mosq, onPublish);
    mosquitto_log_callback_set(mosq, onLog);
    if (!options.willTopic.isEmpty()) {
        const int rc = mosquitto_will_set(mosq, options.willTopic.toUtf8().constData(), int(options.willPayload.size()),
                                          options.willPayload.constData(), 1, true);
        if (rc != MOSQ_ERR_SUCCESS)
            return QStringLiteral("the last will could not be set: %1").arg(errorText(rc));
    }
    if (!options.username.isEmpty()) {
        const int rc = mosquitto_username_pw_set(mosq, options.username.toUtf8().constData(),
                                                 options.password.isNull() ? nullptr : options.password.constData());
        if (rc != MOSQ_ERR_SUCCESS)
            return QStringLiteral("the user name could not be set: %1").arg(errorText(rc));
    }
    if (options.address.tls) {
        const QByteArray ca = options.caFile.toLocal8Bit();
        const QByteArray cert = options.certFile.toLocal8Bit();
        const QByteArray key = options.keyFile.toLocal8Bit();
        const char *capath = nullptr;
        if (ca.isEmpty()) {
            mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
#ifndef Q_OS_WIN
            capath = "/etc/ssl/certs"; // libmosquitto asks for a CA file or folder besides the system's store
#endif
        }
        const int rc = mosquitto_tls_set(mosq, ca.isEmpty() ? nullptr : ca.constData(), capath,
                                         cert.isEmpty() ? nullptr : cert.constData(),
                                         key.isEmpty() ? nullptr : key.constData(), noKeyPassphrase);
        if (rc != MOSQ_ERR_SUCCESS)
            return QStringLiteral("TLS could not be set up (CA file, certificate or key): %1").arg(errorText(rc));
        // The server's certificate is verified, and its name against the host.
        mosquitto_tls_opts_set(mosq, 1, nullptr, nullptr);
        mosquitto_tls_insecure_set(mosq, false);
    }
    return {};
}

QString MqttConnection::Worker::runSession()
{
    lastError.clear();
    refusal.clear();
    sessionWasUp = false;
    int rc = mosquitto_connect_async(mosq, options.address.host.toUtf8().constData(), options.address.port,
                                     options.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS)
        return lastError.isEmpty() ? errorText(rc) : lastError;
    const auto deadline = Clock::now() + connectDeadline;
    while (!shouldStop()) {
        rc = mosquitto_loop(mosq, 500, 1);
        if (!refusal.isEmpty())
            return refusal;
        if (rc != MOSQ_ERR_SUCCESS)
            return lastError.isEmpty() ? errorText(rc) : lastError;
        if (!connected) {
            // A failed TLS handshake closes the socket without any callback: seen only here.
            if (mosquitto_socket(mosq) == -1)
                return lastError.isEmpty() ? QStringLiteral("the connection was closed") : lastError;
            if (Clock::now() > deadline)
                return QStringLiteral("no answer from the broker in %1 s").arg(connectDeadline.count());
        }
    }
    return {};
}

void MqttConnection::Worker::sayGoodbye()
{
    if (!connected)
        return;
    // A clean DISCONNECT makes the broker drop the will, so the display says it itself.
    if (!options.willTopic.isEmpty()) {
        int mid = 0;
        goodbyeMid = -2;
        if (mosquitto_publish(mosq, &mid, options.willTopic.toUtf8().constData(), int(options.willPayload.size()),
                              options.willPayload.constData(), 1, true)
            == MOSQ_ERR_SUCCESS) {
            goodbyeMid = mid;
            const auto deadline = Clock::now() + goodbyeDeadline;
            while (!goodbyeSent && connected && Clock::now() < deadline)
                if (mosquitto_loop(mosq, 100, 1) != MOSQ_ERR_SUCCESS)
                    break;
        }
    }
    mosquitto_disconnect(mosq);
    // Written out by hand: mosquitto_loop() once disconnecting closes the socket before the
    // DISCONNECT has gone, and the broker, seeing a connection merely closed, sends the will.
    const auto deadline = Clock::now() + goodbyeDeadline;
    while (mosquitto_socket(mosq) != -1 && Clock::now() < deadline)
        if (mosquitto_loop_write(mosq, 1) != MOSQ_ERR_SUCCESS)
            break;
}

void MqttConnection::Worker::run()
{
    if (const QString problem = setUp(); !problem.isEmpty()) {
        post([problem](MqttConnection &c) { emit c.disconnected(problem, false, -1); });
    } else {
        while (!shouldStop()) {
            const QString reason = runSession();
            if (shouldStop())
                break;
            connected = false;
            const bool wasConnected = sessionWasUp;
            mosquitto_disconnect(mosq);
            const auto wait = backoff.next();
            post([reason, wasConnected, wait](MqttConnection &c) {
                emit c.disconnected(reason, wasConnected, wait.count());
            });
            if (sleepOrStop(wait))
                break;
        }
        sayGoodbye();
    }
    if (mosq)
        mosquitto_destroy(mosq);
    mosq = nullptr;
    std::lock_guard lock(mutex);
    done = true;
    wake.notify_all();
}

MqttConnection::MqttConnection(MqttConnectionOptions options, QObject *parent)
    : QObject(parent), m_worker(std::make_shared<Worker>())
{
    m_worker->options = std::move(options);
    m_worker->owner = this;
}

MqttConnection::~MqttConnection()
{
    std::unique_lock lock(m_worker->mutex);
    m_worker->owner = nullptr;
    m_worker->stopping = true;
    m_worker->wake.notify_all();
    if (!m_worker->started)
        return;
    // A thread stuck in DNS or a TCP connect is left to end on its own; it holds its state itself.
    m_worker->wake.wait_for(lock, goodbyeDeadline * 2 + std::chrono::seconds(1), [this] { return m_worker->done; });
}

void MqttConnection::start()
{
    {
        std::lock_guard lock(m_worker->mutex);
        if (m_worker->started)
            return;
        m_worker->started = true;
    }
    std::thread([worker = m_worker] { worker->run(); }).detach();
}

bool MqttConnection::isConnected() const
{
    return m_worker->connected;
}

bool MqttConnection::publish(const QString &topic, const QByteArray &payload, bool retained)
{
    if (!m_worker->connected)
        return false;
    return mosquitto_publish(m_worker->mosq, nullptr, topic.toUtf8().constData(), int(payload.size()),
                             payload.constData(), 1, retained)
           == MOSQ_ERR_SUCCESS;
}

} // namespace vantra
