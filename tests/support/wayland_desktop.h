#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
#include <optional>

namespace vantra::test {

// The headless Wayland desktop that scripts/virtual-wayland.sh started and described in the
// environment (VANTRA_DESKTOP, WAYLAND_DISPLAY, …), asked through its own tools what it shows.
namespace waylandDesktop {

// "sway", "kwin" or "gnome"; empty without such a desktop.
QString name();
// scripts/test.sh runs the Wayland tests on a desktop it started: then a missing one fails.
bool promised();

// A process's window as the compositor has it, in the compositor's coordinates.
struct Window
{
    QRect geometry;
    bool fullScreen = false;
    // Whether the compositor holds off idleness for it (told by sway only).
    std::optional<bool> inhibitsIdle;
};
std::optional<Window> windowOf(qint64 pid);
// "1280x1024+1920+0 full screen", or "no window": for failure messages.
QString describe(const std::optional<Window> &window);
// Full screen, and filling the output.
bool fullScreenOn(const std::optional<Window> &window, const QRect &output);
// Neither full screen nor a stub: inside the output, at least half of it each way.
bool usableNormalOn(const std::optional<Window> &window, const QRect &output);
// Waits until the process's window is as wanted, each report judged once (QTRY_* asks again
// after its wait, and a compositor may be on its way to another state by then); the last report
// goes to `lastSeen` for the failure message.
bool waitForWindow(qint64 pid, const std::function<bool(const std::optional<Window> &)> &wanted,
                   QString *lastSeen);

// The outputs' rectangles, the primary first.
QList<QRect> outputs();

// The items registered with the desktop's StatusNotifierWatcher (its tray): "<service>/<path>".
QStringList trayItems();
// Whether one of them belongs to the process.
bool trayHasItemOf(qint64 pid);
// GNOME: turns the AppIndicator extension, the tray, off or on again; false elsewhere.
bool setTrayEnabled(bool enabled);

// A picture of the output by its connector name (sway: grim; GNOME: its screenshot service, open to
// the test desktop's unsafe mode), null where the desktop has none.
QImage grabOutput(const QString &output);

// GNOME: whether its overview (Activities) is open, as org.gnome.Shell says; none elsewhere.
std::optional<bool> overviewActive();
// GNOME: opens or leaves the overview; false elsewhere.
bool setOverviewActive(bool active);

// Runs a command of the desktop's (swaymsg, kscreen-doctor, …); true when it ends with status 0.
bool run(const QString &program, const QStringList &arguments);

} // namespace waylandDesktop
} // namespace vantra::test

// Ends the test when the condition does not hold: a failure under scripts/test.sh, which started
// the desktop, a skip with the message when run by hand without one.
#define VANTRA_REQUIRE_WAYLAND_DESKTOP(condition)                                                            \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            if (vantra::test::waylandDesktop::promised())                                                    \
                QFAIL("No Wayland desktop, though scripts/test.sh started one.");                            \
            QSKIP(                                                                                           \
                "Needs a desktop of scripts/virtual-wayland.sh (start it and source its env file first).");  \
        }                                                                                                    \
    } while (false)
