#include "main.h"

#include "core/console.h"
#include "core/detached_task.h"
#include "campaign/settings.h"
#include "fleet/fleet_link.h"
#include "globals/globals.h"
#include "platform/api/preference_store.h"
#include "display/display_changes.h"
#include "display/display_manager.h"
#include "shell/my_app.h"
#include "shell/proof_wiring.h"
#include "services/services.h"
#include "platform/api/start_overview.h"
#include "platform/api/watchdog.h"
#include "platform/api/window_service.h"
#include "shell/health_wiring.h"
#include "shell/session.h"
#include "shell/tray/system_tray.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QSysInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <exception>

namespace vantra {
namespace {

// The root view stays hidden until the window has reached its place at start-up, so that the
// slideshow is laid out, and its pictures decoded, once: at the size of the customer's monitor.
QPointer<QWidget> rootView;
bool startPlacementDone = false;

void showRootViewIfPlaced()
{
    if (rootView && startPlacementDone)
        rootView->show();
}

QPointer<FleetLink> fleetLink;

QByteArray rootViewJpeg()
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (rootView && buffer.open(QIODevice::WriteOnly))
        rootView->grab().save(&buffer, "JPEG", 80);
    return jpeg;
}

// The link to the chain's broker, off unless a broker URL is set.
QCoro::Task<> joinTheFleet()
{
    PreferenceStore *store = co_await services::preferences();
    FleetLinkInputs inputs;
    inputs.settings = FleetSettings::fromPreferences(*store);
    if (inputs.settings.brokerUrl.isEmpty())
        co_return;
    Settings campaign;
    co_await campaign.getPreferences();
    inputs.tenant = campaign.tenant;
    inputs.displayId = store->getString(QStringLiteral("display_id")).value_or(QSysInfo::machineHostName());
    inputs.status = [] { return QJsonObject{{QStringLiteral("version"), QCoreApplication::applicationVersion()}}; };
    inputs.screenshot = rootViewJpeg;
    inputs.refresh = []() -> QCoro::Task<> {
        ValueNotifier &notifier = refreshNotifier();
        notifier.setValue(notifier.value() + 1);
        co_return;
    };
    fleetLink = new FleetLink(std::move(inputs), QCoreApplication::instance());
    fleetLink->start();
}

} // namespace

QCoro::Task<> main()
{
    displayChanges::follow();
    WindowService &window = services::window();
    co_await window.ensureInitialized();

    // Nobody waits for the readiness chain; it interleaves with the steps below.
    window.waitUntilReadyToShow(WindowOptions{.skipTaskbar = false, .title = MyApp::title}, onWindowReady);

    // Without a tray nobody can move the window off the customer's monitor, but a program
    // without its pictures helps nobody either: the root view runs regardless.
    try {
        initSystemTray();
    } catch (const std::exception &e) {
        console::error(QStringLiteral("Tray icon could not be set up: %1").arg(QString::fromUtf8(e.what())));
    }

    rootView = new MyApp;
    // Hidden, it still gives the window its normal size: a window of no size is never mapped.
    QSizePolicy policy = rootView->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    rootView->setSizePolicy(policy);
    rootView->hide();
    window.setContent(rootView);
    showRootViewIfPlaced();
    startDetached(watchHealth(rootView));
    co_await startProofOfDisplay(static_cast<MyApp *>(rootView.data()));
    startDetached(joinTheFleet());
}

void leaveTheFleet()
{
    delete fleetLink;
}

QCoro::Task<> start()
{
    if (!co_await session::claimOrHandOver()) {
        // Queued: the event loop may not run yet, and an exit before it starts is lost.
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        co_return;
    }
    co_await main();
    session::endOnRequest();
    // Up, with its tray and root view: from now on the pings follow the UI thread's event loop.
    (new Watchdog(services::serviceManager(), QCoreApplication::instance()))->start();
}

QCoro::Task<> onWindowReady()
{
    // However the placement ends, even with an error, the root view appears after it, and the
    // overview that a desktop may show over the monitors at its start (the login) goes.
    const auto showRootView = qScopeGuard([] {
        startPlacementDone = true;
        showRootViewIfPlaced();
        services::startOverview().leave();
    });
    WindowService &window = services::window();
    co_await window.show();
    co_await window.focus();
    co_await DisplayManager::instance().moveToSecondaryDisplay();
}

} // namespace vantra
