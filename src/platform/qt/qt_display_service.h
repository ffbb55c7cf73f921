#pragma once

#include "platform/api/display_service.h"

namespace vantra {

// The display enumeration over the screens Qt reports. A monitor's id is its
// connector (device) name, which stays the same across runs; positions and sizes
// are in Qt's device-independent pixels, the ones windows are placed in.
class QtDisplayService final : public DisplayService
{
public:
    QCoro::Task<QList<DisplayInfo>> getAllDisplays() override;
    QCoro::Task<DisplayInfo> getPrimaryDisplay() override;
};

} // namespace vantra
