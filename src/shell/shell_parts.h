#pragma once

#include "platform/api/image_view.h"

namespace vantra {

class CampaignLoader;
class DisplayManager;
class PreferenceSource;
class ScreenSaverInhibitor;
class TrayService;
class WindowService;

// What the shell's objects are handed by the program's composition root, which owns it all.
struct ShellParts
{
    WindowService &window;
    TrayService &tray;
    ScreenSaverInhibitor &screenSaver;
    DisplayManager &displayManager;
    PreferenceSource &preferences;
    CampaignLoader &loader;
    ImageViewFactory makeImageView;
};

} // namespace vantra
