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
// the UI event loop; a failure is thrown as a PlatformError.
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
    // Moves the window's top-left corner to the point, without animation.
    virtual QCoro::Task<> setPosition(QPointF position) = 0;
};

} // namespace vantra
