#include "qt_screen_grab.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace vantra {

QtScreenGrab::QtScreenGrab(QWidget *window) : m_window(window) {}

ScreenPicture QtScreenGrab::grab(QRect area)
{
    QScreen *screen = QGuiApplication::screenAt(area.center());
    // A Wayland compositor lets no program read the screen; XWayland gives black for it.
    const bool readable = !QGuiApplication::platformName().startsWith(QLatin1String("wayland")) &&
                          !(screen && screen->name().startsWith(QLatin1String("XWAYLAND")));
    if (!readable) {
        if (!m_window)
            return {.image = {}, .source = ScreenPicture::Source::windowRendering};
        return {.image = m_window->grab().toImage(), .source = ScreenPicture::Source::windowRendering};
    }
    if (!screen)
        return {};
    // With no window, grabWindow reads the screen, in coordinates that start at its corner.
    const QPoint corner = screen->geometry().topLeft();
    const QPixmap pixels =
        screen->grabWindow(0, area.x() - corner.x(), area.y() - corner.y(), area.width(), area.height());
    return {.image = pixels.toImage(), .source = ScreenPicture::Source::screen};
}

} // namespace vantra
