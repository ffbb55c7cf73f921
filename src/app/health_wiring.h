#pragma once

class QWidget;

namespace vantra {

class CampaignLoader;
class DisplayHealth;
class DisplayManager;
class InstanceLock;
class PreferenceStore;

// Where the display's health learns what it judges.
struct HealthSources
{
    QWidget &rootView; // the slideshow and its guard are found in it
    CampaignLoader &loader;
    const DisplayManager &displayManager;
    InstanceLock &instanceLock;
};

// Feeds the health from the slideshow, the campaign loader, the placement and the cache, and
// answers a later start's --status with it. Call it before the event loop runs on, so that no load
// or swap of the start is missed.
void feedHealth(DisplayHealth &health, const HealthSources &sources);

// Serves /metrics of the health where the "metricsAddress" setting says (127.0.0.1:9733 unless set;
// "off": none), for as long as the health lives.
void serveMetrics(DisplayHealth &health, const PreferenceStore &store);

} // namespace vantra
