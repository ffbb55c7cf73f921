/*
 * Keeps a DisplayHealth supplied with what the program shows, loads and stores, and makes its
 * state readable from outside. Signals from the slideshow and the loader report changes as they
 * happen, while two timers sample the window's placement and the size of the cache folder. The
 * state goes out as JSON through the instance lock, and through a metrics endpoint where the build
 * has one. The widgets are looked up once, so the root view's children must exist before
 * feedHealth is called.
 */
#include "health_wiring.h"

#include "core/console.h"
#include "display/display_manager.h"
#include "health/display_health.h"
#include "campaign/campaign_loader.h"
#include "core/application_identity.h"
#include "platform/api/instance_lock.h"
#include "platform/api/preference_store.h"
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

constexpr std::chrono::seconds cacheMeasureInterval{60};
const QString metricsAddressKey = QStringLiteral("metricsAddress");

void measureCache(DisplayHealth &health)
{
    const QString folder = cacheLocation();
    qint64 bytes = 0;
    qint64 files = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
        ++files;
    }
    // -1 marks the free space as unknown, so that it differs from a full disk with 0 bytes left.
    const QStorageInfo disk(folder);
    health.cacheFigures(bytes, files, disk.isValid() ? disk.bytesAvailable() : -1);
}

// The manager and the guard have no signals: they are looked at every beat.
void lookAtPlacement(DisplayHealth &health, const DisplayManager &displays, const SlideshowGuard *guard)
{
    if (!displays.isInitialized())
        return;
    const std::optional<DisplayInfo> &customer = displays.secondary();
    const bool onCustomer = customer && displays.windowDisplayId() == customer->id;
    const bool active = guard && guard->isActive();
    // Being on the customer's monitor is not enough: with the guard gone or inactive, the second
    // argument is false even there.
    health.placement(customer.has_value(), onCustomer && active, displays.windowDisplayId());
    health.screenSaverHeld(active);
}

} // namespace

void feedHealth(DisplayHealth &health, const HealthSources &sources)
{
    // The beat below can fire after the guard is destroyed; the QPointer is then null, which
    // counts as inactive.
    QPointer<SlideshowGuard> guard = sources.rootView.findChild<SlideshowGuard *>();
    const DisplayManager &displays = sources.displayManager;
    if (auto *display = sources.rootView.findChild<CustomerFacingDisplay *>()) {
        QObject::connect(display, &CustomerFacingDisplay::viewRebuilt, &health,
                         [&health, &displays, display, guard] {
                             lookAtPlacement(health, displays, guard);
                             const CustomerFacingDisplayState &state = display->state();
                             const int count = int(state.imageUrls.size());
                             // An empty list goes out as an empty URL, index -1 and count 0,
                             // without indexing imageUrls. With three URLs and currentIndex 2, the
                             // third URL goes out with 2 and 3.
                             health.itemShown(count ? state.imageUrls[state.currentIndex] : QString(),
                                              count ? int(state.currentIndex) : -1, count,
                                              CustomerFacingDisplay::defaultRotationPeriod);
                         });
        QObject::connect(display, &CustomerFacingDisplay::turnHeld, &health, &DisplayHealth::itemHoldsTurn);
    }
    QObject::connect(&sources.loader, &CampaignLoader::loadEnded, &health, &DisplayHealth::loadEnded);
    QObject::connect(&sources.loader, &CampaignLoader::campaignHandedOver, &health,
                     &DisplayHealth::campaignSwappedIn);
    // As a child of the health, the timer ends with it. The display manager is captured by
    // reference and must outlive both.
    auto *placementBeat = new QTimer(&health);
    QObject::connect(placementBeat, &QTimer::timeout, &health,
                     [&health, &displays, guard] { lookAtPlacement(health, displays, guard); });
    placementBeat->start(DisplayHealth::defaultBeat);
    // The timer first fires after a full interval, so the first look is taken here.
    lookAtPlacement(health, displays, guard);
    auto *cacheBeat = new QTimer(&health);
    QObject::connect(cacheBeat, &QTimer::timeout, &health, [&health] { measureCache(health); });
    cacheBeat->start(cacheMeasureInterval);
    measureCache(health);

    // This callback is no signal connection that ends with the health, so it checks a QPointer and
    // answers with nothing once the health is gone.
    sources.instanceLock.answerWith([health = QPointer<DisplayHealth>(&health)](const QString &question) {
        if (!health || question != QLatin1String("status"))
            return QByteArray();
        return QJsonDocument(health->toJson()).toJson(QJsonDocument::Compact);
    });
}

void serveMetrics(DisplayHealth &health, const PreferenceStore &store)
{
#if defined(VANTRA_METRICS_ENDPOINT)
    auto *endpoint = new MetricsEndpoint(health, &health);
    endpoint->listen(MetricsAddress::parse(store.getString(metricsAddressKey).value_or(QString())));
#else
    Q_UNUSED(health)
    if (!store.getString(metricsAddressKey).value_or(QString()).isEmpty())
        console::line(QStringLiteral("This build serves no /metrics: it was made without Qt HttpServer."));
#endif
}

} // namespace vantra
