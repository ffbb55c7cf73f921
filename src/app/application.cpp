#include "application.h"

#include "app/closing_file_cache.h"
#include "app/fleet_wiring.h"
#include "app/health_wiring.h"
#include "app/proof_wiring.h"
#include "cache/disk_file_cache.h"
#include "campaign/campaign_check.h"
#include "campaign/campaign_loader.h"
#include "campaign/remembered_campaign.h"
#include "campaign/settings.h"
#include "core/application_identity.h"
#include "core/console.h"
#include "core/detached_task.h"
#include "display/display_changes.h"
#include "display/display_manager.h"
#include "fleet/fleet_link.h"
#include "health/display_health.h"
#include "identity/display_identity.h"
#include "media/video_view.h"
#include "pictures/cover_image_view.h"
#include "proof/proof_of_display.h"
#include "platform/api/preference_store.h"
#include "platform/api/start_overview.h"
#include "platform/api/watchdog.h"
#include "platform/api/window_service.h"
#include "platform/qt/local_instance_lock.h"
#include "platform/qt/qsettings_preference_store.h"
#include "platform/qt/qt_display_service.h"
#include "platform/qt/qt_http_client.h"
#include "platform/qt/qt_screen_grab.h"
#include "platform/qt/qt_tray_service.h"
#include "platform/qt/qt_window_service.h"
#include "globals/globals.h"
#include "shell/my_app.h"
#include "shell/session.h"
#include "shell/tray/system_tray.h"
#include "slideshow/customer_facing_display.h"
#if defined(Q_OS_WIN)
#include "platform/windows/windows_restart.h"
#include "platform/windows/windows_screen_saver.h"
#include "platform/windows/windows_session_end.h"
#else
#include "platform/unix/desktop_screen_saver.h"
#include "platform/unix/gnome_start_overview.h"
#include "platform/unix/posix_signals.h"
#include "platform/unix/status_notifier_host.h"
#include "platform/unix/systemd_service_manager.h"
#endif

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>

#include <exception>

namespace vantra {
namespace {

#if defined(Q_OS_WIN)
using PlatformSessionEnd = WindowsSessionEnd;
using PlatformServiceManager = WindowsRestart;
// Windows opens no overview at its start.
class PlatformStartOverview final : public StartOverview
{
public:
    void leave() override {}
};
#else
using PlatformSessionEnd = PosixSignals;
using PlatformServiceManager = SystemdServiceManager;
using PlatformStartOverview = GnomeStartOverview;
#endif

template <typename Service, typename Adapter> std::unique_ptr<Service> givenOr(std::unique_ptr<Service> given)
{
    if (given)
        return given;
    return std::make_unique<Adapter>();
}

std::unique_ptr<TrayService> makeTray()
{
    QtTrayService::HostWait waitForHost;
#if !defined(Q_OS_WIN)
    // Qt follows the X11 tray itself; on Wayland the trays are StatusNotifier hosts that come and go.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        waitForHost = waitForStatusNotifierHost;
#endif
    return std::make_unique<QtTrayService>(std::move(waitForHost));
}

std::unique_ptr<ScreenSaverInhibitor> makeScreenSaver(WindowService &window)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(window)
    return std::make_unique<WindowsScreenSaver>();
#else
    // The Wayland idle inhibitor holds on the window's surface.
    return std::make_unique<DesktopScreenSaver>([&window]() -> QWindow * {
        const auto *qtWindow = dynamic_cast<QtWindowService *>(&window);
        return qtWindow && qtWindow->window() ? qtWindow->window()->windowHandle() : nullptr;
    });
#endif
}

} // namespace

ImageViewFactory imageViewsOf(FileCache &cache)
{
    return [&cache](const QString &url, const QString &file, QWidget *parent) -> ImageView * {
        if (cache.isVideo(url))
            return new VideoView(url, file, parent);
        return new CoverImageView(url, file, cache, parent);
    };
}

std::unique_ptr<InstanceLock> Application::makeInstanceLock()
{
    return std::make_unique<LocalInstanceLock>(QStringLiteral("vantra-cfd"));
}

PreferenceSource::Loader Application::standardPreferences()
{
    return [] {
        return QSettingsPreferenceStore::load({QStringLiteral("scheme"), QStringLiteral("domain"), QStringLiteral("tenant")});
    };
}

Application::Application() : Application(Parts{}) {}

