#include "qt_window_service.h"

#include "core/detached_task.h"
#include "core/errors.h"
#include "platform/qt/platform_reports.h"
#include "platform/qt/stale_frame_filter.h"
#include "platform/qt/sway_placement.h"

#include <QScopeGuard>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>
#include <memory>
#include <utility>

namespace vantra {
namespace {

// A Wayland client is told neither where its window is nor how to place it: a compositor places
// a window as it maps it, and puts it full screen on the output it is asked for.
bool placesByOutput()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool coversItsScreen(const QWidget &window)
{
    const QWindow *handle = window.windowHandle();
    if (!handle || !handle->screen())
        return false;
    if (placesByOutput())
        return handle->geometry().size() == handle->screen()->geometry().size();
    return handle->geometry() == handle->screen()->geometry();
}

// A normal window has a size the operator can work with: what a window manager leaves after full
// screen may be a stub of a few pixels, or the whole of a larger monitor.
QSize usableSize(QSize current, QSize available)
{
    const bool tooSmall =
        current.width() < available.width() / 2 || current.height() < available.height() / 2;
    const bool tooLarge = current.width() > available.width() || current.height() > available.height();
    return tooSmall || tooLarge ? available * 2 / 3 : current;
}

QString describe(QPoint point)
{
    return QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y());
}

} // namespace

QtWindowService::QtWindowService() = default;

QtWindowService::~QtWindowService() = default;

QCoro::Task<> QtWindowService::ensureInitialized()
{
    if (!m_window) {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_events = new WindowEvents(m_window.get());
        m_events->setFullScreenListener(m_fullScreenListener);
        if (placesByOutput())
            new StaleFrameFilter(m_window.get());
    }
    co_return;
}

void QtWindowService::setFullScreenListener(std::function<void(bool)> listener)
{
    m_fullScreenListener = listener;
    if (m_events)
        m_events->setFullScreenListener(std::move(listener));
}

void QtWindowService::setPointerHidden(bool hidden)
{
    if (!m_window)
        return;
    if (hidden)
        m_window->setCursor(Qt::BlankCursor);
    else
        m_window->unsetCursor();
}

