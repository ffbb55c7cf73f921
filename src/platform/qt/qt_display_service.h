#pragma once

#include "platform/api/display_service.h"

#include <QObject>

namespace vantra {

// The display enumeration over the screens Qt reports. A monitor's id is its
// connector (device) name, which stays the same across runs, except under XWayland, whose
// monitors are told apart by model and geometry (DisplayInfo::identity); positions and sizes
// are in Qt's device-independent pixels, the ones windows are placed in. Reports
// the screens Qt adds and removes and a new primary screen as changes.
class QtDisplayService final : public DisplayService
{
public:
    QtDisplayService();

    QCoro::Task<QList<DisplayInfo>> getAllDisplays() override;
    QCoro::Task<DisplayInfo> getPrimaryDisplay() override;

private:
    QObject m_connections; // ends the connections to the application with the service
};

} // namespace vantra