Application::Application(Parts parts)
    : m_window(givenOr<WindowService, QtWindowService>(std::move(parts.window)))
    , m_displays(givenOr<DisplayService, QtDisplayService>(std::move(parts.displays)))
    , m_sessionEnd(givenOr<SessionEnd, PlatformSessionEnd>(std::move(parts.sessionEnd)))
    , m_startOverview(givenOr<StartOverview, PlatformStartOverview>(std::move(parts.startOverview)))
    , m_instanceLock(parts.instanceLock ? std::move(parts.instanceLock) : makeInstanceLock())
    , m_serviceManager(givenOr<ServiceManager, PlatformServiceManager>(std::move(parts.serviceManager)))
    , m_preferences(std::make_unique<PreferenceSource>(
          parts.preferences ? std::move(parts.preferences) : standardPreferences()))
    , m_makeHttpClient(parts.makeHttpClient ? std::move(parts.makeHttpClient)
                                            : HttpClientFactory([](const QString &baseUrl) {
                                                  return std::make_unique<QtHttpClient>(baseUrl);
                                              }))
    , m_tray(std::move(parts.tray))
    , m_screenSaver(std::move(parts.screenSaver))
    , m_givenFileCache(std::move(parts.fileCache))
{}

Application::~Application()
{
    delete m_rootView;
}

DisplayManager &Application::displayManager()
{
    if (!m_displayManager) {
        m_displayManager = std::make_unique<DisplayManager>(*m_displays, *m_window);
        DisplayManager::s_instance = m_displayManager.get();
    }
    return *m_displayManager;
}

FileCache &Application::fileCache() const
{
    return *m_fileCache;
}

// The objects of a running program, which a second start, handing over at once, never makes.
void Application::makeRunningParts()
{
    if (m_loader)
        return;
    if (!m_tray)
        m_tray = makeTray();
    if (!m_screenSaver)
        m_screenSaver = makeScreenSaver(*m_window);
    if (!m_givenFileCache)
        m_givenFileCache = std::make_unique<DiskFileCache>(cacheLocation() + QStringLiteral("/pictures"));
    m_fileCache = std::make_unique<ClosingFileCache>(std::move(m_givenFileCache));
    m_loader = std::make_unique<CampaignLoader>(CampaignLoader::Needs{
        .preferences = *m_preferences,
        .makeClient = m_makeHttpClient,
        .cache = *m_fileCache,
        .remembered = RememberedCampaign(RememberedCampaign::fileIn(cacheLocation())),
    });
    m_campaignCheck = std::make_unique<CampaignCheck>(CampaignCheck::Needs{
        .preferences = *m_preferences,
        .makeClient = m_makeHttpClient,
        .loader = *m_loader,
    });
}

ShellParts Application::shellParts()
{
    return {
        .window = *m_window,
        .tray = *m_tray,
        .screenSaver = *m_screenSaver,
        .displayManager = displayManager(),
        .preferences = *m_preferences,
        .loader = *m_loader,
        .makeImageView = imageViewsOf(*m_fileCache),
    };
}

CommandTargets Application::commandTargets()
{
    return {
        .displayManager = displayManager(),
        .preferences = *m_preferences,
        .beforeExit = [this] { m_fleet.reset(); }, // its offline, before the broker's will says it
    };
}

void Application::showRootViewIfPlaced()
{
    if (m_rootView && m_startPlacementDone)
        m_rootView->show();
}

QCoro::Task<> Application::main()
{
    makeRunningParts();
    displayChanges::follow(*m_displays, displayManager());
    WindowService &window = *m_window;
    co_await window.ensureInitialized();

    // Nobody waits for the readiness chain; it interleaves with the steps below.
    window.waitUntilReadyToShow(WindowOptions{.skipTaskbar = false, .title = MyApp::title},
                                [this] { return onWindowReady(); });

    // Without a tray nobody can move the window off the customer's monitor, but a program
    // without its pictures helps nobody either: the root view runs regardless.
    try {
        initSystemTray(*m_tray, commandTargets());
    } catch (const std::exception &e) {
        console::error(QStringLiteral("Tray icon could not be set up: %1").arg(QString::fromUtf8(e.what())));
    }

    m_rootView = new MyApp(shellParts());
    // Hidden, it still gives the window its normal size: a window of no size is never mapped.
    QSizePolicy policy = m_rootView->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_rootView->setSizePolicy(policy);
    m_rootView->hide();
    window.setContent(m_rootView);
    startDetached(expectCustomerMonitor());
    showRootViewIfPlaced();
    startDetached(startMonitoring());
    startDetached(m_campaignCheck->start());
}

