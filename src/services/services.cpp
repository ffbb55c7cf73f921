/*
 * Hands out the program's platform services, making each at its first request and keeping it in
 * one registry. An accessor makes the default when its slot is empty, so a set function called
 * earlier keeps the default from being made. Nothing here takes a lock, so first requests and
 * replacements belong on one thread. The service manager has its own static and no set function,
 * while HTTP clients and screen grabs are made anew for each call and belong to the caller.
 */
#include "services.h"

#include "pictures/cover_image_view.h"
#include "cache/disk_file_cache.h"
#include "media/video_view.h"
#include "platform/qt/local_instance_lock.h"
#include "platform/qt/qsettings_preference_store.h"
#include "platform/qt/qt_display_service.h"
#include "platform/qt/qt_http_client.h"
#include "platform/qt/qt_screen_grab.h"
#include "platform/qt/qt_tray_service.h"
#include "platform/qt/qt_window_service.h"
#include "platform/api/start_overview.h"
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

#include <QGuiApplication>
#include <QStandardPaths>
#include <QWindow>

namespace vantra::services {
namespace {

#if defined(Q_OS_WIN)
using PlatformSessionEnd = WindowsSessionEnd;
using PlatformServiceManager = WindowsRestart;
// Windows opens no overview at its start.
class PlatformStartOverview final : public StartOverview
{
public:
    // Empty, so that callers can ask for it without a test for the platform.
    void leave() override {}
};
#else
using PlatformSessionEnd = PosixSignals;
using PlatformServiceManager = SystemdServiceManager;
using PlatformStartOverview = GnomeStartOverview;
#endif

// Process-wide and never released, like the services they stand for.
struct Registry
{
    std::unique_ptr<WindowService> window;
    std::unique_ptr<TrayService> tray;
    std::unique_ptr<DisplayService> displays;
    std::unique_ptr<FileCache> fileCache;
    std::unique_ptr<PreferenceStore> preferences;
    ImageViewFactory imageViewFactory;
    // Stays empty unless a factory is installed: httpClient() makes the default client without
    // filling it in.
    HttpClientFactory httpClientFactory;
    std::unique_ptr<ScreenSaverInhibitor> screenSaver;
    std::unique_ptr<SessionEnd> sessionEnd;
    std::unique_ptr<StartOverview> startOverview;
    std::unique_ptr<InstanceLock> instanceLock;
};

Registry &registry()
{
    // Allocated and not deleted, so that leaving the process does not run the destructors of the
    // services held here after the application object is gone.
    static auto *instance = new Registry;
    return *instance;
}

} // namespace

QString cacheLocation()
{
    // Qt builds this path from the application's and the organization's names, so these must be
    // set before the first call. fileCache() keeps the folder it was made with.
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

WindowService &window()
{
    if (!registry().window)
        registry().window = std::make_unique<QtWindowService>();
    return *registry().window;
}

DisplayService &displays()
{
    if (!registry().displays)
        registry().displays = std::make_unique<QtDisplayService>();
    return *registry().displays;
}

TrayService &tray()
{
    if (!registry().tray) {
        // Left empty on Windows and where the platform is not Wayland. The platform's name is
        // known once the QGuiApplication exists, so the first request must come after that.
        QtTrayService::HostWait waitForHost;
#if !defined(Q_OS_WIN)
        // Qt follows the X11 tray itself; on Wayland the trays are StatusNotifier hosts that come and go.
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            waitForHost = waitForStatusNotifierHost;
#endif
        registry().tray = std::make_unique<QtTrayService>(std::move(waitForHost));
    }
    return *registry().tray;
}

FileCache &fileCache()
{
    if (!registry().fileCache) {
        registry().fileCache = std::make_unique<DiskFileCache>(cacheLocation() + QStringLiteral("/pictures"));
    }
    return *registry().fileCache;
}

ImageViewFactory imageViewFactory()
{
    if (!registry().imageViewFactory) {
        // Looks the cache up at each call instead of capturing it, so a cache installed after this
        // factory was made is the one asked.
        registry().imageViewFactory = [](const QString &url, const QString &file,
                                         QWidget *parent) -> ImageView * {
            if (fileCache().isVideo(url))
                return new VideoView(url, file, parent);
            // &fileCache is the address of the accessor function, not of the cache: the view can
            // ask for the cache when it needs it.
            return new CoverImageView(url, file, &fileCache, parent);
        };
    }
    // Returned by value: a caller that keeps its copy does not notice a later
    // setImageViewFactory().
    return registry().imageViewFactory;
}

std::unique_ptr<HttpClient> httpClient(const QString &baseUrl)
{
    if (!registry().httpClientFactory)
        return std::make_unique<QtHttpClient>(baseUrl);
    return registry().httpClientFactory(baseUrl);
}

// There is no co_await inside, so the first call loads the store before it returns to the caller.
// The pointer stays the registry's property and dangles once setPreferences() replaces the store.
QCoro::Task<PreferenceStore *> preferences()
{
    if (!registry().preferences)
        // The connection settings, which the settings page edits: a user's own value wins over the
        // machine-wide one.
        registry().preferences = QSettingsPreferenceStore::load(
            {QStringLiteral("scheme"), QStringLiteral("domain"), QStringLiteral("tenant")});
    co_return registry().preferences.get();
}

ScreenSaverInhibitor &screenSaver()
{
    if (!registry().screenSaver) {
#if defined(Q_OS_WIN)
        registry().screenSaver = std::make_unique<WindowsScreenSaver>();
#else
        // The Wayland idle inhibitor holds on the window's surface.
        registry().screenSaver = std::make_unique<DesktopScreenSaver>([]() -> QWindow * {
            // Reads the slot directly, since window() would make a window service just to answer
            // this. The cast gives null for an empty slot or another implementation, and because
            // the lambda looks again at each call, a window made later is found.
            const auto *qtWindow = dynamic_cast<QtWindowService *>(registry().window.get());
            return qtWindow && qtWindow->window() ? qtWindow->window()->windowHandle() : nullptr;
        });
#endif
    }
    return *registry().screenSaver;
}

SessionEnd &sessionEnd()
{
    // The first request has effects: on Windows the constructor installs the console handler and,
    // if the application object exists by then, the filter for WM_ENDSESSION. Ask for it after
    // creating the application.
    if (!registry().sessionEnd)
        registry().sessionEnd = std::make_unique<PlatformSessionEnd>();
    return *registry().sessionEnd;
}

StartOverview &startOverview()
{
    if (!registry().startOverview)
        registry().startOverview = std::make_unique<PlatformStartOverview>();
    return *registry().startOverview;
}

InstanceLock &instanceLock()
{
    if (!registry().instanceLock)
        registry().instanceLock = std::make_unique<LocalInstanceLock>(QStringLiteral("vantra-cfd"));
    return *registry().instanceLock;
}

ServiceManager &serviceManager()
{
    // A plain function static, so unlike the registry's services it is destroyed when the process
    // exits normally.
    static PlatformServiceManager manager;
    return manager;
}

// These assignments destroy the service held before, so references from its accessor must no
// longer be in use. Setting null empties the slot, and the next request makes the default again.
void setWindow(std::unique_ptr<WindowService> service) { registry().window = std::move(service); }
void setDisplays(std::unique_ptr<DisplayService> service) { registry().displays = std::move(service); }
void setTray(std::unique_ptr<TrayService> service) { registry().tray = std::move(service); }
void setFileCache(std::unique_ptr<FileCache> cache) { registry().fileCache = std::move(cache); }
void setImageViewFactory(ImageViewFactory factory) { registry().imageViewFactory = std::move(factory); }
void setHttpClientFactory(HttpClientFactory factory) { registry().httpClientFactory = std::move(factory); }
void setPreferences(std::unique_ptr<PreferenceStore> store) { registry().preferences = std::move(store); }
void setScreenSaver(std::unique_ptr<ScreenSaverInhibitor> inhibitor) { registry().screenSaver = std::move(inhibitor); }
void setSessionEnd(std::unique_ptr<SessionEnd> sessionEnd) { registry().sessionEnd = std::move(sessionEnd); }
void setStartOverview(std::unique_ptr<StartOverview> overview) { registry().startOverview = std::move(overview); }
void setInstanceLock(std::unique_ptr<InstanceLock> lock) { registry().instanceLock = std::move(lock); }

// Not kept in the registry: the caller owns the grab, as the screen member of
// ProofOfDisplay::Hooks does.
std::unique_ptr<ScreenGrab> makeScreenGrab(QWidget *window)
{
    return std::make_unique<QtScreenGrab>(window);
}

} // namespace vantra::services
