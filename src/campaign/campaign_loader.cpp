#include "campaign_loader.h"

#include "campaign/campaign_screen.h"
#include "campaign/media_urls.h"
#include "campaign/preference_source.h"
#include "campaign/repository/campaign_repository.h"
#include "campaign/settings.h"
#include "core/console.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "http/url_safety.h"

#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace vantra {

// How the fetches of a load ended, so far: the file each fetched URL has, the URLs that failed, and
// the first failure, which fails the load.
struct FetchOutcome
{
    QHash<QString, QString> files;
    QSet<QString> failedUrls;
    std::exception_ptr firstFailure;

    bool hasEnded(const QString &url) const { return files.contains(url) || failedUrls.contains(url); }
};

namespace {

std::chrono::milliseconds slowDownloadPatience = CampaignLoader::defaultSlowDownloadPatience;

const QString notSetUp =
    QStringLiteral("The campaign service is not set up yet: enter its scheme, domain and "
                   "tenant under Settings in the tray menu (tray → Settings)");

// The first failure fails the load and is reported with it; each later one gets a line of its own.
// A fetch cut by the program's end fails the load without a word.
QCoro::Task<> recordOutcome(QString url, QCoro::Task<QString> fetch, std::shared_ptr<FetchOutcome> outcome,
                            std::function<void()> ended)
{
    try {
        outcome->files.insert(url, co_await fetch);
    } catch (const std::exception &e) {
        outcome->failedUrls.insert(url);
        if (!outcome->firstFailure)
            outcome->firstFailure = std::current_exception();
        else if (!dynamic_cast<const CancelledError *>(&e))
            console::line(QString::fromUtf8(e.what()));
    }
    ended();
}

// Brings every URL into the file cache: all fetches start before any is awaited, and the outcome
// is complete once every fetch has finished. fetchEnded is called as each one ends; firstFetched
// gets the first URL's file once it is in, while the others may still come.
QCoro::Task<> fetchAll(FileCache &cache, const QStringList &urls, FileCache::Use use,
                       std::shared_ptr<FetchOutcome> outcome, std::function<void()> fetchEnded,
                       std::function<void(const QString &file)> firstFetched)
{
    std::vector<QCoro::Task<>> fetches;
    fetches.reserve(size_t(urls.size()));
    for (const QString &url : urls)
        fetches.push_back(recordOutcome(url, cache.getSingleFile(url, use), outcome, fetchEnded));
    for (size_t i = 0; i < fetches.size(); ++i) {
        co_await fetches[i];
        if (i == 0 && !outcome->firstFailure)
            firstFetched(outcome->files.value(urls.first()));
    }
}

// The URLs that arrived, in the campaign's order.
QStringList arrivedOf(const QStringList &urls, const FetchOutcome &outcome)
{
    QStringList arrived;
    for (const QString &url : urls) {
        if (outcome.files.contains(url))
            arrived.append(url);
    }
    return arrived;
}

// The URLs of `urls` that `pick` is true for, each once, as the messages show them.
QString describedUrls(const QStringList &urls, const std::function<bool(const QString &)> &pick)
{
    QStringList described;
    for (const QString &url : urls) {
        if (pick(url) && !described.contains(describeUrl(url)))
            described.append(describeUrl(url));
    }
    return described.join(QStringLiteral(", "));
}

// "the campaign is shown without 1 of its 4 pictures <until>: "…/p.png""
QString shownWithout(const QStringList &urls, const QStringList &arrived, const QString &until)
{
    return QStringLiteral("the campaign is shown without %1 of its %2 pictures %3: %4")
        .arg(QString::number(urls.size() - arrived.size()), QString::number(urls.size()), until,
             describedUrls(urls, [&arrived](const QString &url) { return !arrived.contains(url); }));
}

} // namespace

CampaignLoader::CampaignLoader(Needs needs) : m_needs(std::move(needs))
{
    // Before the first load: the cache's first clean-up spares the pictures to fall back on.
    m_needs.remembered.keepIn(m_needs.cache);
}

CampaignLoader::~CampaignLoader() = default;

