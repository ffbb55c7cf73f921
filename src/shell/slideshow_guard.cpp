/*
 * Folds the window's full-screen state, the navigator's depth and a one-way release flag into a
 * single active flag, recomputed in update() at each change and passed on only when it flips.
 */
#include "slideshow_guard.h"

#include "platform/api/screen_saver_inhibitor.h"
#include "platform/api/window_service.h"
#include "widgets/navigator.h"

namespace vantra {

SlideshowGuard::SlideshowGuard(Navigator *navigator, WindowService &window, ScreenSaverInhibitor &screenSaver)
    : QObject(navigator)
    , m_navigator(navigator)
    , m_window(window)
    , m_screenSaver(screenSaver)
{
    // The window service holds this listener without a tie to the guard's lifetime, so the
    // QPointer turns a call after the guard's deletion into a no-op.
    const QPointer<SlideshowGuard> self(this);
    m_window.setFullScreenListener([self](bool fullScreen) {
        if (!self)
            return;
        self->m_fullScreen = fullScreen;
        self->update();
    });
    connect(navigator, &Navigator::depthChanged, this, &SlideshowGuard::update);
}

SlideshowGuard::~SlideshowGuard()
{
    release();
}

void SlideshowGuard::release()
{
    // Nothing resets this flag, so later full-screen or page changes cannot hide the pointer
    // again, and the destructor's second release() changes nothing.
    m_released = true;
    update();
}

void SlideshowGuard::update()
{
    // The home page is the slideshow; any page above it is the operator's.
    const bool active = !m_released && m_fullScreen && m_navigator && m_navigator->depth() == 1;
    if (active == m_active)
        return;
    m_active = active;
    m_window.setPointerHidden(active);
    m_screenSaver.setInhibited(active);
}

} // namespace vantra
