#pragma once

#include "fleet/fleet_settings.h"
#include "fleet/fleet_topics.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace vantra {

class AnswerThrottle;
class MqttConnection;
class RefreshCoalescer;

// What the fleet link needs from the rest of the program; each may be left empty.
struct FleetLinkInputs
{
    QString tenant;
    QString displayId;
    FleetSettings settings;
    std::function<QJsonObject()> status;          // the health's JSON
    std::function<QByteArray()> screenshot;       // a JPEG of what the customer monitor shows
    std::function<QCoro::Task<>()> refresh;       // a load, as the tray's "Refresh Images"
};

// The display's link to the chain's broker: it says it is online (and, through the broker's last
// will, offline), keeps the retained status up to date, and answers the office's commands on its own
// and the chain's command topic. Everything it reports is a console line; the broker being away,
// refusing or cutting off never reaches the slideshow: the link only tries again later.
class FleetLink final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FleetLink)

public:
    explicit FleetLink(FleetLinkInputs inputs, QObject *parent = nullptr);
    ~FleetLink() override;

    // Starts connecting. False, with one console line and no connection, when the settings cannot
    // be used (a bad URL or topic level, a secret file others may read).
    bool start();

    // Publishes the status now (at most once a second): call it when the verdict or the campaign changes.
    void statusChanged();

    bool isConnected() const;
    // In plain words, for the health's status: "connected", or why not.
    QString brokerState() const { return m_brokerState; }

signals:
    void brokerStateChanged(const QString &state);

private:
    void onConnected();
    void onDisconnected(const QString &reason, bool wasConnected, qint64 retryInMs);
    void onMessage(const QString &topic, const QByteArray &payload);
    void publishStatus(const QString &requestId);
    void publishScreenshot(const QString &requestId);
    void setBrokerState(const QString &state);

    FleetLinkInputs m_inputs;
    FleetTopics m_topics;
    QString m_brokerName;
    std::unique_ptr<MqttConnection> m_connection;
    AnswerThrottle *m_statusAnswers = nullptr;
    AnswerThrottle *m_screenshotAnswers = nullptr;
    RefreshCoalescer *m_refreshes = nullptr;
    QTimer m_statusTimer;
    bool m_everConnected = false;
    QString m_lastFailure;
    QString m_brokerState = QStringLiteral("not started");
};

} // namespace vantra