void QtWindowService::waitUntilReadyToShow(WindowOptions options, std::function<QCoro::Task<>()> callback)
{
    // The window is ready once the event loop runs; until then it has no native window to act on.
    QTimer::singleShot(
        0, m_window.get(), [this, options = std::move(options), callback = std::move(callback)] {
            m_window->setWindowState(m_window->windowState() &
                                     ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
            m_window->setWindowFlag(Qt::Tool, options.skipTaskbar);
            m_window->setWindowTitle(options.title);
            startDetached(callback());
        });
}

void QtWindowService::setContent(QWidget *content)
{
    m_window->layout()->addWidget(content);
}

QCoro::Task<> QtWindowService::show()
{
    const QPointer<QWidget> window = m_window.get();
    if (!window)
        throw PlatformError(QStringLiteral("Unable to show the window: there is no window."));
    window->winId(); // creates the native window, and with it the window handle
    PlatformReports reports(window->windowHandle());
    // From the first showing on: a window manager restores this size, and the place it gives
    // it, whenever the window leaves full screen.
    if (!window->isVisible() && !window->isFullScreen() && window->windowHandle()->screen()) {
        window->resize(
            usableSize(window->size(), window->windowHandle()->screen()->availableGeometry().size()));
    }
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    // Until the window manager has mapped and framed the window, a move places it
    // without its frame. Qt does not map a window of no size at all.
    const std::function<bool()> exposed = [window] {
        return !window || !window->windowHandle()->isVisible() || window->windowHandle()->isExposed();
    };
    co_await settle(reports, exposed);
}

QCoro::Task<> QtWindowService::focus()
{
    m_window->activateWindow();
    co_return;
}

QCoro::Task<bool> QtWindowService::isFullScreen()
{
    if (!m_window)
        throw PlatformError(
            QStringLiteral("Unable to tell whether the window is full screen: there is no window."));
    co_await endOfBounce();
    co_return m_window && m_window->isFullScreen();
}

QCoro::Task<> QtWindowService::endOfBounce()
{
    if (!m_bouncing || !m_window)
        co_return;
    PlatformReports reports(m_window->windowHandle());
    const std::function<bool()> ended = [this] { return !m_bouncing; };
    co_await settle(reports, ended);
}

QCoro::Task<> QtWindowService::setFullScreen(bool fullScreen)
{
    if (!m_window)
        throw PlatformError(QStringLiteral("Unable to change full screen: there is no window."));
    co_await endOfBounce();
    const QPointer<QWidget> window = m_window.get();
    if (!window)
        co_return;
    window->winId(); // creates the native window, and with it the window handle
    QWindow *handle = window->windowHandle();
    // Guarded: a monitor may go while the window manager is waited for.
    QPointer<QScreen> screen = handle->screen();
    ++m_normalMoves; // a normal window's move still to come is overtaken
    if (placesByOutput()) {
        if (QScreen *chosen = std::exchange(m_outputAskedFor, nullptr))
            screen = chosen;
        // Full screen stays on the output it was given: out of it first.
        const QPointer<QScreen> current = handle->screen();
        if (fullScreen && window->isFullScreen() && screen != current)
            co_await applyFullScreen(false, current);
    } else if (fullScreen) {
        // Full screen fills the screen Qt has the window on, and right after a move
        // Qt may not yet have noticed that the window has changed monitors.
        if (QScreen *underWindow = QGuiApplication::screenAt(window->frameGeometry().topLeft()))
            screen = underWindow;
    }
    if (window)
        co_await applyFullScreen(fullScreen, screen);
}

QCoro::Task<> QtWindowService::applyFullScreen(bool fullScreen, QPointer<QScreen> screen)
{
    const QPointer<QWidget> window = m_window.get();
    const QPointer<QWindow> handle = window->windowHandle();
    // A Wayland window takes the state asked for at once, and its size may follow before the
    // compositor's answer: only that answer, a report of the new state, tells that the change is
    // made. (Asked for before, the next request would seem to change nothing and go unsent.)
    const bool awaitReport = placesByOutput() && (window->isFullScreen() != fullScreen ||
                                                  (fullScreen && screen != handle->screen()));
    // Set right before the request: Qt asks for full screen on the window's screen.
    if (fullScreen && screen && screen != handle->screen())
        handle->setScreen(screen);
    PlatformReports reports(handle);
    if (fullScreen)
        window->showFullScreen();
    else
        window->showNormal();
    const std::function<bool()> applied = [window, fullScreen, awaitReport, &reports] {
        return !window || ((!awaitReport || reports.stateCount() > 0) &&
                           window->isFullScreen() == fullScreen && coversItsScreen(*window) == fullScreen);
    };
    co_await settle(reports, applied);
    // Elsewhere the move that follows gives the size.
    if (window && !fullScreen && placesByOutput() && screen)
        window->resize(usableSize(window->size(), screen->availableGeometry().size()));
}

QCoro::Task<> QtWindowService::bounceTo(QPointer<QScreen> screen)
{
    m_bouncing = true;
    const auto done = qScopeGuard([this] { m_bouncing = false; });
    co_await applyFullScreen(true, screen);
    if (m_window)
        co_await applyFullScreen(false, screen);
}

QCoro::Task<> QtWindowService::remapNormal(QPointer<QScreen> screen)
{
    const QPointer<QWidget> window = m_window.get();
    window->hide();
    // A new native window: Qt 6.4's Wayland window, hidden and shown again, may wait for ever for
    // a frame callback of its old surface and then draw nothing more.
    window->windowHandle()->destroy();
    window->setWindowState(window->windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized));
    // The widget may have taken a compositor's leaving full screen while its native window still
    // holds the state it asked for, which a new surface would ask for again.
    window->windowHandle()->setWindowStates(Qt::WindowNoState);
    if (screen) {
        window->windowHandle()->setScreen(screen);
        window->resize(usableSize(window->size(), screen->availableGeometry().size()));
    }
    co_await show();
}