void CampaignLoader::setSlowDownloadPatience(std::chrono::milliseconds patience)
{
    slowDownloadPatience = patience;
}

void CampaignLoader::attach(CampaignScreen &screen)
{
    m_screen = &screen;
    ++m_attachment;
    startDetached(load());
}

void CampaignLoader::detach(const CampaignScreen &screen)
{
    if (m_screen != &screen)
        return;
    m_screen = nullptr;
    ++m_attachment;
}

// The pictures on show go on rotating while the load runs and after it fails: the display never freezes.
QCoro::Task<> CampaignLoader::load(FileCache::Use use)
{
    QPointer<CampaignLoader> self(this);
    const quint64 attachment = m_attachment;
    const auto screenGone = [&] { return !self || m_attachment != attachment || !m_screen; };
    const quint64 load = ++m_loadsStarted;
    ++m_loadsRunning;
    emit stateChanged();
    const auto done = qScopeGuard([&] {
        if (!self)
            return;
        if (m_screen)
            m_screen->letGo(load);
        --m_loadsRunning;
        emit stateChanged();
    });
    // With nothing on show, the remembered campaign's first picture gets ready while the service is
    // asked: a start whose campaign has not changed shows it that much sooner.
    if (m_screen && !m_screen->showsCampaign()) {
        if (const std::optional<CampaignPictures> guess = m_needs.remembered.firstStored(m_needs.cache))
            m_screen->firstPictureIn(load, guess->urls.first(), guess->files.value(guess->urls.first()));
    }
    CampaignPictures pictures;
    QStringList arrived; // when only some pictures failed, the others, in the campaign's order
    std::optional<QString> expectedFailure;
    std::exception_ptr unexpectedFailure;
    try {
        co_await fetchCampaign(load, use, screenGone, pictures, arrived);
    } catch (const CancelledError &) {
        throw; // the program is ending: nothing to show or to say
    } catch (const Error &e) {
        expectedFailure = e.message();
    } catch (...) {
        unexpectedFailure = std::current_exception();
    }
    if (screenGone())
        co_return;
    if (expectedFailure || unexpectedFailure) {
        const QString outcome = showWhatIsLeft(load, pictures, arrived);
        if (unexpectedFailure) {
            emit loadEnded(false, QStringLiteral("The load failed unexpectedly; ") + outcome);
            std::rethrow_exception(unexpectedFailure);
        }
        m_lastFailure = *expectedFailure;
        console::error(*expectedFailure + QStringLiteral("; ") + outcome);
        emit loadEnded(false, *expectedFailure + QStringLiteral("; ") + outcome);
        co_return;
    }

    if (!isOutdated(load))
        co_await m_screen->prepareToShow(pictures);
    if (screenGone())
        co_return;
    if (isOutdated(load)) {
        const QString line = QStringLiteral("A load that started earlier finished after the campaign on show: "
                                            "its campaign is not shown, its pictures stay in the cache");
        console::line(line);
        emit loadEnded(true, line);
        co_return;
    }
    handOver(pictures, load, CampaignKind::whole);
    m_needs.remembered.remember(pictures.urls, m_needs.cache);
    m_lastSuccess = pictures.urls;
    console::line(u'[' + pictures.urls.join(QStringLiteral(", ")) + u']');
    emit loadEnded(true, QStringLiteral("The campaign of %1 items is shown").arg(pictures.urls.size()));
}

