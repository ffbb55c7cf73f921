#pragma once

#include <QCoroTask>
#include <QPointF>
#include <QString>

#include <functional>

class QWidget;

namespace vantra {

struct WindowOptions
{
    bool skipTaskbar = false;
    QString title;
};

// The desktop window that the program lives in. Every operation completes on
// the UI event loop; a failure is thrown as a PlatformError. A close request from
// the window manager is refused: the window stays where it is.
class WindowService
{
public:
    virtual ~WindowService() = default;

    // Completes when the service is usable.
    virtual QCoro::Task<> ensureInitialized() = 0;
    // Once the window is ready to be shown: leaves full screen, un-maximises,
    // restores, applies the options, then starts the callback without waiting for it.
    virtual void waitUntilReadyToShow(WindowOptions options, std::function<QCoro::Task<>()> callback) = 0;
    // Puts the application's root view into the window.
    virtual void setContent(QWidget *content) = 0;

    virtual QCoro::Task<> show() = 0;
    virtual QCoro::Task<> focus() = 0;
    virtual QCoro::Task<bool> isFullScreen() = 0;
    virtual QCoro::Task<> setFullScreen(bool fullScreen) = 0;
    // Moves the window's top-left corner to the point, without animation; where the platform
    // places windows itself (Wayland), onto the monitor at the point.
    virtual QCoro::Task<> setPosition(QPointF position) = 0;

    // Called with the new state each time the window enters or leaves full screen.
    virtual void setFullScreenListener(std::function<void(bool)> listener) = 0;
    // No pointer over the window, or the normal one again.
    virtual void setPointerHidden(bool hidden) = 0;
};

} // namespace vantra
