#pragma once

#include <QObject>
#include <QPointer>

namespace vantra {

class Navigator;
class ScreenSaverInhibitor;
class WindowService;

// While the slideshow fills the screen, the customers see neither the pointer nor the
// screen saver: hides the one and holds off the other, and gives both back when the window
// leaves full screen, when another page covers the slideshow, and at release().
class SlideshowGuard final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SlideshowGuard)

public:
    // Watches the window service's full screen and the navigator's pages.
    SlideshowGuard(Navigator *navigator, WindowService &window, ScreenSaverInhibitor &screenSaver);
    ~SlideshowGuard() override;

    bool isActive() const { return m_active; }
    // Gives both back for good: the program ends.
    void release();

private:
    void update();

    QPointer<Navigator> m_navigator;
    WindowService &m_window;
    ScreenSaverInhibitor &m_screenSaver;
    bool m_fullScreen = false;
    bool m_active = false;
    bool m_released = false;
};

} // namespace vantra
