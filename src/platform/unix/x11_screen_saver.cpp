/*
 * Suspends the X screen saver over Qt's own X connection and reports whether that could be asked
 * for.
 */
#include "x11_screen_saver.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace vantra {

void X11ScreenSaver::setInhibited(bool inhibited)
{
    // The server counts a client's suspends, so a repeated one would need a second release.
    if (inhibited == m_inhibited)
        return;
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    int eventBase = 0, errorBase = 0;
    if (!display || !XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        if (inhibited)
            reportOutcome(false);
        return;
    }
    // Recorded only once the extension is found, so a failed request can be repeated.
    m_inhibited = inhibited;
    XScreenSaverSuspend(display, inhibited ? True : False);
    XFlush(display);
    if (inhibited)
        reportOutcome(true);
}

} // namespace vantra
