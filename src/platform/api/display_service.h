#pragma once

#include "platform/api/display_info.h"

#include <QCoroTask>
#include <QList>

namespace vantra {

// Enumerates the monitors attached to the machine. A failure is thrown as a PlatformError.
class DisplayService
{
public:
    virtual ~DisplayService() = default;

    // Every monitor, in the order the platform lists them.
    virtual QCoro::Task<QList<DisplayInfo>> getAllDisplays() = 0;
    virtual QCoro::Task<DisplayInfo> getPrimaryDisplay() = 0;
};

} // namespace vantra
