#include "verdict.h"

namespace vantra {
namespace {

Verdict failing(QString reason)
{
    return {HealthState::failing, std::move(reason)};
}

Verdict degraded(QString reason)
{
    return {HealthState::degraded, std::move(reason)};
}

QString seconds(qint64 milliseconds)
{
    return QString::number((milliseconds + 500) / 1000);
}

std::optional<Verdict> failingRule(const HealthFacts &facts, const QDateTime &now,
                                   std::chrono::milliseconds beat)
{
    if (facts.campaignItems == 0 && facts.lastLoadAt.isValid())
        return failing(QStringLiteral("Nothing is shown: %1").arg(facts.lastLoadResult));
    if (facts.customerMonitorPresent == false)
        return failing(QStringLiteral("No customer monitor is connected; the window is on %1")
                           .arg(facts.screenName.isEmpty() ? QStringLiteral("the operator's monitor")
                                                           : facts.screenName));
    if (facts.customerMonitorPresent == true && !facts.fullScreenOnCustomerMonitor)
        return failing(
            QStringLiteral("The window is not full screen on the customer monitor; it is on %1")
                .arg(facts.screenName.isEmpty() ? QStringLiteral("another monitor") : facts.screenName));
    if (rotationStalled(facts, now, beat))
        return failing(QStringLiteral("The rotation stalled: item %1 of %2 has been on show for %3 s")
                           .arg(facts.itemIndex + 1)
                           .arg(facts.campaignItems)
                           .arg(seconds(facts.itemSince.msecsTo(now))));
    if (facts.proofOk == false)
        return failing(QStringLiteral("Proof of display fails: %1").arg(facts.proofReason));
    return std::nullopt;
}

std::optional<Verdict> degradedRule(const HealthFacts &facts)
{
    if (facts.campaignItems == 0)
        return degraded(QStringLiteral("Starting: the campaign is loading"));
    if (!facts.customerMonitorPresent)
        return degraded(QStringLiteral("Starting: the window is not placed yet"));
    if (facts.lastLoadAt.isValid() && !facts.lastLoadOk)
        return degraded(QStringLiteral("The last load failed, older pictures stay on show: %1")
                            .arg(facts.lastLoadResult));
    if (facts.campaignKind == CampaignKind::remembered)
        return degraded(QStringLiteral("The remembered campaign (%1 items) is shown from the cache")
                            .arg(facts.campaignItems));
    if (facts.campaignKind == CampaignKind::partial)
        return degraded(
            QStringLiteral("A partial campaign is shown: %1 items arrived").arg(facts.campaignItems));
    if (facts.screenSaverHeld == false)
        return degraded(QStringLiteral("The screen saver is not held off"));
    return std::nullopt;
}

} // namespace

QString healthStateName(HealthState state)
{
    switch (state) {
    case HealthState::ok:
        return QStringLiteral("ok");
    case HealthState::degraded:
        return QStringLiteral("degraded");
    case HealthState::failing:
        return QStringLiteral("failing");
    }
    return {};
}

QString campaignKindName(CampaignKind kind)
{
    switch (kind) {
    case CampaignKind::whole:
        return QStringLiteral("whole");
    case CampaignKind::partial:
        return QStringLiteral("partial");
    case CampaignKind::remembered:
        return QStringLiteral("remembered");
    }
    return {};
}

// A video's turn lasts its length; any item may be late by two beats (a picture still decoding).
bool rotationStalled(const HealthFacts &facts, const QDateTime &now, std::chrono::milliseconds beat)
{
    if (facts.campaignItems < 2 || !facts.itemSince.isValid())
        return false;
    return facts.itemSince.msecsTo(now) > (std::max(facts.itemTurn, beat) + 2 * beat).count();
}

Verdict judge(const HealthFacts &facts, const QDateTime &now, std::chrono::milliseconds beat)
{
    if (std::optional<Verdict> verdict = failingRule(facts, now, beat))
        return *verdict;
    if (std::optional<Verdict> verdict = degradedRule(facts))
        return *verdict;
    // No item number here: the verdict, and with it the fleet's message, changes with the campaign only.
    return {HealthState::ok,
            facts.campaignItems == 1
                ? QStringLiteral("Showing the campaign of 1 item")
                : QStringLiteral("Showing the campaign of %1 items").arg(facts.campaignItems)};
}

} // namespace vantra