QCoro::Task<> Application::start()
{
    if (!co_await session::claimOrHandOver(*m_instanceLock, *m_window, [this] { return commandTargets(); })) {
        // Queued: the event loop may not run yet, and an exit before it starts is lost.
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        co_return;
    }
    co_await main();
    session::endOnRequest(*m_sessionEnd, [this] { close(); });
    // Up, with its tray and root view: from now on the pings follow the UI thread's event loop.
    m_watchdog = std::make_unique<Watchdog>(*m_serviceManager);
    m_watchdog->start();
}

QCoro::Task<> Application::onWindowReady()
{
    // However the placement ends, even with an error, the root view appears after it, and the
    // overview that a desktop may show over the monitors at its start (the login) goes.
    const auto showRootView = qScopeGuard([this] {
        m_startPlacementDone = true;
        showRootViewIfPlaced();
        m_startOverview->leave();
    });
    WindowService &window = *m_window;
    co_await window.show();
    co_await window.focus();
    co_await displayManager().moveToSecondaryDisplay();
}

// The picture shown first decodes for the customer monitor's size while the window is placed there,
// rather than once it has arrived.
QCoro::Task<> Application::expectCustomerMonitor()
{
    DisplayManager &displays = displayManager();
    try {
        co_await displays.initialize();
    } catch (const std::exception &) {
        co_return; // the placement discovers the monitors again, and says why it cannot
    }
    auto *slideshow = m_rootView ? m_rootView->findChild<CustomerFacingDisplay *>() : nullptr;
    if (slideshow && displays.secondary())
        slideshow->expectSize(displays.secondary()->size.toSize());
}

// The process ends at once after this: the root view, which listened to the tray, is never torn
// down, and nothing asks for the tray again.
void Application::close()
{
    m_fleet.reset();
    m_tray.reset();
    m_fileCache->close();
}

std::unique_ptr<ScreenGrab> Application::makeScreenGrab() const
{
    return std::make_unique<QtScreenGrab>(m_rootView ? m_rootView->window() : nullptr);
}

QCoro::Task<> Application::startMonitoring()
{
    // Fed before the first wait, so that no load or swap of the start is missed.
    m_health = std::make_unique<DisplayHealth>(QString(), QString(), applicationVersion());
    const QPointer<DisplayHealth> health = m_health.get();
    feedHealth(*m_health, {.rootView = *m_rootView,
                           .loader = *m_loader,
                           .displayManager = displayManager(),
                           .instanceLock = *m_instanceLock});
    PreferenceStore *store = co_await m_preferences->store();
    if (!health)
        co_return; // the program ended meanwhile
    const DisplayIdentity identity = co_await displayIdentity(*store);
    auto *root = qobject_cast<MyApp *>(m_rootView.data());
    if (!health || !root)
        co_return;
    m_health->setDisplay(identity.id, identity.name);
    serveMetrics(*m_health, *store);

    const ProofOfDisplay *proof =
        startProofOfDisplay(*root, displayManager(), *m_window, makeScreenGrab(),
                            ProofOfDisplay::periodFromSetting(store->getString(ProofOfDisplay::periodKey)));
    QObject::connect(proof, &ProofOfDisplay::proofChanged, m_health.get(),
                     [health](const ProofResult &result) { health->proofResult(result.isOk(), result.reason); });

    Settings campaign(*m_preferences);
    co_await campaign.getPreferences();
    if (!health)
        co_return;
    m_screenshots = makeScreenGrab();
    m_fleet = joinTheFleet(*store, {
        .tenant = campaign.tenant,
        .displayId = identity.id,
        .settings = {},
        .status = [health] { return health ? health->toJson() : QJsonObject(); },
        .screenshot = [this] { return screenshotJpeg(*m_screenshots, customerArea(displayManager(), *m_rootView->window())); },
        .refresh = [this]() -> QCoro::Task<> { co_await m_loader->load(FileCache::Use::Revalidated); },
    });
    if (m_fleet)
        QObject::connect(m_health.get(), &DisplayHealth::changed, m_fleet.get(), &FleetLink::statusChanged);
}

} // namespace vantra
