#pragma once

#include "platform/api/display_info.h"

#include <QCoroTask>
#include <QList>

#include <optional>

namespace vantra {

class DisplayService;
class WindowService;

// Puts the program's window on the customer-facing monitor. The monitors are
// discovered once per run, at the first move; which one is primary comes from
// the platform, the secondary is the first other one listed. A failed discovery
// is thrown to the caller and is tried again at the next move; a failed move of
// the window is written to the console and the operation carries on. When the
// monitors change, DisplayChanges has it forget them and place the window anew.
class DisplayManager final
{
public:
    // Where the operator last asked for the window (start-up counts as asking for the secondary).
    enum class Placement { none, primary, secondary };

    DisplayManager(DisplayService &displays, WindowService &window);
    ~DisplayManager();
    DisplayManager(const DisplayManager &) = delete;
    DisplayManager &operator=(const DisplayManager &) = delete;

    // The program's one instance, which its composition root makes and owns.
    static DisplayManager &instance();

    const QList<DisplayInfo> &allDisplays() const { return displays; }
    const std::optional<DisplayInfo> &primary() const { return primaryDisplay; }
    const std::optional<DisplayInfo> &secondary() const { return secondaryDisplay; }
    bool isInitialized() const { return initialized; }
    Placement lastPlacement() const { return placement; }
    // The stable id of the monitor the manager last put the window on; empty before the first move.
    const QString &windowDisplayId() const { return windowDisplay; }

    // Discovers the monitors unless that was done already.
    QCoro::Task<> initialize();
    // Full screen on the secondary monitor; stays as it is when there is none.
    QCoro::Task<> moveToSecondaryDisplay();
    // A normal window at the start of the primary monitor's usable area.
    QCoro::Task<> moveToPrimaryDisplay();
    QCoro::Task<> toggleFullScreen();
    QCoro::Task<> setFullScreen(bool fullScreen);

    // Drops the discovered monitors, so that the next move discovers them again.
    void forgetDisplays();
    // Rescues the window from a monitor that has gone: out of full screen and onto the primary
    // monitor's usable area, asked of the platform without a discovery. Keeps the placement.
    QCoro::Task<> leaveLostDisplay();

private:
    friend class Application; // makes the one instance and names it here
    static inline DisplayManager *s_instance = nullptr;

    QCoro::Task<> getAllDisplays();
    QCoro::Task<> getPrimaryDisplay();
    QCoro::Task<> getSecondaryDisplay();
    QCoro::Task<> moveTo(const DisplayInfo &display);

    DisplayService &m_displays;
    WindowService &m_window;
    QList<DisplayInfo> displays;
    std::optional<DisplayInfo> primaryDisplay;
    std::optional<DisplayInfo> secondaryDisplay;
    bool initialized = false;
    Placement placement = Placement::none;
    QString windowDisplay;
};

} // namespace vantra