QCoro::Task<> QtWindowService::setPosition(QPointF position)
{
    const QPointer<QWidget> window = m_window.get();
    if (!window)
        throw PlatformError(QStringLiteral("Unable to move the window: there is no window."));
    const QPoint target = position.toPoint();
    const QPointer<QScreen> screen = QGuiApplication::screenAt(target);
    if (placesByOutput()) {
        co_await moveToOutput(target, screen);
        co_return;
    }
    if (screen && !window->isFullScreen())
        window->resize(usableSize(window->size(), screen->availableGeometry().size()));
    if (window->isVisible() && swayPlacement::placesX11Window()) {
        co_await moveThroughSway(target);
        co_return;
    }
    if (!window->isVisible() || window->frameGeometry().topLeft() == target) {
        window->move(target);
        co_return;
    }

    // Qt places the frame from the frame size it knows. Right after the window is shown
    // the window manager may not have told it yet, and the first move then puts the
    // inside of the window at the point; by the second one the frame is known.
    for (int attempt = 0; attempt < 2 && window && window->frameGeometry().topLeft() != target; ++attempt) {
        PlatformReports reports(window->windowHandle());
        const std::function<bool()> arrived = [window, target, &reports] {
            return !window || (reports.count() > 0 && (window->frameGeometry().topLeft() == target ||
                                                       window->geometry().topLeft() == target));
        };
        window->move(target);
        co_await settle(reports, arrived);
    }
    if (!window)
        co_return;
    // A window manager may nudge a window, for example off a panel; the move has
    // failed only when the window did not reach the monitor of the point.
    const QRect frame = window->frameGeometry();
    if (frame.topLeft() != target &&
        QGuiApplication::screenAt(frame.center()) != QGuiApplication::screenAt(target)) {
        throw PlatformError(
            QStringLiteral("Unable to move the window to %1: the window manager left it at %2.")
                .arg(describe(target), describe(frame.topLeft())));
    }
}

QCoro::Task<> QtWindowService::moveToOutput(QPoint target, QPointer<QScreen> screen)
{
    const QPointer<QWidget> window = m_window.get();
    co_await endOfBounce();
    if (!window)
        co_return;
    if (!screen)
        throw PlatformError(
            QStringLiteral("Unable to move the window to %1: no monitor is there.").arg(describe(target)));
    window->winId();
    // For the full screen that may follow: Qt learns where the compositor shows the window
    // only some time after.
    m_outputAskedFor = screen;
    if (window->isFullScreen())
        co_return;
    if (screen != window->windowHandle()->screen()) {
        // Full screen on an output takes the window there, and out of it it stays there. Unless
        // full screen follows at once (a move to the secondary monitor), which goes there anyway.
        const int move = ++m_normalMoves;
        QTimer::singleShot(0, window, [this, window, screen, move] {
            if (window && screen && move == m_normalMoves)
                startDetached(bounceTo(screen));
        });
    } else {
        // Shown anew, for the compositor to place it inside the output: out of full screen,
        // a compositor may put a window back where it was before, even on an output now gone.
        co_await remapNormal(screen);
    }
}

QCoro::Task<> QtWindowService::moveThroughSway(QPoint target)
{
    const QPointer<QWidget> window = m_window.get();
    PlatformReports reports(window->windowHandle());
    co_await swayPlacement::moveToOutputAt(window->winId(), target);
    const QPointer<QScreen> screen = QGuiApplication::screenAt(target);
    const std::function<bool()> arrived = [window, screen] {
        return !window || QGuiApplication::screenAt(window->frameGeometry().center()) == screen;
    };
    if (!co_await settle(reports, arrived)) {
        throw PlatformError(QStringLiteral("Unable to move the window to %1: sway left it at %2.")
                                .arg(describe(target), describe(window->frameGeometry().topLeft())));
    }
}

} // namespace vantra
