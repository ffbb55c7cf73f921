#pragma once

#include "platform/api/image_view.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace vantra {

class DisplayService;
class FileCache;
class HttpClient;
class InstanceLock;
class PreferenceStore;
class ScreenGrab;
class ScreenSaverInhibitor;
class ServiceManager;
class SessionEnd;
class StartOverview;
class TrayService;
class WindowService;

// The process-wide platform services. Each is made with its Qt adapter at its
// first use and lives until the process ends; tests install their own first.
// HTTP clients are the exception: one is made for each use.
namespace services {

// Makes an HTTP client bound to a base URL; throws what the client's construction throws.
using HttpClientFactory = std::function<std::unique_ptr<HttpClient>(const QString &baseUrl)>;

// The per-user folder of what the program keeps between runs without it being a setting: the
// file cache's pictures and the list of the last campaign shown.
QString cacheLocation();

WindowService &window();
TrayService &tray();
DisplayService &displays();
FileCache &fileCache();
ImageViewFactory imageViewFactory();
// A new client for one use, made by the factory installed (QtHttpClient unless a test sets one).
std::unique_ptr<HttpClient> httpClient(const QString &baseUrl);
// The first request of a run loads the store; storage that cannot be read is
// reported on the console and does not fail the request (see
// QSettingsPreferenceStore).
QCoro::Task<PreferenceStore *> preferences();
ScreenSaverInhibitor &screenSaver();
SessionEnd &sessionEnd();
// Leaves the overview a desktop opens over the monitors at its start (GNOME Shell's).
StartOverview &startOverview();
InstanceLock &instanceLock();
// The system's keeper of the process (systemd, Windows' restart); it does nothing outside one.
ServiceManager &serviceManager();
// The platform's screen grab; the window's own rendering stands in where the screen cannot be read.
std::unique_ptr<ScreenGrab> makeScreenGrab(QWidget *window);

void setWindow(std::unique_ptr<WindowService> service);
void setTray(std::unique_ptr<TrayService> service);
void setDisplays(std::unique_ptr<DisplayService> service);
void setFileCache(std::unique_ptr<FileCache> cache);
void setImageViewFactory(ImageViewFactory factory);
void setHttpClientFactory(HttpClientFactory factory);
void setPreferences(std::unique_ptr<PreferenceStore> store);
void setScreenSaver(std::unique_ptr<ScreenSaverInhibitor> inhibitor);
void setSessionEnd(std::unique_ptr<SessionEnd> sessionEnd);
void setStartOverview(std::unique_ptr<StartOverview> overview);
void setInstanceLock(std::unique_ptr<InstanceLock> lock);

} // namespace services
} // namespace vantra
