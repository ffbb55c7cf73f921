/*
 * Creates and destroys an idle inhibitor on the window's surface, over the Wayland connection Qt
 * already has. The first request to inhibit makes bindManager() look for the protocol's manager,
 * and later ones reuse what it found. A non-null m_inhibitor is the record that the inhibition is
 * held, and reportOutcome() tells the listener how a new request went.
 */
#include "wayland_idle_inhibitor.h"

#include "idle-inhibit-unstable-v1-client-protocol.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cstring>

namespace vantra {
namespace {

wl_display *waylandDisplay()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display")) : nullptr;
}

wl_surface *surfaceOf(QWindow *window)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!window || !native || !window->isVisible())
        return nullptr;
    return static_cast<wl_surface *>(native->nativeResourceForWindow("surface", window));
}

// Runs inside the roundtrip in bindManager(), once per global announced; `data` is the address of
// m_manager, which stays null if the interface is not among them.
void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    if (std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0) {
        *static_cast<zwp_idle_inhibit_manager_v1 **>(data) = static_cast<zwp_idle_inhibit_manager_v1 *>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
    }
}

void onGlobalRemoved(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener{onGlobal, onGlobalRemoved};

} // namespace

WaylandIdleInhibitor::WaylandIdleInhibitor(std::function<QWindow *()> window) : m_window(std::move(window)) {}

WaylandIdleInhibitor::~WaylandIdleInhibitor()
{
    // The protocol objects go before the queue they are attached to, and the flush sends their
    // buffered destroy requests.
    if (m_inhibitor)
        zwp_idle_inhibitor_v1_destroy(m_inhibitor);
    if (m_manager)
        zwp_idle_inhibit_manager_v1_destroy(m_manager);
    if (wl_display *display = waylandDisplay())
        wl_display_flush(display);
    if (m_queue)
        wl_event_queue_destroy(m_queue);
}

// The registry is read on a queue of the program's own, so that none of its events reaches
// Qt's dispatch, and the manager is bound once.
bool WaylandIdleInhibitor::bindManager()
{
    if (m_looked)
        return m_manager;
    // Set before the outcome is known, so that a failed look is not repeated either.
    m_looked = true;
    wl_display *display = waylandDisplay();
    if (!display)
        return false;
    m_queue = wl_display_create_queue(display);
    // Setting the queue on a wrapper leaves Qt's display proxy alone, and the registry made from
    // the wrapper starts out on m_queue, so no event of it can slip into the default queue.
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), m_queue);
    wl_registry *registry = wl_display_get_registry(wrapper);
    wl_registry_add_listener(registry, &registryListener, &m_manager);
    // Returns once the compositor has sent its globals, so m_manager is settled from here on.
    wl_display_roundtrip_queue(display, m_queue);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    return m_manager;
}

void WaylandIdleInhibitor::setInhibited(bool inhibited)
{
    if (inhibited == bool(m_inhibitor))
        return;
    if (!inhibited) {
        zwp_idle_inhibitor_v1_destroy(m_inhibitor);
        m_inhibitor = nullptr;
        wl_display_flush(waylandDisplay());
        return;
    }
    // The window is asked for only once the manager is bound. Without a surface m_inhibitor stays
    // null, so the next request to inhibit tries again.
    wl_surface *surface = bindManager() ? surfaceOf(m_window()) : nullptr;
    if (!surface) {
        reportOutcome(false);
        return;
    }
    m_inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(m_manager, surface);
    wl_display_flush(waylandDisplay());
    reportOutcome(true);
}

} // namespace vantra
