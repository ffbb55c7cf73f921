#pragma once

#include "platform/api/window_service.h"
#include "platform/qt/window_events.h"

#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace vantra {

// The window service over one top-level QWidget that hosts the root view.
// show, setFullScreen and setPosition complete once the window manager has
// carried the change out, or after two seconds without its answer; a move that
// leaves the window on another monitor than the point's throws PlatformError.
// A normal window placed on a monitor gets a usable size there. On Wayland, where
// a program can neither place its window nor learn where it is, a move chooses the
// monitor's output: full screen goes there, and a normal window gets there by way
// of full screen on it, right after the move completes unless full screen is asked
// for first. Through sway's XWayland, where sway keeps an X11 window on the output it opened on,
// sway itself moves the window (swayPlacement). Close requests are refused (WindowEvents). On
// Wayland the widget takes a size the compositor gives before it paints again (StaleFrameFilter).
class QtWindowService final : public WindowService
{
public:
    QtWindowService();
    ~QtWindowService() override;

    QWidget *window() const { return m_window.get(); }

    QCoro::Task<> ensureInitialized() override;
    void waitUntilReadyToShow(WindowOptions options, std::function<QCoro::Task<>()> callback) override;
    void setContent(QWidget *content) override;

    QCoro::Task<> show() override;
    QCoro::Task<> focus() override;
    QCoro::Task<bool> isFullScreen() override;
    QCoro::Task<> setFullScreen(bool fullScreen) override;
    QCoro::Task<> setPosition(QPointF position) override;

    void setFullScreenListener(std::function<void(bool)> listener) override;
    void setPointerHidden(bool hidden) override;

private:
    // Full screen on the screen, or out of it.
    QCoro::Task<> applyFullScreen(bool fullScreen, QPointer<QScreen> screen);
    // A normal window to another output: full screen there, and out of it again.
    QCoro::Task<> bounceTo(QPointer<QScreen> screen);
    // Completes once no such move runs: what comes next starts from where it ends.
    QCoro::Task<> endOfBounce();
    // Hidden and shown again, out of full screen, on the screen at a usable size.
    QCoro::Task<> remapNormal(QPointer<QScreen> screen);
    // Wayland: the window to the output at the point, full screen or normal.
    QCoro::Task<> moveToOutput(QPoint target, QPointer<QScreen> screen);
    // X11 under sway: sway moves the window to the output at the point, as it takes no move from
    // the window itself.
    QCoro::Task<> moveThroughSway(QPoint target);

    std::unique_ptr<QWidget> m_window;
    // Wayland: the output the last move chose, for the full screen that follows.
    QPointer<QScreen> m_outputAskedFor;
    // Wayland: counts the moves of a normal window to another output, which are carried out from
    // the event loop unless a change of full screen comes first.
    int m_normalMoves = 0;
    bool m_bouncing = false;
    WindowEvents *m_events = nullptr; // owned by the window
    std::function<void(bool)> m_fullScreenListener;
};

} // namespace vantra
