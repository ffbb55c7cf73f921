#include "qt_window_service.h"

#include "core/detached_task.h"
#include "core/errors.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>
#include <coroutine>
#include <utility>

namespace vantra {
namespace {

// How long an operation waits for the window manager to carry out a change.
constexpr std::chrono::milliseconds confirmationTimeout{2000};

// Counts the reports the platform sends about a window's geometry and state
// from its construction on, and lets a coroutine wait for the next one. Qt
// takes a requested geometry as the window's own at once; only these reports
// say what the window manager made of it.
//
// QCoro's signal wait is not used: it runs a queued call into its awaiter for
// each emission, and a second report in the same batch reaches an awaiter
// that has already finished.
class PlatformReports final : public QObject
{
    Q_DISABLE_COPY_MOVE(PlatformReports)

public:
    explicit PlatformReports(QWindow *window) : m_window(window)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { wake(); });
        window->installEventFilter(this);
    }
    ~PlatformReports() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

    int count() const { return m_count; }

    // Resumes the awaiting coroutine after the next report, or once the timeout has passed.
    auto next(std::chrono::milliseconds timeout)
    {
        struct Awaiter
        {
            PlatformReports *reports;
            std::chrono::milliseconds timeout;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> waiter)
            {
                reports->m_waiter = waiter;
                reports->m_timer.start(timeout);
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{this, timeout};
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            ++m_count;
            // Not from inside the window's event delivery. Posted to this object, so
            // it is dropped with it; a wake with nobody waiting does nothing.
            if (m_waiter)
                QMetaObject::invokeMethod(this, [this] { wake(); }, Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void wake()
    {
        m_timer.stop();
        if (std::coroutine_handle<> waiter = std::exchange(m_waiter, nullptr))
            waiter.resume();
    }

    QPointer<QWindow> m_window;
    QTimer m_timer;
    std::coroutine_handle<> m_waiter;
    int m_count = 0;
};

// Completes once the condition holds, re-checking it at each report; gives up
// after the timeout, since a window manager may never answer.
QCoro::Task<bool> settle(PlatformReports &reports, std::function<bool()> applied)
{
    const QDeadlineTimer deadline(confirmationTimeout);
    while (!applied()) {
        if (deadline.hasExpired())
            co_return false;
        co_await reports.next(std::chrono::milliseconds(deadline.remainingTime()));
    }
    co_return true;
}

bool coversItsScreen(const QWidget &window)
{
    const QWindow *handle = window.windowHandle();
    return handle && handle->screen() && handle->geometry() == handle->screen()->geometry();
}

QString describe(QPoint point) { return QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y()); }

} // namespace

QtWindowService::QtWindowService() = default;

QtWindowService::~QtWindowService() = default;

QCoro::Task<> QtWindowService::ensureInitialized()
{
    if (!m_window) {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    co_return;
}

void QtWindowService::waitUntilReadyToShow(WindowOptions options, std::function<QCoro::Task<>()> callback)
{
    // The window is ready once the event loop runs; until then it has no native window to act on.
    QTimer::singleShot(0, m_window.get(), [this, options = std::move(options), callback = std::move(callback)] {
        m_window->setWindowState(m_window->windowState() &
                                 ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
        m_window->setWindowFlag(Qt::Tool, options.skipTaskbar);
        m_window->setWindowTitle(options.title);
        startDetached(callback());
    });
}

void QtWindowService::setContent(QWidget *content) { m_window->layout()->addWidget(content); }

QCoro::Task<> QtWindowService::show()
{
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    co_return;
}

QCoro::Task<> QtWindowService::focus()
{
    m_window->activateWindow();
    co_return;
}

QCoro::Task<bool> QtWindowService::isFullScreen()
{
    if (!m_window)
        throw PlatformError(QStringLiteral("Unable to tell whether the window is full screen: there is no window."));
    co_return m_window->isFullScreen();
}

QCoro::Task<> QtWindowService::setFullScreen(bool fullScreen)
{
    const QPointer<QWidget> window = m_window.get();
    if (!window)
        throw PlatformError(QStringLiteral("Unable to change full screen: there is no window."));
    window->winId(); // creates the native window, and with it the window handle
    QWindow *handle = window->windowHandle();
    if (fullScreen) {
        // Full screen fills the screen Qt has the window on, and right after a move
        // Qt may not yet have noticed that the window has changed monitors.
        QScreen *screen = QGuiApplication::screenAt(window->frameGeometry().topLeft());
        if (screen && screen != handle->screen())
            handle->setScreen(screen);
    }

    PlatformReports reports(handle);
    if (fullScreen)
        window->showFullScreen();
    else
        window->showNormal();
    co_await settle(reports, [window, fullScreen] {
        return !window || (window->isFullScreen() == fullScreen && coversItsScreen(*window) == fullScreen);
    });
}

QCoro::Task<> QtWindowService::setPosition(QPointF position)
{
    const QPointer<QWidget> window = m_window.get();
    if (!window)
        throw PlatformError(QStringLiteral("Unable to move the window: there is no window."));
    const QPoint target = position.toPoint();
    if (!window->isVisible() || window->frameGeometry().topLeft() == target) {
        window->move(target);
        co_return;
    }

    PlatformReports reports(window->windowHandle());
    window->move(target);
    co_await settle(reports, [window, target, &reports] {
        return !window || (reports.count() > 0 && window->frameGeometry().topLeft() == target);
    });
    if (!window)
        co_return;
    // A window manager may keep a window off a panel; it has failed only when the window is on another monitor.
    const QPoint actual = window->frameGeometry().topLeft();
    if (actual != target && QGuiApplication::screenAt(actual) != QGuiApplication::screenAt(target)) {
        throw PlatformError(QStringLiteral("Unable to move the window to %1: the window manager left it at %2.")
                                .arg(describe(target), describe(actual)));
    }
}

} // namespace vantra
