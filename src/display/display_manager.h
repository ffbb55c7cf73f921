#pragma once

#include "platform/api/display_info.h"

#include <QCoroTask>
#include <QList>

#include <optional>

namespace vantra {

// Puts the program's window on the customer-facing monitor. The monitors are
// discovered once per run, at the first move; which one is primary comes from
// the platform, the secondary is the first other one listed. A failed discovery
// is thrown to the caller and is tried again at the next move; a failed move of
// the window is written to the console and the operation carries on.
class DisplayManager final
{
public:
    DisplayManager(const DisplayManager &) = delete;
    DisplayManager &operator=(const DisplayManager &) = delete;

    // The one instance, made at the first access.
    static DisplayManager &instance();
    // Drops the instance so that the next access makes a fresh one. Tests only,
    // and only while none of its operations runs.
    static void resetForTesting();

    const QList<DisplayInfo> &allDisplays() const { return displays; }
    const std::optional<DisplayInfo> &primary() const { return primaryDisplay; }
    const std::optional<DisplayInfo> &secondary() const { return secondaryDisplay; }
    bool isInitialized() const { return initialized; }

    // Discovers the monitors unless that was done already.
    QCoro::Task<> initialize();
    // Full screen on the secondary monitor; stays as it is when there is none.
    QCoro::Task<> moveToSecondaryDisplay();
    // A normal window at the start of the primary monitor's usable area.
    QCoro::Task<> moveToPrimaryDisplay();
    QCoro::Task<> toggleFullScreen();
    QCoro::Task<> setFullScreen(bool fullScreen);

private:
    DisplayManager();

    QCoro::Task<> getAllDisplays();
    QCoro::Task<> getPrimaryDisplay();
    QCoro::Task<> getSecondaryDisplay();
    QCoro::Task<> moveTo(const DisplayInfo &display);

    QList<DisplayInfo> displays;
    std::optional<DisplayInfo> primaryDisplay;
    std::optional<DisplayInfo> secondaryDisplay;
    bool initialized = false;
};

} // namespace vantra
