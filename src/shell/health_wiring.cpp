/*
 * Creates the one DisplayHealth under the application object and connects its sources: signals of
 * the slideshow, and two timers that poll the placement and the cache folder. The instance lock
 * gets a callback that turns the health into JSON for a later start. All this happens before the
 * first wait; the display's id and name and the metrics address follow once the preferences are
 * there. The slideshow and its guard are looked up once, so the root view must already hold them.
 */
#include "health_wiring.h"

#include "core/console.h"
#include "display/display_manager.h"
#include "health/display_health.h"
#include "platform/api/instance_lock.h"
#include "platform/api/preference_store.h"
#include "services/services.h"
#include "shell/slideshow_guard.h"
#include "slideshow/customer_facing_display.h"
#if defined(VANTRA_METRICS_ENDPOINT)
#include "health/metrics_endpoint.h"
#endif

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonDocument>
#include <QPointer>
#include <QStorageInfo>
#include <QTimer>
#include <QWidget>

namespace vantra {
namespace {

// measureCache() visits every file on the event loop's thread, so a shorter interval costs the
// slideshow more time.
constexpr std::chrono::seconds cacheMeasureInterval{60};
const QString metricsAddressKey = QStringLiteral("metricsAddress");
const QString displayNameKey = QStringLiteral("displayName");
const QString displayIdKey = QStringLiteral("displayId");

// Adds up the files of the cache folder, hidden ones and subfolders included: files of 100 and 250
// bytes give 350 and 2. Free space is -1 where the disk cannot be read, which keeps it apart from
// a full disk's 0.
void measureCache(DisplayHealth &health)
{
    const QString folder = services::cacheLocation();
    qint64 bytes = 0;
    qint64 files = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
        ++files;
    }
    const QStorageInfo disk(folder);
    health.cacheFigures(bytes, files, disk.isValid() ? disk.bytesAvailable() : -1);
}

// The manager and the guard have no signals: they are looked at every beat.
void lookAtPlacement(DisplayHealth &health, const SlideshowGuard *guard)
{
    const DisplayManager &displays = DisplayManager::instance();
    if (!displays.isInitialized())
        return;
    const std::optional<DisplayInfo> &customer = displays.secondary();
    const bool onCustomer = customer && displays.windowDisplayId() == customer->id;
    const bool active = guard && guard->isActive();
    // The second value needs both the window on the customer's monitor and an active guard; a
    // guard that is missing or deleted counts as inactive. Without a secondary monitor it is
    // false.
    health.placement(customer.has_value(), onCustomer && active, displays.windowDisplayId());
    health.screenSaverHeld(active);
}

} // namespace

QCoro::Task<> watchHealth(QWidget *rootView)
{
    // Connected before the first wait, so that no load or swap of the start is missed.
    QPointer<DisplayHealth> health = new DisplayHealth(
        {}, {}, QStringLiteral(VANTRA_VERSION), {}, DisplayHealth::defaultBeat, QCoreApplication::instance());
    QPointer<SlideshowGuard> guard = rootView->findChild<SlideshowGuard *>();
    if (auto *display = rootView->findChild<CustomerFacingDisplay *>()) {
        // The lambda may hold the plain pointer because health is also the context object: the
        // connection ends with it. The guard can go earlier, so it stays a QPointer.
        QObject::connect(display, &CustomerFacingDisplay::viewRebuilt, health,
                         [health = health.data(), display, guard] {
                             lookAtPlacement(*health, guard);
                             const CustomerFacingDisplayState &state = display->state();
                             // With no pictures the item is an empty URL at index -1, and the list
                             // is not indexed. With 3 pictures and index 1 it is the second URL, 1
                             // and 3.
                             const int count = int(state.imageUrls.size());
                             health->itemShown(count ? state.imageUrls[state.currentIndex] : QString(),
                                               count ? int(state.currentIndex) : -1, count,
                                               CustomerFacingDisplay::defaultRotationPeriod);
                         });
        QObject::connect(display, &CustomerFacingDisplay::turnHeld, health, &DisplayHealth::itemHoldsTurn);
        QObject::connect(display, &CustomerFacingDisplay::loadEnded, health, &DisplayHealth::loadEnded);
        QObject::connect(display, &CustomerFacingDisplay::campaignSwappedIn, health,
                         &DisplayHealth::campaignSwappedIn);
    }
    auto *placementBeat = new QTimer(health);
    QObject::connect(placementBeat, &QTimer::timeout, health,
                     [health = health.data(), guard] { lookAtPlacement(*health, guard); });
    placementBeat->start(DisplayHealth::defaultBeat);
    // The timer first fires after a whole beat, so the first look is taken here.
    lookAtPlacement(*health, guard);
    auto *cacheBeat = new QTimer(health);
    QObject::connect(cacheBeat, &QTimer::timeout, health,
                     [health = health.data()] { measureCache(*health); });
    cacheBeat->start(cacheMeasureInterval);
    measureCache(*health);

    // Questions can come before the preferences are loaded. An empty reply, given once the health
    // is gone or for another question, is what askStatus() reads as a program still starting.
    services::instanceLock().answerWith([health](const QString &question) {
        if (!health || question != QLatin1String("status"))
            return QByteArray();
        return QJsonDocument(health->toJson()).toJson(QJsonDocument::Compact);
    });

    PreferenceStore *store = co_await services::preferences();
    // The application may have deleted the health during the wait.
    if (!health)
        co_return;
    health->setDisplay(store->getString(displayIdKey).value_or(QString()),
                       store->getString(displayNameKey).value_or(QString()));
#if defined(VANTRA_METRICS_ENDPOINT)
    auto *endpoint = new MetricsEndpoint(*health, health);
    endpoint->listen(MetricsAddress::parse(store->getString(metricsAddressKey).value_or(QString())));
#else
    if (!store->getString(metricsAddressKey).value_or(QString()).isEmpty())
        console::line(QStringLiteral("This build serves no /metrics: it was made without Qt HttpServer."));
#endif
}

} // namespace vantra
