#include "customer_facing_display.h"

#include "campaign/repository/campaign_repository.h"
#include "campaign/settings.h"
#include "core/console.h"
#include "core/detached_task.h"
#include "media_urls.h"
#include "platform/api/file_cache.h"
#include "remembered_campaign.h"
#include "platform/api/image_view.h"
#include "services/services.h"
#include "widgets/progress_indicator.h"
#include "globals/globals.h"

#include <QCoroTimer>
#include <QHash>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <functional>
#include <vector>

namespace vantra {
namespace {

std::chrono::milliseconds rotationPeriod = CustomerFacingDisplay::defaultRotationPeriod;

struct FetchOutcome
{
    std::exception_ptr firstFailure;
};

// The first failure fails the load and is reported with it; each later one gets a line of its own.
QCoro::Task<> recordFailure(QCoro::Task<QString> fetch, std::shared_ptr<FetchOutcome> outcome)
{
    try {
        co_await fetch;
    } catch (const std::exception &e) {
        if (!outcome->firstFailure)
            outcome->firstFailure = std::current_exception();
        else
            console::line(QString::fromUtf8(e.what()));
    }
}

// Brings every URL into the file cache: all fetches start before any is
// awaited, and a failure is raised only once every fetch has finished.
// firstFetched runs once the first URL is in, while the others may still come.
QCoro::Task<> fetchAll(const QStringList &urls, FileCache::Use use, std::function<void()> firstFetched)
{
    auto outcome = std::make_shared<FetchOutcome>();
    std::vector<QCoro::Task<>> fetches;
    fetches.reserve(size_t(urls.size()));
    for (const QString &url : urls)
        fetches.push_back(recordFailure(services::fileCache().getSingleFile(url, use), outcome));
    for (size_t i = 0; i < fetches.size(); ++i) {
        co_await fetches[i];
        if (i == 0 && !outcome->firstFailure)
            firstFetched();
    }
    if (outcome->firstFailure)
        std::rethrow_exception(outcome->firstFailure);
}

} // namespace

CustomerFacingDisplay::CustomerFacingDisplay(QWidget *parent)
    : QWidget(parent)
    , m_progressIndicator(new ProgressIndicator(this))
{
    setAutoFillBackground(true);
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
    QStringList urls;
    QPointer<ImageView> early;
    try {
        Settings settings;
        co_await settings.getPreferences();
        if (!self)
            co_return;

        CampaignRepository repository(settings.scheme, settings.domain, settings.tenant);
        const QJsonValue reply = co_await repository.current();
        if (!self)
            co_return;

        urls = collectMediaUrls(reply);
        co_await fetchAll(urls, use, [&] {
            if (self)
                early = prepareFirstView(urls.first());
        });
    } catch (...) {
        if (self && early && early != m_shownView && m_spareViews.removeOne(early))
            delete early;
        if (self && m_state.imageUrls.isEmpty())
            showRememberedCampaign();
        throw;
    }
    if (!self)
        co_return;

    co_await prepareSwap(urls);
    if (!self)
        co_return;

    swapIn(urls);
    RememberedCampaign::ofThisUser().remember(urls);
    console::line(u'[' + m_state.imageUrls.join(QStringLiteral(", ")) + u']');
}

void CustomerFacingDisplay::swapIn(const QStringList &urls)
{
    m_state.imageUrls.clear();
    m_state.imageUrls.append(urls);
    m_state.currentIndex = 0;
    rebuildView();
    startRotation();
}

// No retry: the next start or "Refresh Images" loads anew.
void CustomerFacingDisplay::showRememberedCampaign()
{
    const std::optional<QStringList> remembered =
        RememberedCampaign::ofThisUser().showable(services::fileCache());
    if (!remembered)
        return;
    console::line(
        QStringLiteral("The campaign cannot be loaded; the last campaign (%1 pictures) is shown from "
                       "the cache")
            .arg(remembered->size()));
    swapIn(*remembered);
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
    delete std::exchange(m_state.rotationTimer, nullptr);
}

void CustomerFacingDisplay::onRotationTick()
{
    // With an empty campaign there is nothing to advance to.
    if (m_state.imageUrls.isEmpty())
        return;
    m_state.currentIndex = (m_state.currentIndex + 1) % m_state.imageUrls.size();
    showCurrentPicture();
}

// The new list's first picture, when no view holds it, gets its view as soon as its file is in: it
// decodes while the other pictures download. Returns the view made, if any.
ImageView *CustomerFacingDisplay::prepareFirstView(const QString &url)
{
    if (findView(url))
        return nullptr;
    ImageView *view = createView(url);
    view->setDecodeAhead(true);
    m_spareViews.append(view);
    return view;
}

// Views for the new list's pictures that no view holds yet start decoding now, the first one ahead
// of the others, and the picture on show stays until the first one is ready at the window's size
// (or swapWaitLimit has passed), so the swap shows it in the same frame that hides the old one.
QCoro::Task<> CustomerFacingDisplay::prepareSwap(const QStringList &urls)
{
    QHash<QString, int> held;
    for (const ImageView *view : m_views + m_spareViews)
        ++held[view->url()];
    for (const QString &url : urls) {
        if (held.value(url) > 0)
            --held[url];
        else
            m_spareViews.append(createView(url));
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

void CustomerFacingDisplay::rebuildView()
{
    // A picture that stays in the list keeps its view, and with it its decoded image, wherever it
    // moves; only URLs no view holds get a new one.
    QList<ImageView *> available = m_views + m_spareViews;
    // Views made for this swap read their file just now; only the ones held from before ask again.
    const QList<ImageView *> held = m_views;
    m_views.clear();
    m_spareViews.clear();
    for (const QString &url : std::as_const(m_state.imageUrls)) {
        const auto found = std::find_if(available.begin(), available.end(),
                                        [&url](const ImageView *view) { return view->url() == url; });
        if (found == available.end()) {
            m_views.append(createView(url));
            continue;
        }
        if (held.contains(*found))
            (*found)->reloadIfChanged();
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

ImageView *CustomerFacingDisplay::createView(const QString &url)
{
    ImageView *view = services::imageViewFactory()(url, this);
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

// A switch only changes which view is visible: nothing is loaded or decoded.
void CustomerFacingDisplay::showCurrentPicture()
{
    for (qsizetype i = 0; i < m_views.size(); ++i)
        m_views[i]->setDecodeAhead(i == m_state.currentIndex);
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
