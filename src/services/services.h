#pragma once

#include "platform/api/image_view.h"

#include <QCoroTask>

#include <memory>

namespace vantra {

class DisplayService;
class FileCache;
class InstanceLock;
class PreferenceStore;
class ScreenSaverInhibitor;
class SessionEnd;
class TrayService;
class WindowService;

// The process-wide platform services. Each is made with its Qt adapter at its
// first use and lives until the process ends; tests install their own first.
namespace services {

WindowService &window();
TrayService &tray();
DisplayService &displays();
FileCache &fileCache();
ImageViewFactory imageViewFactory();
// The first request of a run loads the store; storage that cannot be read is
// reported on the console and does not fail the request (see
// QSettingsPreferenceStore).
QCoro::Task<PreferenceStore *> preferences();
ScreenSaverInhibitor &screenSaver();
SessionEnd &sessionEnd();
InstanceLock &instanceLock();

void setWindow(std::unique_ptr<WindowService> service);
void setTray(std::unique_ptr<TrayService> service);
void setDisplays(std::unique_ptr<DisplayService> service);
void setFileCache(std::unique_ptr<FileCache> cache);
void setImageViewFactory(ImageViewFactory factory);
void setPreferences(std::unique_ptr<PreferenceStore> store);
void setScreenSaver(std::unique_ptr<ScreenSaverInhibitor> inhibitor);
void setSessionEnd(std::unique_ptr<SessionEnd> sessionEnd);
void setInstanceLock(std::unique_ptr<InstanceLock> lock);

} // namespace services
} // namespace vantra
