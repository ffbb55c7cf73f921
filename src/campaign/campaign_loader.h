#pragma once

#include "campaign/remembered_campaign.h"
#include "health/health_facts.h"
#include "platform/api/file_cache.h"
#include "platform/api/http_client.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>

namespace vantra {

class CampaignScreen;
class PreferenceSource;
struct FetchOutcome;

// Loads the tenant's campaign for the screen attached: the settings, the campaign service's
// "media" list, every picture brought into the file cache, then the finished campaign handed to
// the screen, and its list remembered. A load that started before the one whose campaign is on
// show never hands its campaign over. With nothing on show, a load whose last downloads are slow
// hands over the pictures that are in meanwhile. A failed load leaves the pictures on show; with
// nothing on show it hands over the pictures of the campaign that did arrive, or else the
// remembered campaign when the cache holds all of it. A failure the program expects is one
// console line that says what failed and what the display does; any other is thrown.
class CampaignLoader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CampaignLoader)

public:
    // With nothing on show, how long no download of a load may end, while some are in and others
    // still come, before the ones that are in are shown.
    static constexpr std::chrono::milliseconds defaultSlowDownloadPatience{10'000};

    struct Needs
    {
        PreferenceSource &preferences;
        HttpClientFactory makeClient;
        FileCache &cache;
        RememberedCampaign remembered;
    };

    explicit CampaignLoader(Needs needs);
    ~CampaignLoader() override;

    // The screen shows what the loads hand over from now on; a load starts at once.
    void attach(CampaignScreen &screen);
    // Hands nothing more to the screen; loads under way end without a word.
    void detach(const CampaignScreen &screen);

    // Loads the current campaign and hands it over. Reports an expected failure on the console;
    // throws an unexpected one, and CancelledError when the program is ending.
    QCoro::Task<> load(FileCache::Use use = FileCache::Use::Fresh);

    bool isLoading() const { return m_loadsRunning > 0; }
    // The list of the last campaign loaded whole; empty before the first.
    const QStringList &lastSuccess() const { return m_lastSuccess; }
    // What the last failed load said; empty before the first failure.
    const QString &lastFailure() const { return m_lastFailure; }

    // Lets tests show the pictures that are in sooner.
    static void setSlowDownloadPatience(std::chrono::milliseconds patience);

signals:
    void stateChanged();
    // For the display's health: a load ended, with the line that says how (no URLs: the health is
    // shown to the fleet, and a campaign's URLs may carry passwords); a campaign was handed over.
    void loadEnded(bool ok, const QString &line);
    void campaignHandedOver(int count, vantra::CampaignKind kind);

private:
    bool isOutdated(quint64 load) const;
    bool waitsForSlowDownloads(quint64 load, const QStringList &urls, const FetchOutcome &fetched) const;
    void showWhileSlowOnesDownload(quint64 load, const QStringList &urls, const FetchOutcome &fetched);
    QString showWhatIsLeft(quint64 load, const CampaignPictures &pictures, const QStringList &arrived);
    QCoro::Task<> fetchCampaign(quint64 load, FileCache::Use use, std::function<bool()> screenGone,
                                CampaignPictures &pictures, QStringList &arrived);
    void handOver(const CampaignPictures &pictures, quint64 load, CampaignKind kind);

    Needs m_needs;
    CampaignScreen *m_screen = nullptr;
    // Changes at every attach and detach, so that a load knows whether its screen is still there.
    quint64 m_attachment = 0;
    // Loads are numbered as they start; the campaign on show came from this one (0: none did).
    quint64 m_loadsStarted = 0;
    quint64 m_loadOnShow = 0;
    int m_loadsRunning = 0;
    QStringList m_lastSuccess;
    QString m_lastFailure;
};

} // namespace vantra
