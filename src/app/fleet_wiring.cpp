/*
 * Builds the started broker link from stored settings, and turns a grab of the screen into JPEG
 * bytes.
 */
#include "fleet_wiring.h"

#include "platform/api/preference_store.h"
#include "platform/api/screen_grab.h"

#include <QBuffer>

namespace vantra {

std::unique_ptr<FleetLink> joinTheFleet(const PreferenceStore &store, FleetLinkInputs inputs)
{
    inputs.settings = FleetSettings::fromPreferences(store);
    if (inputs.settings.brokerUrl.isEmpty())
        return nullptr;
    auto link = std::make_unique<FleetLink>(std::move(inputs));
    // When start() refuses, the link is destroyed on return, so the caller holds either a started
    // link or null.
    if (!link->start())
        return nullptr;
    return link;
}

QByteArray screenshotJpeg(ScreenGrab &screen, const QRect &area)
{
    const ScreenPicture picture = screen.grab(area);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (picture.image.isNull() || !buffer.open(QIODevice::WriteOnly))
        return {};
    picture.image.save(&buffer, "JPEG", 80);
    return jpeg;
}

} // namespace vantra
