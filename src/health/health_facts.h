#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace vantra {

// How the campaign on show came to be shown.
enum class CampaignKind {
    whole,      // every item of the last load
    partial,    // only the items that arrived
    remembered, // the last complete campaign, from the cache
};
QString campaignKindName(CampaignKind kind);

// What the display knows of itself, as plain values: the inputs of the verdict, the status and
// the metrics. Times are UTC; an invalid QDateTime means "not yet".
struct HealthFacts
{
    QString displayId;
    QString displayName;
    QString version;
    QDateTime startedAt;

    // The item on show.
    QString itemUrl;
    int itemIndex = -1;
    QDateTime itemSince;
    // How long the item's turn may last: a picture's beat, or a video's length.
    std::chrono::milliseconds itemTurn{0};

    // The campaign on show; no items: nothing is shown.
    int campaignItems = 0;
    CampaignKind campaignKind = CampaignKind::whole;
    QDateTime campaignSince;

    // The last load, with the console line that told of its end.
    QDateTime lastLoadAt;
    bool lastLoadOk = false;
    QString lastLoadResult;
    QDateTime lastSuccessfulLoadAt;
    quint64 loadsOk = 0;
    quint64 loadsFailed = 0;
    quint64 rotationAdvances = 0;

    // The file cache and the disk it is on; negative: not known.
    qint64 cacheBytes = -1;
    qint64 cacheFiles = -1;
    qint64 freeDiskBytes = -1;

    // Placement: no value until the monitors have been looked at.
    std::optional<bool> customerMonitorPresent;
    bool fullScreenOnCustomerMonitor = false;
    QString screenName;

    // Unknown until the slideshow first asked for the hold.
    std::optional<bool> screenSaverHeld;

    // Proof of display: unknown until a first comparison.
    std::optional<bool> proofOk;
    QString proofReason;
};

} // namespace vantra
