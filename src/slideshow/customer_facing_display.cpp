#include "customer_facing_display.h"

#include "campaign/campaign_loader.h"
#include "core/detached_task.h"
#include "globals/globals.h"
#include "widgets/progress_indicator.h"

#include <QCoroTimer>
#include <QHash>
#include <QPointer>

#include <algorithm>

namespace vantra {
namespace {

std::chrono::milliseconds rotationPeriod = CustomerFacingDisplay::defaultRotationPeriod;

} // namespace

CustomerFacingDisplay::CustomerFacingDisplay(CampaignLoader &loader, ImageViewFactory makeView,
                                             QWidget *parent)
    : QWidget(parent)
    , m_loader(loader)
    , m_makeView(std::move(makeView))
    , m_progressIndicator(new ProgressIndicator(this))
{
    setAutoFillBackground(true);
    m_loader.attach(*this);
    connect(&refreshNotifier(), &ValueNotifier::valueChanged, this, &CustomerFacingDisplay::onRefresh);
}

CustomerFacingDisplay::~CustomerFacingDisplay()
{
    m_loader.detach(*this);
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

QCoro::Task<> CustomerFacingDisplay::getImages(FileCache::Use use)
{
    return m_loader.load(use);
}

// The views made ahead for a load that does not swap in go, unless a swap took them.
void CustomerFacingDisplay::letGo(quint64 load)
{
    for (ImageView *early : m_earlyViews.values(load)) {
        if (early && early != m_shownView && m_spareViews.removeOne(early))
            delete early;
    }
    m_earlyViews.remove(load);
}

void CustomerFacingDisplay::showPictures(const CampaignPictures &pictures)
{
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
// decodes while the other pictures download.
void CustomerFacingDisplay::firstPictureIn(quint64 load, const QString &url, const QString &file)
{
    if (ImageView *held = findView(url)) {
        // A view made ahead from the remembered campaign's file takes the one the load fetched.
        if (m_earlyViews.values(load).contains(held))
            held->setFile(file);
        return;
    }
    ImageView *view = createView(url, file);
    view->setDecodeAhead(true);
    view->setCoverSize(firstCoverSize());
    m_spareViews.append(view);
    m_earlyViews.insert(load, view);
}

// Views for the new list's pictures that no view holds yet start decoding now, the first one ahead
// of the others, and the picture on show stays until the first one is ready at the window's size
// (or swapWaitLimit has passed), so the swap shows it in the same frame that hides the old one.
QCoro::Task<> CustomerFacingDisplay::prepareToShow(const CampaignPictures &pictures)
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
    ImageView *view = m_makeView(url, file, this);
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

void CustomerFacingDisplay::expectSize(QSize size)
{
    m_expectedSize = size;
    for (ImageView *early : std::as_const(m_earlyViews)) {
        if (early)
            early->setCoverSize(firstCoverSize());
    }
}

// Until the page is first shown its size is a placeholder, not the window's: nothing is decoded
// for it.
QSize CustomerFacingDisplay::coverSize() const
{
    return m_laidOut ? size() : QSize();
}

// The first picture of a load may decode before the page is shown, for the size it is expected to have.
QSize CustomerFacingDisplay::firstCoverSize() const
{
    return m_laidOut ? size() : m_expectedSize;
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
