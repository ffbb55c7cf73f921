#pragma once

#include "campaign/campaign_screen.h"
#include "platform/api/file_cache.h"
#include "platform/api/image_view.h"

#include <QCoroTask>
#include <QHash>
#include <QMultiHash>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace vantra {

class CampaignLoader;
class ProgressIndicator;

// The screen's state: the campaign on show, the visible position and the rotation timer.
struct CustomerFacingDisplayState
{
    // The pictures of the campaign on show, in the order of its "media" list.
    QStringList imageUrls;
    // The position of the visible picture.
    qint64 currentIndex = 0;
    // The one rotation timer, a child of the screen, or none while the rotation stands still.
    QTimer *rotationTimer = nullptr;
};

// The customer-facing slideshow: shows the campaigns its loader hands it, one picture or video
// at a time, full window, advancing every 5 seconds (a video longer than that: when it ends) and
// wrapping round. Its loader loads when the screen is created and reloads (asking about every
// stored picture) at every change of refreshNotifier. A campaign handed over replaces the one on
// show in the frame its first picture is ready in.
class CustomerFacingDisplay final : public QWidget, private CampaignScreen
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomerFacingDisplay)

public:
    static constexpr std::chrono::milliseconds defaultRotationPeriod{5000};
    // How long a swap waits for the new first picture to be decoded before it swaps anyway.
    static constexpr std::chrono::milliseconds swapWaitLimit{2000};

    CustomerFacingDisplay(CampaignLoader &loader, ImageViewFactory makeView, QWidget *parent = nullptr);
    ~CustomerFacingDisplay() override;

    // Has the loader load the current campaign, which is then swapped in (see CampaignLoader::load).
    QCoro::Task<> getImages(FileCache::Use use = FileCache::Use::Fresh);

    // The size the screen will have once its window is placed on the customer's monitor. Until it
    // is first shown, the picture it will show first decodes for that size meanwhile, and the
    // others wait for the size it really has.
    void expectSize(QSize size);

    const CustomerFacingDisplayState &state() const { return m_state; }
    // The views of the pictures in list order. The one at currentIndex is visible once it is
    // ready; until then the picture on show before it stays.
    const QList<ImageView *> &imageViews() const { return m_views; }
    // The view the customers see, none before the first picture.
    ImageView *viewOnShow() const { return m_shownView; }
    bool showsProgressIndicator() const;

    // Lets tests run the rotation faster; applies to timers started afterwards.
    static void setRotationPeriod(std::chrono::milliseconds period);

signals:
    // After every state update and rebuild of the view.
    void viewRebuilt();
    // For the display's health: the item on show holds its turn beyond the beat (a video plays on).
    void turnHeld();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void onRefresh();
    bool showsCampaign() const override { return !m_state.imageUrls.isEmpty(); }
    void firstPictureIn(quint64 load, const QString &url, const QString &file) override;
    QCoro::Task<> prepareToShow(const CampaignPictures &pictures) override;
    void showPictures(const CampaignPictures &pictures) override;
    void letGo(quint64 load) override;
    void startRotation();
    void cancelRotation();
    void onRotationTick();
    void advance();
    void rebuildView(const QHash<QString, QString> &files);
    ImageView *createView(const QString &url, const QString &file);
    ImageView *findView(const QString &url) const;
    void showCurrentPicture();
    void showView();
    void layoutChildren();
    QSize coverSize() const;
    QSize firstCoverSize() const;

    CampaignLoader &m_loader;
    ImageViewFactory m_makeView;
    CustomerFacingDisplayState m_state;
    // The first picture's views of each load under way, made before the load's others were in: the
    // one guessed at its start, and the campaign's own when that differs.
    QMultiHash<quint64, QPointer<ImageView>> m_earlyViews;
    QList<ImageView *> m_views;
    // Views outside the list: made for a swap still to come, or the picture on show until its
    // successor is ready.
    QList<ImageView *> m_spareViews;
    QPointer<ImageView> m_shownView;
    QMetaObject::Connection m_awaitedShow;
    // A video's turn that outlasts the rotation's beat: the timer waits for its end.
    QMetaObject::Connection m_awaitedTurnEnd;
    ProgressIndicator *m_progressIndicator;
    bool m_laidOut = false; // shown at least once, so its size is the window's
    QSize m_expectedSize;
};

} // namespace vantra
