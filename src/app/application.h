#pragma once

#include "campaign/preference_source.h"
#include "platform/api/display_service.h"
#include "platform/api/file_cache.h"
#include "platform/api/http_client.h"
#include "platform/api/image_view.h"
#include "platform/api/instance_lock.h"
#include "platform/api/screen_saver_inhibitor.h"
#include "platform/api/service_manager.h"
#include "platform/api/session_end.h"
#include "platform/api/start_overview.h"
#include "platform/api/tray_service.h"
#include "platform/api/window_service.h"
#include "shell/run_command.h"
#include "shell/shell_parts.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace vantra {

class CampaignCheck;
class CampaignLoader;
class ClosingFileCache;
class DisplayHealth;
class DisplayManager;
class FleetLink;
class ScreenGrab;
class Watchdog;

// The views of the pictures and videos kept in `cache`.
ImageViewFactory imageViewsOf(FileCache &cache);

// The program's composition root: makes and owns the program-wide objects, one of each per
// process, and hands each object what it needs when it is made. The platform's services come
// with their Qt adapters unless given (tests give fakes). The window, the monitors, the session's
// end, the start overview, the instance lock, the preferences and the HTTP clients' factory are
// made at once; the display manager at its first access; the tray, the screen saver, the file
// cache, the campaign loader and its periodic check when main() starts, after the session is claimed, so that a second
// start touches none of them; the root view once the tray is set up, and with it the display's
// health, proof of display, the link to the chain's broker and, once the program is up, the
// watchdog's pings. They go in the reverse order, the root view first, so that no view outlives
// the cache.
class Application final
{
public:
    // The services given; those left empty are made with their platform adapters.
    struct Parts
    {
        std::unique_ptr<WindowService> window = {};
        std::unique_ptr<DisplayService> displays = {};
        std::unique_ptr<TrayService> tray = {};
        std::unique_ptr<ScreenSaverInhibitor> screenSaver = {};
        std::unique_ptr<SessionEnd> sessionEnd = {};
        std::unique_ptr<StartOverview> startOverview = {};
        std::unique_ptr<InstanceLock> instanceLock = {};
        std::unique_ptr<ServiceManager> serviceManager = {};
        PreferenceSource::Loader preferences = {};
        std::unique_ptr<FileCache> fileCache = {};
        HttpClientFactory makeHttpClient = {};
    };

    Application();
    explicit Application(Parts parts);
    ~Application();
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    // The lock that tells this session's instances apart.
    static std::unique_ptr<InstanceLock> makeInstanceLock();
    // The user's preference store over the machine-wide one; the user's own connection settings,
    // which the settings page edits, win.
    static PreferenceSource::Loader standardPreferences();

    // The program as started: one instance per session (a second start hands over to the
    // first and ends the event loop with status 0), then main(), then a tidy end on the
    // system's request.
    QCoro::Task<> start();

    // Start-up: readies the window service, hands it the window options and the readiness
    // callback, sets up the tray icon and runs the root view. A tray that cannot be set up is
    // reported on the console and the root view runs anyway. Expects a QApplication; the
    // program then lives in its event loop.
    QCoro::Task<> main();

    // Called once by the window service when the window is ready to be shown: shows and
    // focuses it, then puts it full screen on the secondary monitor. The root view is shown
    // only after that.
    QCoro::Task<> onWindowReady();

    WindowService &window() const { return *m_window; }
    DisplayService &displays() const { return *m_displays; }
    // Made by main().
    TrayService &tray() const { return *m_tray; }
    FileCache &fileCache() const;
    // The program's one DisplayManager, made at the first access (DisplayManager::instance() from then on).
    DisplayManager &displayManager();
    PreferenceSource &preferences() const { return *m_preferences; }
    // Makes the tray, the screen saver, the file cache, the campaign loader and its check, once; main()
    // starts with it, and a test that builds the shell's objects without main() calls it.
    void makeRunningParts();
    // What the shell's objects are handed, once the running parts are made.
    ShellParts shellParts();
    // What the operator's commands act on.
    CommandTargets commandTargets();

private:
    void showRootViewIfPlaced();
    // The end of the program at the system's request: the link to the broker says offline, the
    // tray icon goes, downloads end.
    void close();
    // The health, /metrics, proof of display and the link to the chain's broker, around the root view.
    QCoro::Task<> startMonitoring();
    // Tells the slideshow the customer monitor's size before the window is placed there.
    QCoro::Task<> expectCustomerMonitor();
    std::unique_ptr<ScreenGrab> makeScreenGrab() const;

    std::unique_ptr<WindowService> m_window;
    std::unique_ptr<DisplayService> m_displays;
    std::unique_ptr<SessionEnd> m_sessionEnd;
    std::unique_ptr<StartOverview> m_startOverview;
    std::unique_ptr<InstanceLock> m_instanceLock;
    std::unique_ptr<ServiceManager> m_serviceManager;
    std::unique_ptr<PreferenceSource> m_preferences;
    HttpClientFactory m_makeHttpClient;
    std::unique_ptr<DisplayManager> m_displayManager;
    std::unique_ptr<TrayService> m_tray;
    std::unique_ptr<ScreenSaverInhibitor> m_screenSaver;
    std::unique_ptr<FileCache> m_givenFileCache; // until main() makes the running parts
    std::unique_ptr<ClosingFileCache> m_fileCache;
    std::unique_ptr<CampaignLoader> m_loader;
    std::unique_ptr<CampaignCheck> m_campaignCheck; // asks the loader for loads: goes before it
    std::unique_ptr<DisplayHealth> m_health;
    std::unique_ptr<ScreenGrab> m_screenshots; // the fleet's
    std::unique_ptr<FleetLink> m_fleet;
    std::unique_ptr<Watchdog> m_watchdog;
    // Owned by the window once handed to it; hidden until the window has reached its place at
    // start-up, so that the slideshow is laid out, and its pictures decoded, once: at the size of
    // the customer's monitor.
    QPointer<QWidget> m_rootView;
    bool m_startPlacementDone = false;
};

} // namespace vantra
