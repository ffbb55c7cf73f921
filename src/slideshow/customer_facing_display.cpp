#include "customer_facing_display.h"

#include "campaign/repository/campaign_repository.h"
#include "campaign/settings.h"
#include "core/console.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "globals/globals.h"
#include "media_urls.h"
#include "platform/api/file_cache.h"
#include "platform/api/image_view.h"
#include "http/url_safety.h"
#include "remembered_campaign.h"
#include "services/services.h"
#include "widgets/progress_indicator.h"

#include <QCoroTimer>
#include <QHash>
#include <QPointer>
#include <QSet>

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

std::chrono::milliseconds rotationPeriod = CustomerFacingDisplay::defaultRotationPeriod;
std::chrono::milliseconds slowDownloadPatience = CustomerFacingDisplay::defaultSlowDownloadPatience;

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
QCoro::Task<> fetchAll(const QStringList &urls, FileCache::Use use, std::shared_ptr<FetchOutcome> outcome,
                       std::function<void()> fetchEnded,
                       std::function<void(const QString &file)> firstFetched)
{
    std::vector<QCoro::Task<>> fetches;
    fetches.reserve(size_t(urls.size()));
    for (const QString &url : urls)
        fetches.push_back(
            recordOutcome(url, services::fileCache().getSingleFile(url, use), outcome, fetchEnded));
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

CustomerFacingDisplay::CustomerFacingDisplay(QWidget *parent)
    : QWidget(parent)
    , m_progressIndicator(new ProgressIndicator(this))
{
    setAutoFillBackground(true);
    // Before the first load: the cache's first clean-up spares the pictures to fall back on.
    RememberedCampaign::ofThisUser().keepIn(services::fileCache());
    startDetached(getImages());
    connect(&refreshNotifier(), &ValueNotifier::valueChanged, this, &CustomerFacingDisplay::onRefresh);
}

CustomerFacingDisplay::~CustomerFacingDisplay()
{
    cancelRotation();
    disconnect(&refreshNotifier(), &ValueNotifier::valueChanged, this, &CustomerFacingDisplay::onRefresh);
}

void CustomerFacingDisplay::setRotationPeriod(std::chrono::milliseconds period)
{
    rotationPeriod = period;
}

void CustomerFacingDisplay::setSlowDownloadPatience(std::chrono::milliseconds patience)
{
    slowDownloadPatience = patience;
}

ImageView *CustomerFacingDisplay::viewOnShow() const
{
    return m_shownView;
}

bool CustomerFacingDisplay::showsProgressIndicator() const
{
    return !m_progressIndicator->isHidden();
}

// "Refresh Images" is a reload: it asks about every stored picture.
void CustomerFacingDisplay::onRefresh()
{
    startDetached(getImages(FileCache::Use::Revalidated));
}

// The rotation goes on while the load runs and after it fails: the display never freezes.
QCoro::Task<> CustomerFacingDisplay::getImages(FileCache::Use use)
{
    QPointer<CustomerFacingDisplay> self(this);
    const quint64 load = ++m_loadsStarted;
    CampaignPictures pictures;
    QStringList arrived; // when only some pictures failed, the others, in the campaign's order
    QPointer<ImageView> early;
    const auto fetched = std::make_shared<FetchOutcome>();
    // With nothing on show, the pictures that are in are shown once no other download has ended for a while.
    QTimer patience;
    patience.setSingleShot(true);
    connect(&patience, &QTimer::timeout, this,
            [&] { showWhileSlowOnesDownload(load, pictures.urls, *fetched); });
    std::optional<QString> expectedFailure;
    std::exception_ptr unexpectedFailure;
    try {
        Settings settings;
        co_await settings.getPreferences();
        if (!self)
            co_return;
        if (settings.tenant.isEmpty())
            throw InvalidArgumentError(notSetUp);

        CampaignRepository repository(settings.scheme, settings.domain, settings.tenant);
        const QJsonValue reply = co_await repository.current();
        if (!self)
            co_return;

        pictures.urls = collectMediaUrls(reply);
        co_await fetchAll(
            pictures.urls, use, fetched,
            [&] {
                if (self && waitsForSlowDownloads(load, pictures.urls, *fetched))
                    patience.start(slowDownloadPatience);
                else
                    patience.stop();
            },
            [&](const QString &file) {
                if (self && !isOutdated(load))
                    early = prepareFirstView(pictures.urls.first(), file);
            });
        patience.stop();
        pictures.files = fetched->files;
        if (fetched->firstFailure) {
            arrived = arrivedOf(pictures.urls, *fetched);
            std::rethrow_exception(fetched->firstFailure);
        }
    } catch (const CancelledError &) {
        throw; // the program is ending: nothing to show or to say
    } catch (const Error &e) {
        expectedFailure = e.message();
    } catch (...) {
        unexpectedFailure = std::current_exception();
    }
    if (!self)
        co_return;
    if (expectedFailure || unexpectedFailure) {
        const QString outcome = showWhatIsLeft(load, pictures, arrived);
        letGo(early);
        if (unexpectedFailure) {
            emit loadEnded(false, QStringLiteral("The load failed unexpectedly; ") + outcome);
            std::rethrow_exception(unexpectedFailure);
        }
        console::error(*expectedFailure + QStringLiteral("; ") + outcome);
        emit loadEnded(false, *expectedFailure + QStringLiteral("; ") + outcome);
        co_return;
    }

    if (!isOutdated(load))
        co_await prepareSwap(pictures);
    if (!self)
        co_return;
    if (isOutdated(load)) {
        letGo(early);
        const QString line = QStringLiteral("A load that started earlier finished after the campaign on show: "
                                            "its campaign is not shown, its pictures stay in the cache");
        console::line(line);
        emit loadEnded(true, line);
        co_return;
    }

    swapIn(pictures, load);
    emit campaignSwappedIn(int(pictures.urls.size()), CampaignKind::whole);
    RememberedCampaign::ofThisUser().remember(pictures.urls, services::fileCache());
    console::line(u'[' + m_state.imageUrls.join(QStringLiteral(", ")) + u']');
    // Not the line above: the health is shown to the fleet, and a campaign's URLs may carry passwords.
    emit loadEnded(true, QStringLiteral("The campaign of %1 items is shown").arg(pictures.urls.size()));
}

// A load that started before the one whose campaign is on show would bring back an older campaign.
bool CustomerFacingDisplay::isOutdated(quint64 load) const
{
    return load < m_loadOnShow;
}

// Nothing is on show, some pictures of the load are in and others still downloading.
bool CustomerFacingDisplay::waitsForSlowDownloads(quint64 load, const QStringList &urls,
                                                  const FetchOutcome &fetched) const
{
    if (!m_state.imageUrls.isEmpty() || isOutdated(load) || fetched.files.isEmpty())
        return false;
    return std::any_of(urls.cbegin(), urls.cend(),
                       [&fetched](const QString &url) { return !fetched.hasEnded(url); });
}

// A first campaign whose last pictures trickle in would keep the spinner for minutes, up to a
// download's time limit: once no other download has ended for a while, the pictures that are in are
// shown in the campaign's order. The load goes on; when it completes, the whole campaign is swapped
// in, and when it fails, the pictures on show stay until the next load.
void CustomerFacingDisplay::showWhileSlowOnesDownload(quint64 load, const QStringList &urls,
                                                      const FetchOutcome &fetched)
{
    if (!waitsForSlowDownloads(load, urls, fetched))
        return;
    const QStringList arrived = arrivedOf(urls, fetched);
    swapIn({arrived, fetched.files}, load);
    emit campaignSwappedIn(int(arrived.size()), CampaignKind::partial);
    console::line(
        QStringLiteral("Still downloading %1 after the campaign's other pictures; %2")
            .arg(describedUrls(urls, [&fetched](const QString &url) { return !fetched.hasEnded(url); }),
                 shownWithout(urls, arrived, QStringLiteral("meanwhile"))));
}

// The first picture's view made ahead for a load that does not swap in, unless a swap took it.
void CustomerFacingDisplay::letGo(ImageView *early)
{
    if (early && early != m_shownView && m_spareViews.removeOne(early))
        delete early;
}

// After a failed load the pictures on show stay. With none, the pictures of the campaign that did
// arrive are shown, or else the last complete campaign from the cache; there is no retry: the next
// start or "Refresh Images" loads the whole campaign anew. Says what the display does.
QString CustomerFacingDisplay::showWhatIsLeft(quint64 load, const CampaignPictures &pictures,
                                              const QStringList &arrived)
{
    if (!m_state.imageUrls.isEmpty() || isOutdated(load))
        return QStringLiteral("the pictures on show stay");
    if (!arrived.isEmpty()) {
        swapIn({arrived, pictures.files}, load);
        emit campaignSwappedIn(int(arrived.size()), CampaignKind::partial);
        return shownWithout(pictures.urls, arrived, QStringLiteral("until the next load"));
    }
    if (const std::optional<CampaignPictures> remembered =
            RememberedCampaign::ofThisUser().showable(services::fileCache())) {
        swapIn(*remembered, m_loadOnShow); // older than any load: each may still replace it
        emit campaignSwappedIn(int(remembered->urls.size()), CampaignKind::remembered);
        return QStringLiteral("the last campaign (%1 pictures) is shown from the cache")
            .arg(remembered->urls.size());
    }
    return QStringLiteral("nothing is shown until \"Refresh Images\" or the next start loads the campaign");
}

void CustomerFacingDisplay::swapIn(const CampaignPictures &pictures, quint64 load)
{
    m_loadOnShow = load;
    m_state.imageUrls.clear();
    m_state.imageUrls.append(pictures.urls);
    m_state.currentIndex = 0;
    rebuildView(pictures.files);
    startRotation();
}

void CustomerFacingDisplay::startRotation()
{
    cancelRotation();
    m_state.rotationTimer = new QTimer(this);
    // A coarse timer may fire 5 % early or late; the pictures keep an exact beat.
    m_state.rotationTimer->setTimerType(Qt::PreciseTimer);
    m_state.rotationTimer->setInterval(rotationPeriod);
    connect(m_state.rotationTimer, &QTimer::timeout, this, &CustomerFacingDisplay::onRotationTick);
    m_state.rotationTimer->start();
}

void CustomerFacingDisplay::cancelRotation()
{
    disconnect(m_awaitedTurnEnd);
    delete std::exchange(m_state.rotationTimer, nullptr);
}

// A turn lasts one beat of the timer, or, for a video still playing then, until the video ends; the
// one timer then stands still and starts its beat anew with the next item.
void CustomerFacingDisplay::onRotationTick()
{
    // With an empty campaign there is nothing to advance to.
    if (m_state.imageUrls.isEmpty())
        return;
    ImageView *current = m_views[m_state.currentIndex];
    if (current == m_shownView && current->holdsTurn()) {
        m_state.rotationTimer->stop();
        emit turnHeld();
        m_awaitedTurnEnd = connect(current, &ImageView::turnMayEnd, this, [this] {
            disconnect(m_awaitedTurnEnd);
            m_state.rotationTimer->start();
            advance();
        });
        return;
    }
    advance();
}

void CustomerFacingDisplay::advance()
{
    m_state.currentIndex = (m_state.currentIndex + 1) % m_state.imageUrls.size();
    showCurrentPicture();
}

// The new list's first picture, when no view holds it, gets its view as soon as its file is in: it
// decodes while the other pictures download. Returns the view made, if any.
ImageView *CustomerFacingDisplay::prepareFirstView(const QString &url, const QString &file)
{
    if (findView(url))
        return nullptr;
    ImageView *view = createView(url, file);
    view->setDecodeAhead(true);
    m_spareViews.append(view);
    return view;
}

// Views for the new list's pictures that no view holds yet start decoding now, the first one ahead
// of the others, and the picture on show stays until the first one is ready at the window's size
// (or swapWaitLimit has passed), so the swap shows it in the same frame that hides the old one.
QCoro::Task<> CustomerFacingDisplay::prepareSwap(const CampaignPictures &pictures)
{
    const QStringList &urls = pictures.urls;
    QHash<QString, int> held;
    for (const ImageView *view : m_views + m_spareViews)
        ++held[view->url()];
    for (const QString &url : urls) {
        if (held.value(url) > 0)
            --held[url];
        else
            m_spareViews.append(createView(url, pictures.files.value(url)));
    }
    if (urls.isEmpty())
        co_return;
    QPointer<ImageView> first = findView(urls.first());
    if (!first || first->isSettled())
        co_return;
    first->setDecodeAhead(true);

    QTimer wake;
    wake.setSingleShot(true);
    const auto wakeNow = [&wake] { wake.start(0); };
    connect(first, &ImageView::settled, &wake, wakeNow);
    connect(first, &QObject::destroyed, &wake, wakeNow); // another load's swap let it go
    wake.start(swapWaitLimit);
    co_await qCoro(&wake).waitForTimeout();
}

void CustomerFacingDisplay::rebuildView(const QHash<QString, QString> &files)
{
    // A picture that stays in the list keeps its view, and with it its decoded image, wherever it
    // moves; only URLs no view holds get a new one. A view held from before gets the file just
    // fetched, and decodes it only when it differs from its own; views made for this swap have it
    // (and one that did not decode has had it dropped from the cache since).
    QList<ImageView *> available = m_views + m_spareViews;
    const QList<ImageView *> held = m_views;
    m_views.clear();
    m_spareViews.clear();
    for (const QString &url : std::as_const(m_state.imageUrls)) {
        const auto found = std::find_if(available.begin(), available.end(),
                                        [&url](const ImageView *view) { return view->url() == url; });
        if (found == available.end()) {
            m_views.append(createView(url, files.value(url)));
            continue;
        }
        if (held.contains(*found))
            (*found)->setFile(files.value(url));
        m_views.append(*found);
        available.erase(found);
    }
    for (ImageView *view : std::as_const(available)) {
        if (view == m_shownView)
            m_spareViews.append(view); // on show until its successor is ready
        else
            delete view;
    }
    showCurrentPicture();
}

ImageView *CustomerFacingDisplay::createView(const QString &url, const QString &file)
{
    ImageView *view = services::imageViewFactory()(url, file, this);
    view->hide();
    view->setGeometry(rect());
    view->setCoverSize(coverSize());
    return view;
}

// The view the next rebuild gives the first position of a list that starts with `url`.
ImageView *CustomerFacingDisplay::findView(const QString &url) const
{
    for (ImageView *view : m_views + m_spareViews) {
        if (view->url() == url)
            return view;
    }
    return nullptr;
}

// A switch only changes which view is visible: no picture is loaded or decoded; the video next in
// turn, if any, opens at its first frame.
void CustomerFacingDisplay::showCurrentPicture()
{
    const qsizetype next = m_views.isEmpty() ? -1 : (m_state.currentIndex + 1) % m_views.size();
    for (qsizetype i = 0; i < m_views.size(); ++i) {
        m_views[i]->setDecodeAhead(i == m_state.currentIndex);
        m_views[i]->setNextInTurn(i == next && i != m_state.currentIndex);
    }
    showView();
    emit viewRebuilt();
}

// Shows the view at currentIndex, or the progress indicator for an empty list. A picture not
// decoded yet leaves what is on show (the picture before it, or the indicator) in place until it
// is, rather than showing the empty page.
void CustomerFacingDisplay::showView()
{
    disconnect(m_awaitedShow);
    ImageView *target = m_views.isEmpty() ? nullptr : m_views[m_state.currentIndex];
    if (target && target != m_shownView && !target->isSettled()) {
        m_awaitedShow = connect(target, &ImageView::settled, this, &CustomerFacingDisplay::showView);
        return;
    }
    ImageView *previous = m_shownView;
    m_shownView = target;
    for (ImageView *view : std::as_const(m_views))
        view->setVisible(view == target);
    m_progressIndicator->setVisible(!target);
    if (previous && previous != target && m_spareViews.removeOne(previous))
        delete previous;
    if (target)
        target->startTurn();
}

void CustomerFacingDisplay::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

void CustomerFacingDisplay::showEvent(QShowEvent *)
{
    m_laidOut = true;
    layoutChildren();
}

// Until the page is first shown its size is a placeholder, not the window's: nothing is decoded
// for it.
QSize CustomerFacingDisplay::coverSize() const
{
    return m_laidOut ? size() : QSize();
}

void CustomerFacingDisplay::layoutChildren()
{
    for (ImageView *view : m_views + m_spareViews) {
        view->setGeometry(rect());
        view->setCoverSize(coverSize());
    }
    QRect indicator(QPoint(), m_progressIndicator->size());
    indicator.moveCenter(rect().center());
    m_progressIndicator->setGeometry(indicator);
}

} // namespace vantra