// The settings, the campaign's list and its pictures; a screen gone meanwhile leaves the rest
// undone. Throws the first failure, with the pictures that did arrive in `arrived`.
QCoro::Task<> CampaignLoader::fetchCampaign(quint64 load, FileCache::Use use,
                                            std::function<bool()> screenGone, CampaignPictures &pictures,
                                            QStringList &arrived)
{
    Settings settings(m_needs.preferences);
    co_await settings.getPreferences();
    if (screenGone())
        co_return;
    if (settings.tenant.isEmpty())
        throw InvalidArgumentError(notSetUp);

    CampaignRepository repository(settings.scheme, settings.domain, settings.tenant, m_needs.makeClient);
    const QJsonValue reply = co_await repository.current();
    if (screenGone())
        co_return;

    pictures.urls = collectMediaUrls(reply);
    const auto fetched = std::make_shared<FetchOutcome>();
    // With nothing on show, the pictures that are in are shown once no other download has ended for a while.
    QTimer patience;
    patience.setSingleShot(true);
    connect(&patience, &QTimer::timeout, this,
            [&] { showWhileSlowOnesDownload(load, pictures.urls, *fetched); });
    co_await fetchAll(
        m_needs.cache, pictures.urls, use, fetched,
        [&] {
            if (!screenGone() && waitsForSlowDownloads(load, pictures.urls, *fetched))
                patience.start(slowDownloadPatience);
            else
                patience.stop();
        },
        [&](const QString &file) {
            if (!screenGone() && !isOutdated(load))
                m_screen->firstPictureIn(load, pictures.urls.first(), file);
        });
    patience.stop();
    pictures.files = fetched->files;
    if (fetched->firstFailure) {
        arrived = arrivedOf(pictures.urls, *fetched);
        std::rethrow_exception(fetched->firstFailure);
    }
}

// A load that started before the one whose campaign is on show would bring back an older campaign.
bool CampaignLoader::isOutdated(quint64 load) const
{
    return load < m_loadOnShow;
}

// Nothing is on show, some pictures of the load are in and others still downloading.
bool CampaignLoader::waitsForSlowDownloads(quint64 load, const QStringList &urls,
                                           const FetchOutcome &fetched) const
{
    if (m_screen->showsCampaign() || isOutdated(load) || fetched.files.isEmpty())
        return false;
    return std::any_of(urls.cbegin(), urls.cend(),
                       [&fetched](const QString &url) { return !fetched.hasEnded(url); });
}

// A first campaign whose last pictures trickle in would keep the spinner for minutes, up to a
// download's time limit: once no other download has ended for a while, the pictures that are in are
// shown in the campaign's order. The load goes on; when it completes, the whole campaign is swapped
// in, and when it fails, the pictures on show stay until the next load.
void CampaignLoader::showWhileSlowOnesDownload(quint64 load, const QStringList &urls,
                                               const FetchOutcome &fetched)
{
    if (!m_screen || !waitsForSlowDownloads(load, urls, fetched))
        return;
    const QStringList arrived = arrivedOf(urls, fetched);
    handOver({arrived, fetched.files}, load, CampaignKind::partial);
    console::line(
        QStringLiteral("Still downloading %1 after the campaign's other pictures; %2")
            .arg(describedUrls(urls, [&fetched](const QString &url) { return !fetched.hasEnded(url); }),
                 shownWithout(urls, arrived, QStringLiteral("meanwhile"))));
}

// After a failed load the pictures on show stay. With none, the pictures of the campaign that did
// arrive are shown, or else the last complete campaign from the cache; there is no retry: the next
// start or "Refresh Images" loads the whole campaign anew. Says what the display does.
QString CampaignLoader::showWhatIsLeft(quint64 load, const CampaignPictures &pictures,
                                       const QStringList &arrived)
{
    if (m_screen->showsCampaign() || isOutdated(load))
        return QStringLiteral("the pictures on show stay");
    if (!arrived.isEmpty()) {
        handOver({arrived, pictures.files}, load, CampaignKind::partial);
        return shownWithout(pictures.urls, arrived, QStringLiteral("until the next load"));
    }
    if (const std::optional<CampaignPictures> remembered = m_needs.remembered.showable(m_needs.cache)) {
        handOver(*remembered, m_loadOnShow, CampaignKind::remembered); // older than any load: each may still replace it
        return QStringLiteral("the last campaign (%1 pictures) is shown from the cache")
            .arg(remembered->urls.size());
    }
    return QStringLiteral("nothing is shown until \"Refresh Images\" or the next start loads the campaign");
}

void CampaignLoader::handOver(const CampaignPictures &pictures, quint64 load, CampaignKind kind)
{
    m_loadOnShow = load;
    m_screen->showPictures(pictures);
    emit campaignHandedOver(int(pictures.urls.size()), kind);
}

} // namespace vantra
