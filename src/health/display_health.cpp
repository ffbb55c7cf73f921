/*
 * Gathers the program's reports into one set of facts and judges them into a verdict. The
 * reporting methods store what they are told and then, save for setDisplay() and cacheFigures(),
 * go through update(), which judges again and decides whether changed() is emitted. A timer takes
 * the same path each beat, so a verdict that moves with the clock is noticed without a new report.
 * verdict() and toJson() judge at the moment of asking and leave the stored state alone.
 */
#include "display_health.h"

#include "health/process_figures.h"
#include "http/url_safety.h"

#include <QJsonValue>

namespace vantra {
namespace {

QJsonValue time(const QDateTime &at)
{
    // A time not yet set becomes JSON null, where toString() would give an empty string.
    return at.isValid() ? QJsonValue(at.toUTC().toString(Qt::ISODate)) : QJsonValue();
}

QJsonValue optional(const std::optional<bool> &value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}

QJsonValue figure(qint64 value)
{
    // Unknown figures are held as negative numbers; null keeps a reader from taking -1 for a
    // measurement.
    return value >= 0 ? QJsonValue(value) : QJsonValue();
}

// describeUrl's text without its quotes: the JSON string quotes it already.
QString shownUrl(const QString &url)
{
    const QString described = describeUrl(url);
    return described.mid(1, described.size() - 2);
}

} // namespace

DisplayHealth::DisplayHealth(QString displayId, QString displayName, QString version, Clock clock,
                             std::chrono::milliseconds beat, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_beat(beat)
{
    m_facts.displayId = std::move(displayId);
    m_facts.displayName = std::move(displayName);
    m_facts.version = std::move(version);
    m_facts.startedAt = m_clock();
    // Judged once before the timer starts, so the first recheck compares with a real verdict and
    // emits only if it has moved since.
    m_lastVerdict = verdict();
    connect(&m_recheck, &QTimer::timeout, this, &DisplayHealth::recheck);
    m_recheck.start(m_beat);
}

// Emits nothing by itself; the new id and name appear when the facts are next read.
void DisplayHealth::setDisplay(const QString &displayId, const QString &displayName)
{
    m_facts.displayId = displayId;
    m_facts.displayName = displayName;
}

// Reporting the same URL at the same index again, as a campaign of one item may do, keeps the
// item's start time and counts no advance. A changed item count emits changed() even when the
// verdict stays.
void DisplayHealth::itemShown(const QString &url, int index, int count, std::chrono::milliseconds turn)
{
    const bool moved = url != m_facts.itemUrl || index != m_facts.itemIndex;
    // Must run before itemSince is set below: its being invalid marks the very first item, which
    // is no advance. Showing A, B, A therefore counts 2.
    if (moved && m_facts.itemSince.isValid())
        ++m_facts.rotationAdvances;
    if (moved || !m_facts.itemSince.isValid())
        m_facts.itemSince = m_clock();
    m_facts.itemUrl = url;
    m_facts.itemIndex = index;
    m_facts.itemTurn = turn;
    // Compared before the new count overwrites the old one; afterwards the two would be equal.
    const bool campaignChanged = count != m_facts.campaignItems;
    m_facts.campaignItems = count;
    update(campaignChanged);
}

void DisplayHealth::itemHoldsTurn()
{
    // itemSince is left alone, so the longer turn is measured from when the item came on, not from
    // this call. The next itemShown() puts a normal turn back.
    m_facts.itemTurn = longestVideoTurn;
    update(false);
}

// Emits changed() even if count and kind equal the previous ones, since a new campaign may have
// the same size. An itemShown() that follows with this count does not announce the campaign again.
void DisplayHealth::campaignSwappedIn(int count, CampaignKind kind)
{
    m_facts.campaignItems = count;
    m_facts.campaignKind = kind;
    m_facts.campaignSince = m_clock();
    update(true);
}

void DisplayHealth::loadEnded(bool ok, const QString &line)
{
    m_facts.lastLoadAt = m_clock();
    m_facts.lastLoadOk = ok;
    m_facts.lastLoadResult = line;
    if (ok) {
        // Copied rather than read from the clock again, so both times are equal after a success. A
        // failed load leaves the last success as it was.
        m_facts.lastSuccessfulLoadAt = m_facts.lastLoadAt;
        ++m_facts.loadsOk;
    } else {
        ++m_facts.loadsFailed;
    }
    update(false);
}

void DisplayHealth::placement(bool customerMonitorPresent, bool fullScreenOnIt, const QString &screenName)
{
    m_facts.customerMonitorPresent = customerMonitorPresent;
    m_facts.fullScreenOnCustomerMonitor = fullScreenOnIt;
    m_facts.screenName = screenName;
    update(false);
}

void DisplayHealth::screenSaverHeld(bool held)
{
    m_facts.screenSaverHeld = held;
    update(false);
}

void DisplayHealth::proofResult(bool ok, const QString &reason)
{
    m_facts.proofOk = ok;
    m_facts.proofReason = reason;
    update(false);
}

// Only stores the figures and does not judge; the next report or beat does so with the new values.
void DisplayHealth::cacheFigures(qint64 bytes, qint64 files, qint64 freeDiskBytes)
{
    m_facts.cacheBytes = bytes;
    m_facts.cacheFiles = files;
    m_facts.freeDiskBytes = freeDiskBytes;
}

Verdict DisplayHealth::verdict() const
{
    // Judged afresh with the current time, so the answer can be ahead of m_lastVerdict until the
    // next update() and its signal.
    return judge(m_facts, m_clock(), m_beat);
}

void DisplayHealth::recheck()
{
    update(false);
}

void DisplayHealth::update(bool campaignChanged)
{
    Verdict now = verdict();
    const bool verdictChanged = now != m_lastVerdict;
    // Stored before the signal goes out, so a slot that reports back into this object is compared
    // with the new verdict and the same change is not emitted twice.
    m_lastVerdict = std::move(now);
    if (verdictChanged || campaignChanged)
        emit changed();
}

QJsonObject DisplayHealth::toJson() const
{
    const Verdict judged = verdict();
    const QDateTime at = m_clock();
    const HealthFacts &f = m_facts;
    // Null stands for "not known" here: the item before one is shown, the campaign's kind while it
    // has no items, and the last load's result before a load has ended. Without those checks the
    // defaults in HealthFacts would read as a whole campaign and a failed load.
    return QJsonObject{
        {QStringLiteral("state"), healthStateName(judged.state)},
        {QStringLiteral("reason"), judged.reason},
        {QStringLiteral("display"),
         QJsonObject{{QStringLiteral("id"), f.displayId}, {QStringLiteral("name"), f.displayName}}},
        {QStringLiteral("version"), f.version},
        {QStringLiteral("at"), time(at)},
        {QStringLiteral("startedAt"), time(f.startedAt)},
        {QStringLiteral("uptimeSeconds"), f.startedAt.secsTo(at)},
        {QStringLiteral("residentMemoryBytes"), processFigures::residentMemoryBytes()},
        {QStringLiteral("item"), f.itemIndex < 0 ? QJsonValue()
                                                 : QJsonObject{{QStringLiteral("url"), shownUrl(f.itemUrl)},
                                                               {QStringLiteral("index"), f.itemIndex},
                                                               {QStringLiteral("since"), time(f.itemSince)}}},
        {QStringLiteral("campaign"),
         QJsonObject{{QStringLiteral("items"), f.campaignItems},
                     {QStringLiteral("kind"),
                      f.campaignItems > 0 ? QJsonValue(campaignKindName(f.campaignKind)) : QJsonValue()},
                     {QStringLiteral("since"), time(f.campaignSince)}}},
        {QStringLiteral("lastLoad"),
         QJsonObject{{QStringLiteral("at"), time(f.lastLoadAt)},
                     {QStringLiteral("ok"), f.lastLoadAt.isValid() ? QJsonValue(f.lastLoadOk) : QJsonValue()},
                     {QStringLiteral("result"), f.lastLoadResult},
                     {QStringLiteral("lastSuccessAt"), time(f.lastSuccessfulLoadAt)}}},
        {QStringLiteral("loads"), QJsonObject{{QStringLiteral("ok"), qint64(f.loadsOk)},
                                              {QStringLiteral("failed"), qint64(f.loadsFailed)}}},
        {QStringLiteral("rotationAdvances"), qint64(f.rotationAdvances)},
        {QStringLiteral("cache"), QJsonObject{{QStringLiteral("bytes"), figure(f.cacheBytes)},
                                              {QStringLiteral("files"), figure(f.cacheFiles)},
                                              {QStringLiteral("freeDiskBytes"), figure(f.freeDiskBytes)}}},
        {QStringLiteral("placement"),
         QJsonObject{{QStringLiteral("customerMonitor"), optional(f.customerMonitorPresent)},
                     {QStringLiteral("fullScreenOnIt"), f.fullScreenOnCustomerMonitor},
                     {QStringLiteral("screen"), f.screenName}}},
        {QStringLiteral("screenSaverHeld"), optional(f.screenSaverHeld)},
        {QStringLiteral("proof"),
         QJsonObject{{QStringLiteral("ok"), optional(f.proofOk)}, {QStringLiteral("reason"), f.proofReason}}},
    };
}

} // namespace vantra
