#pragma once

#include "image_view.h"

#include <QCoroTask>

#include <memory>

namespace vantra {

class FileCache;
class PreferenceStore;
class WindowService;

// The process-wide platform services. Each is made with its Qt adapter at its
// first use and lives until the process ends; tests install their own first.
namespace services {

WindowService &window();
FileCache &fileCache();
ImageViewFactory imageViewFactory();
// The first request of a run loads the store; if that fails, the request
// throws and the next one loads again.
QCoro::Task<PreferenceStore *> preferences();

void setWindow(std::unique_ptr<WindowService> service);
void setFileCache(std::unique_ptr<FileCache> cache);
void setImageViewFactory(ImageViewFactory factory);
void setPreferences(std::unique_ptr<PreferenceStore> store);

} // namespace services
} // namespace vantra
