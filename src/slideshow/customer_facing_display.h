#pragma once

#include "campaign_pictures.h"
#include "health/health_facts.h"
#include "platform/api/file_cache.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace vantra {

class ImageView;
class ProgressIndicator;
struct FetchOutcome;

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

// The customer-facing slideshow: loads the campaign's pictures and videos into
// the file cache and shows them one at a time, full window, advancing every 5
// seconds (a video longer than that: when it ends) and wrapping round. It loads when created and reloads
// (asking about every stored picture) at every change of refreshNotifier. A load swaps its pictures in only
// once all of them are in the cache, and remembers their list; a load that started before the one whose
// campaign is on show never swaps in. With nothing on show, a load whose last downloads are slow shows the
// pictures that are in meanwhile. A failed load leaves the pictures on show rotating; with nothing on
// show it shows the pictures of the campaign that did arrive, or else the remembered campaign when the cache
// holds all of it. A failure the program expects is one console line that says what failed and what the
// display does; any other reaches the handler for uncaught errors.
class CustomerFacingDisplay final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomerFacingDisplay)

public:
    static constexpr std::chrono::milliseconds defaultRotationPeriod{5000};
    // How long a swap waits for the new first picture to be decoded before it swaps anyway.
    static constexpr std::chrono::milliseconds swapWaitLimit{2000};
    // With nothing on show, how long no download of a load may end, while some are in and others
    // still come, before the ones that are in are shown.
    static constexpr std::chrono::milliseconds defaultSlowDownloadPatience{10'000};

    explicit CustomerFacingDisplay(QWidget *parent = nullptr);
    ~CustomerFacingDisplay() override;

    // Loads the current campaign and swaps it in. Reports an expected failure on the console;
    // throws an unexpected one, and CancelledError when the program is ending.
    QCoro::Task<> getImages(FileCache::Use use = FileCache::Use::Fresh);

    const CustomerFacingDisplayState &state() const { return m_state; }
    // The views of the pictures in list order. The one at currentIndex is visible once it is
    // ready; until then the picture on show before it stays.
    const QList<ImageView *> &imageViews() const { return m_views; }
    // The view the customers see, none before the first picture.
    ImageView *viewOnShow() const;
    bool showsProgressIndicator() const;

    // Lets tests run the rotation faster; applies to timers started afterwards.
    static void setRotationPeriod(std::chrono::milliseconds period);
    // Lets tests show the pictures that are in sooner.
    static void setSlowDownloadPatience(std::chrono::milliseconds patience);

signals:
    // After every state update and rebuild of the view.
    void viewRebuilt();
    // For the display's health: a load ended, with the console line that says how; a campaign was
    // swapped in; the item on show holds its turn beyond the beat (a video plays on).
    void loadEnded(bool ok, const QString &line);
    void campaignSwappedIn(int count, vantra::CampaignKind kind);
    void turnHeld();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void onRefresh();
    bool isOutdated(quint64 load) const;
    bool waitsForSlowDownloads(quint64 load, const QStringList &urls, const FetchOutcome &fetched) const;
    void showWhileSlowOnesDownload(quint64 load, const QStringList &urls, const FetchOutcome &fetched);
    void letGo(ImageView *early);
    QString showWhatIsLeft(quint64 load, const CampaignPictures &pictures, const QStringList &arrived);
    void swapIn(const CampaignPictures &pictures, quint64 load);
    void startRotation();
    void cancelRotation();
    void onRotationTick();
    void advance();
    ImageView *prepareFirstView(const QString &url, const QString &file);
    QCoro::Task<> prepareSwap(const CampaignPictures &pictures);
    void rebuildView(const QHash<QString, QString> &files);
    ImageView *createView(const QString &url, const QString &file);
    ImageView *findView(const QString &url) const;
    void showCurrentPicture();
    void showView();
    void layoutChildren();
    QSize coverSize() const;

    CustomerFacingDisplayState m_state;
    // Loads are numbered as they start; the campaign on show came from this one (0: none did).
    quint64 m_loadsStarted = 0;
    quint64 m_loadOnShow = 0;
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
};

} // namespace vantra
