#include "proof_wiring.h"

#include "display/display_manager.h"
#include "platform/api/screen_grab.h"
#include "platform/api/window_service.h"
#include "proof/proof_of_display.h"
#include "shell/my_app.h"
#include "shell/slideshow_guard.h"
#include "slideshow/customer_facing_display.h"
#include "widgets/navigator.h"

#include <QCoroSignal>
#include <QPointer>
#include <QWindow>

namespace vantra {

QRect customerArea(const DisplayManager &manager, const QWidget &window)
{
    const std::optional<DisplayInfo> &secondary = manager.secondary();
    if (manager.lastPlacement() == DisplayManager::Placement::secondary && secondary &&
        secondary->visiblePosition)
        return QRectF(*secondary->visiblePosition, secondary->size).toRect();
    return window.geometry();
}

namespace {

// Raises and activates the window, first placing it anew only when it is not full screen on the
// customer monitor: a move of a full-screen window takes it out of full screen on Windows.
QCoro::Task<> putWindowBack(QPointer<QWidget> window, DisplayManager &manager, WindowService &service)
{
    if (!window)
        co_return;
    const bool onCustomerMonitor = customerArea(manager, *window).contains(window->geometry().center());
    if (manager.lastPlacement() == DisplayManager::Placement::secondary && !onCustomerMonitor)
        co_await manager.moveToSecondaryDisplay();
    else if (!co_await service.isFullScreen())
        co_await manager.setFullScreen(true);
    co_await service.show(); // raises it
    co_await service.focus();
    // The window manager puts it on top as it gives it the focus.
    QWindow *handle = window ? window->windowHandle() : nullptr;
    if (handle && !handle->isActive())
        co_await qCoro(handle, &QWindow::activeChanged, std::chrono::seconds(2));
}

} // namespace

ProofOfDisplay *startProofOfDisplay(MyApp &root, DisplayManager &manager, WindowService &service,
                                    std::unique_ptr<ScreenGrab> screen, std::chrono::milliseconds period)
{
    const QPointer<MyApp> app(&root);
    const QPointer<QWidget> window = root.window();
    const auto viewOnShow = [app]() -> ImageView * {
        const auto *slideshow =
            app ? qobject_cast<CustomerFacingDisplay *>(app->navigator()->top()) : nullptr;
        return slideshow ? slideshow->viewOnShow() : nullptr;
    };
    ProofOfDisplay::Hooks hooks{
        .screen = std::move(screen),
        .slideshowFullScreen =
            [app] {
                const SlideshowGuard *guard = app ? app->findChild<SlideshowGuard *>() : nullptr;
                return guard && guard->isActive();
            },
        .monitorArea = [window, &manager] { return window ? customerArea(manager, *window) : QRect(); },
        // A video that has ended holds its last frame: a picture.
        .showsVideo = [viewOnShow] { return viewOnShow() && viewOnShow()->holdsTurn(); },
        .rendering = [app] { return app ? app->grab().toImage() : QImage(); },
        .putWindowBack = [window, &manager, &service] { return putWindowBack(window, manager, service); },
    };
    return new ProofOfDisplay(std::move(hooks), period, ProofOfDisplay::defaultSettleTime, &root);
}

} // namespace vantra
