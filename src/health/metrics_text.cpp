/*
 * Writes the display's health as metric families for a scraper. metricsText() walks through the
 * facts in a fixed order and hands each value to Writer, which keeps the name of the current
 * family and puts it before the samples that follow. Times, cache figures and some yes-or-no facts
 * are left out while unknown, so that a missing series is not mistaken for a zero. Nothing is kept
 * between calls: the text is built anew from the health each time.
 */
#include "metrics_text.h"

#include "health/display_health.h"
#include "health/process_figures.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

namespace vantra {
namespace {

QString escaped(QString value)
{
    // The backslash must be replaced first. Done last, it would double the backslashes just added,
    // and the quote in a"b would come out as \\" and end the label value early.
    return value.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'\n', QStringLiteral("\\n"));
}

QString seconds(const QDateTime &at)
{
    // Fixed notation keeps large times out of exponent form: 1700000000123 ms becomes
    // 1700000000.123. An invalid time is not caught here, so callers check those that may be
    // unset.
    return QString::number(at.toMSecsSinceEpoch() / 1000.0, 'f', 3);
}

// Builds the text in order: family() must come before its samples, because sample() takes the name
// from the last family() call.
class Writer
{
public:
    void family(const char *name, const char *type, const char *help)
    {
        m_name = QString::fromLatin1(name);
        // The help text goes in as it is, unlike label values, so it must hold no line break or
        // backslash.
        m_text += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n")
                      .arg(m_name, QString::fromLatin1(help), QString::fromLatin1(type));
    }
    void sample(const QString &value, std::initializer_list<std::pair<const char *, QString>> labels = {})
    {
        // Without labels the braces are left out too, giving "vantra_cfd_item_index -1"; with them
        // a line reads vantra_cfd_loads_total{result="ok"} 3. Passing both texts to one arg() call
        // keeps a "%1" inside a display name from being replaced.
        QStringList pairs;
        for (const auto &[label, text] : labels)
            pairs << QStringLiteral("%1=\"%2\"").arg(QString::fromLatin1(label), escaped(text));
        m_text +=
            m_name + (pairs.isEmpty() ? QString() : u'{' + pairs.join(u',') + u'}') + u' ' + value + u'\n';
    }
    void sample(qint64 value, std::initializer_list<std::pair<const char *, QString>> labels = {})
    {
        sample(QString::number(value), labels);
    }
    QByteArray text() const { return m_text.toUtf8(); }

private:
    QString m_name;
    QString m_text;
};

} // namespace

