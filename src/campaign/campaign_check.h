#pragma once

#include "platform/api/http_client.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

namespace vantra {

class CampaignLoader;
class PreferenceSource;

// Asks the campaign service now and then whether the campaign has changed, so that a new one shows
// without a restart or "Refresh Images". Where the service gave an ETag or Last-Modified the
// question is a conditional request; else the "media" list is compared with the one on show.
// Unchanged, nothing happens: the rotation goes on. Changed, the loader loads as "Refresh Images"
// does. A check while a load runs is skipped. A failing check leaves what is on show: one console
// line when checks start failing, one when they work again.
class CampaignCheck final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CampaignCheck)

public:
    enum class Outcome { unchanged, changed, failed, skipped };
    Q_ENUM(Outcome)

    static constexpr int defaultMinutes = 10;
    static constexpr int maximumMinutes = 24 * 60;
    static inline const QString minutesKey = QStringLiteral("campaignCheckMinutes");

    struct Needs
    {
        PreferenceSource &preferences;
        HttpClientFactory makeClient;
        CampaignLoader &loader;
    };

    // `minute` is the unit of the setting; tests make it short.
    explicit CampaignCheck(Needs needs, std::chrono::milliseconds minute = std::chrono::minutes(1),
                           QObject *parent = nullptr);
    ~CampaignCheck() override;

    // The minutes between checks that the stored setting asks for: 0 turns them off; anything but
    // a whole number from 0 to maximumMinutes is one console line, and the default stands.
    static int minutesFromSetting(const std::optional<QString> &stored);

    // Reads the setting and, unless it turns them off, checks at that interval from now on.
    QCoro::Task<> start();
    bool isRunning() const { return m_timer.isActive(); }

signals:
    void checked(vantra::CampaignCheck::Outcome outcome);

private:
    QCoro::Task<> check();
    QCoro::Task<bool> hasChanged();
    void reportFailure(const QString &why);

    Needs m_needs;
    std::chrono::milliseconds m_minute;
    int m_minutes = defaultMinutes;
    QTimer m_timer;
    bool m_checking = false;
    bool m_failing = false;
    // The service's validators of its last full reply, for that base URL, and that reply's list.
    QString m_validatedUrl;
    HttpClient::Validators m_validators;
    QStringList m_validatedList;
};

} // namespace vantra
