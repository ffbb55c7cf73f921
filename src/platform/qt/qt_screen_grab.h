#pragma once

#include "platform/api/screen_grab.h"

#include <QPointer>
#include <QWidget>

namespace vantra {

// The screen's pixels through QScreen::grabWindow on X11 and Windows. On Wayland, where a
// program may not read the screen, and through XWayland, which reads it black, the window's own
// rendering (QWidget::grab) in their place.
// A grab that fails gives a null image.
class QtScreenGrab final : public ScreenGrab
{
public:
    // The window whose rendering stands in where the screen cannot be read.
    explicit QtScreenGrab(QWidget *window);

    ScreenPicture grab(QRect area) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace vantra
