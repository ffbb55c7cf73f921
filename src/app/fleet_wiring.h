#pragma once

#include "fleet/fleet_link.h"

#include <memory>

class QRect;

namespace vantra {

class PreferenceStore;
class ScreenGrab;

// The link to the chain's broker, started; none when no broker URL is set or the settings
// cannot be used (said in one console line). `inputs` brings all but the settings, which come
// from the store.
std::unique_ptr<FleetLink> joinTheFleet(const PreferenceStore &store, FleetLinkInputs inputs);

// A JPEG of what `screen` shows in `area`, or nothing.
QByteArray screenshotJpeg(ScreenGrab &screen, const QRect &area);

} // namespace vantra