QByteArray metricsText(const DisplayHealth &health)
{
    // A reference to the live facts, not a copy; the time and the verdict are taken once here and
    // used for the whole text.
    const HealthFacts &f = health.facts();
    const QDateTime now = health.now();
    const Verdict verdict = health.verdict();
    Writer w;

    w.family("vantra_cfd_build_info", "gauge",
             "The program's version and the display's id and name; always 1.");
    // The value is constant; the information is in the labels.
    w.sample(1, {{"version", f.version}, {"display_id", f.displayId}, {"display_name", f.displayName}});

    w.family("vantra_cfd_health_state", "gauge", "The health verdict: 1 for the state the display is in.");
    // States that do not apply are written as 0, so their series do not vanish when the state
    // changes: degraded gives ok 0, degraded 1, failing 0.
    for (HealthState state : {HealthState::ok, HealthState::degraded, HealthState::failing})
        w.sample(verdict.state == state ? 1 : 0, {{"state", healthStateName(state)}});

    w.family("vantra_cfd_campaign_items", "gauge", "Items of the campaign on show; 0 when nothing is shown.");
    w.sample(f.campaignItems);
    w.family("vantra_cfd_campaign_kind", "gauge", "How the campaign on show came: 1 for its kind.");
    // campaignKind starts out as whole, so the item count is checked as well; with nothing on
    // show, all three kinds read 0.
    for (CampaignKind kind : {CampaignKind::whole, CampaignKind::partial, CampaignKind::remembered})
        w.sample(f.campaignItems > 0 && f.campaignKind == kind ? 1 : 0, {{"kind", campaignKindName(kind)}});
    if (f.campaignSince.isValid()) {
        w.family("vantra_cfd_campaign_swapped_in_timestamp_seconds", "gauge",
                 "When the campaign on show was swapped in.");
        w.sample(seconds(f.campaignSince));
    }

    w.family("vantra_cfd_item_index", "gauge",
             "The place of the item on show in the campaign, from 0; -1 for none.");
    w.sample(f.itemIndex);
    if (f.itemSince.isValid()) {
        w.family("vantra_cfd_item_shown_timestamp_seconds", "gauge", "Since when the item on show is shown.");
        w.sample(seconds(f.itemSince));
    }
    w.family("vantra_cfd_rotation_advances_total", "counter", "Times the rotation went on to another item.");
    w.sample(qint64(f.rotationAdvances));
    w.family("vantra_cfd_rotation_stalled", "gauge",
             "1 when an item of a campaign of two or more has outstayed its turn by two beats.");
    // Uses the health's own clock and beat, so a clock set by a test governs this figure too.
    w.sample(rotationStalled(f, now, health.beat()) ? 1 : 0);

    w.family("vantra_cfd_loads_total", "counter", "Campaign loads that ended, by result.");
    // Both results are written even at 0, so a counter exists before its first load ends.
    w.sample(qint64(f.loadsOk), {{"result", QStringLiteral("ok")}});
    w.sample(qint64(f.loadsFailed), {{"result", QStringLiteral("failed")}});
    if (f.lastLoadAt.isValid()) {
        w.family("vantra_cfd_last_load_timestamp_seconds", "gauge", "When the last campaign load ended.");
        w.sample(seconds(f.lastLoadAt));
    }
    if (f.lastSuccessfulLoadAt.isValid()) {
        w.family("vantra_cfd_last_successful_load_timestamp_seconds", "gauge",
                 "When the last campaign load that swapped its campaign in ended.");
        w.sample(seconds(f.lastSuccessfulLoadAt));
    }

    // One check covers both families, as cacheFigures() stores bytes and files together. Its
    // caller must not give known bytes with an unknown file count, or -1 is served as a count.
    if (f.cacheBytes >= 0) {
        w.family("vantra_cfd_cache_bytes", "gauge", "Bytes of the files in the picture cache.");
        w.sample(f.cacheBytes);
        w.family("vantra_cfd_cache_files", "gauge", "Files in the picture cache.");
        w.sample(f.cacheFiles);
    }
    if (f.freeDiskBytes >= 0) {
        w.family("vantra_cfd_cache_disk_free_bytes", "gauge", "Free bytes on the disk of the picture cache.");
        w.sample(f.freeDiskBytes);
    }

    w.family("vantra_cfd_customer_monitor_connected", "gauge", "1 when a customer monitor is connected.");
    // Monitors not yet looked at count as not connected here, while toJson() gives null for them.
    w.sample(f.customerMonitorPresent.value_or(false) ? 1 : 0);
    w.family("vantra_cfd_full_screen_on_customer_monitor", "gauge",
             "1 when the window is full screen on the customer monitor.");
    w.sample(f.fullScreenOnCustomerMonitor ? 1 : 0);
    // Tests whether a value is known, not whether it is true: a hold known to be absent is still
    // written, as 0.
    if (f.screenSaverHeld) {
        w.family("vantra_cfd_screen_saver_held", "gauge", "1 while the screen saver is held off.");
        w.sample(*f.screenSaverHeld ? 1 : 0);
    }
    if (f.proofOk) {
        w.family("vantra_cfd_proof_of_display_ok", "gauge", "1 when the last proof of display matched.");
        w.sample(*f.proofOk ? 1 : 0);
    }

    w.family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
    w.sample(processFigures::residentMemoryBytes());
    w.family("process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.");
    // Formatted here because the qint64 overload would drop the fraction of a second.
    w.sample(QString::number(processFigures::cpuSeconds(), 'f', 3));
    w.family("process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.");
    // Needs no validity check: DisplayHealth sets startedAt from its clock in its constructor.
    w.sample(seconds(f.startedAt));
    return w.text();
}

} // namespace vantra
