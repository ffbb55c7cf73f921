/*
 * Asks a set of ways to hold off the screen saver and judges once whether one of them worked. The
 * window constructor builds the set and hands it to the other, which makes each way report to
 * onOutcome(). setInhibited() passes a request to each way, and onOutcome() counts the answers to
 * the first inhibition down to the verdict.
 */
#include "desktop_screen_saver.h"

#include "core/console.h"
#include "platform/unix/dbus_screen_saver.h"
#include "platform/unix/wayland_idle_inhibitor.h"
#include "platform/unix/x11_screen_saver.h"

namespace vantra {

DesktopScreenSaver::DesktopScreenSaver(std::function<QWindow *()> window)
    : DesktopScreenSaver([&window] {
        std::vector<std::unique_ptr<ScreenSaverWay>> ways;
        ways.push_back(std::make_unique<X11ScreenSaver>());
        ways.push_back(std::make_unique<DBusScreenSaver>());
        ways.push_back(std::make_unique<DBusScreenSaver>(QDBusConnection::sessionBus(),
                                                         DBusScreenSaver::Service::portal));
        ways.push_back(std::make_unique<WaylandIdleInhibitor>(std::move(window)));
        return ways;
    }())
{}

DesktopScreenSaver::DesktopScreenSaver(std::vector<std::unique_ptr<ScreenSaverWay>> ways)
    : m_ways(std::move(ways))
{
    for (const std::unique_ptr<ScreenSaverWay> &way : m_ways)
        way->setOutcomeListener([this](bool held) { onOutcome(held); });
}

void DesktopScreenSaver::setInhibited(bool inhibited)
{
    // Set before the loop, because X11ScreenSaver answers from inside setInhibited() and
    // onOutcome() drops what comes while this is 0.
    if (inhibited && m_firstOutcomesDue == 0)
        m_firstOutcomesDue = int(m_ways.size());
    for (const std::unique_ptr<ScreenSaverWay> &way : m_ways)
        way->setInhibited(inhibited);
}

void DesktopScreenSaver::onOutcome(bool held)
{
    if (m_firstOutcomesDue <= 0)
        return;
    m_heldFirst = m_heldFirst || held;
    if (--m_firstOutcomesDue > 0)
        return;
    // Four ways answering no, yes, no, no count 4, 3, 2, 1, 0 and print nothing; -1 keeps
    // setInhibited() from starting another count.
    m_firstOutcomesDue = -1;
    if (!m_heldFirst) {
        console::line(
            QStringLiteral("The screen saver cannot be held off on this desktop: it offers neither the "
                           "X screen saver, nor org.freedesktop.ScreenSaver, nor the desktop portal's "
                           "Inhibit, nor Wayland's idle inhibitor."));
    }
}

} // namespace vantra
